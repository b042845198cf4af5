// What the console window's message handler did: shows the library's
// dialogue lines, listing lines and transfer progress, notes the end of a
// listing or transfer, and acts on Escape and Ctrl+C.
#pragma once

#include <string>

#include "console/message_queue.h"

namespace gannet {

// Remembers the calling thread as the one that owns the console.
void SetConsoleThread();

// Handles one message from the library.
void ConsoleWndProc(const PostedMessage &message);
// Handles every message waiting in the queue (main thread only; a call from
// inside a handler returns at once).
void DispatchPendingMessages();
// The sink's pump: the library calls it while a call of the main thread waits.
void PumpFromLibrary();

// Escape during a listing or transfer.
void HandleEscape();
// Ctrl+C: aborts, writes "### Disconnecting ###" and ends the program with
// exit code 0 (the exit step unloads the library). SIGTERM and SIGHUP end
// the same way without the message. Does not return.
[[noreturn]] void HandleInterrupt();

// Waits until the library reports the end of the listing or transfer that
// was started, with Escape and Ctrl+C active meanwhile.
void WaitForEnd();

// Server text as the console showed it: carriage returns and other control
// characters are dropped (a line feed stays; a tab stays), the 8-bit ones
// (0x80-0x9F) as well, as single bytes and written in UTF-8 (U+0080 to
// U+009F). Other UTF-8 characters stay whole.
std::string ShownText(const std::string &text);

}  // namespace gannet
