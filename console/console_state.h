// Gannet's program-wide state. Everything here lives on the main thread; the
// library's worker thread only reaches the message queue.
#pragma once

#include "ftp4w/ftp4w.h"

namespace gannet {

// Message numbers that Gannet hands to the library.
inline constexpr unsigned MsgVerbose = 1034;
inline constexpr unsigned MsgListing = 1035;
inline constexpr unsigned MsgTransfer = 1036;

// LastResult before any command of a line was recognised.
inline constexpr int kNoCommand = -10;
// The library's results from this one on are failures; below it they are
// successes or the server's reply code.
inline constexpr int kFirstFailureCode = 1000;

struct ConsoleState {
  int LastResult = kNoCommand;
  bool TransferDone = false;
  char TransferType = 'I';
  bool QuitRequested = false;
  const Ftp4wData *LibraryData = nullptr;
};

ConsoleState &State();

// The sink that stands where the console window's handle would be: listing
// and transfer messages and the dialogue lines are posted to it.
const FtpSink *ConsoleWindow();

}  // namespace gannet
