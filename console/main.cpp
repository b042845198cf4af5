// Gannet: a small console FTP client. The start-up, in its order.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/command_loop.h"
#include "console/console_state.h"
#include "console/console_wnd_proc.h"
#include "console/secret_text.h"
#include "console/socket_info.h"
#include "console/terminal.h"
#include "ftplib/ftp_binding.h"

namespace {

void ShowBoxOnStandardError(ftplib::BoxKind, const std::string &caption, const std::string &text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void RestoreTerminalAtExit() { gannet::Terminal::Get().Restore(); }

void ShowLibraryVersion() {
  char version[256] = {};
  ftplib::Ftp().Ftp4wVer(version, 255);
  version[255] = '\0';
  gannet::Terminal::Get().WriteLine(gannet::ShownText(version));
}

void ShowSocketLayer() {
  const std::string description = gannet::SocketLayerDescription();
  if (!description.empty()) gannet::Terminal::Get().WriteLine(description);
}

}  // namespace

int main(int argc, char **argv) {
  using namespace gannet;
  // Gannet takes no arguments; these two only answer and end.
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::printf("gannet %s\n", GANNET_VERSION);
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "--help") {
    std::printf(
        "Usage: gannet\n\nA console FTP client: type commands at the prompt \"ftp>\"; \"help\" lists them.\n"
        "Lines from a pipe are read as commands, so a script can drive it.\n");
    return 0;
  }
  // The terminal and the program state are made before the exit step is
  // registered, so that they outlive it: unloading the library pumps, and the
  // pump writes the last dialogue lines through them.
  Terminal &terminal = Terminal::Get();
  ConsoleState &state = State();
  // Gannet reads passwords (typed, or from a script) and holds them until
  // the login is done: a core file must never show them.
  ForbidCoreDumps();
  // The library first; a missing one ends the program after its message.
  ftplib::StartFtpLibrary({ftplib::kGannetLoadFailureText, &ShowBoxOnStandardError});
  std::atexit(&ftplib::UnloadFtpLibrary);  // the exit step, however the program ends

  // Ctrl+C is Gannet's own from here on; the terminal is put back at exit.
  SetConsoleThread();
  terminal.Start();
  std::atexit(&RestoreTerminalAtExit);

  // Banner, library version, socket layer.
  terminal.WriteLine("Skua V1.1    console FTP client by the Gannet developers");
  ShowLibraryVersion();
  ShowSocketLayer();

  // Hand the console to the library and set the defaults.
  auto &ftp = ftplib::Ftp();
  state.LastResult = ftplib::CallFtp(ftp.FtpInit, ConsoleWindow());
  state.LibraryData = ftp.FtpDataPtr ? ftp.FtpDataPtr() : nullptr;
  ftplib::CallFtp(ftp.FtpSetVerboseMode, 1, ConsoleWindow(), MsgVerbose);
  state.TransferType = 'I';

  // The command loop, until "bye" or the end of input.
  CommandLoop();

  // Release; the exit step unloads the library.
  ftplib::CallFtp(ftp.FtpRelease);
  DispatchPendingMessages();
  return 0;
}
