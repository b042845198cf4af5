#include "console/command_loop.h"

#include <array>

#include "console/console_state.h"
#include "console/console_wnd_proc.h"
#include "console/commands.h"
#include "console/secret_text.h"
#include "console/terminal.h"
#include "ftplib/ftp_binding.h"

namespace gannet {
namespace {

using Handler = void (*)(const std::string &rest);

struct CommandEntry {
  const char *word;
  bool whole_line;  // compared with the whole line instead of the word
  Handler handler;
};

// Compared in this order, exactly and with letter case counting; every entry
// that matches runs.
constexpr std::array<CommandEntry, 14> kCommandTable = {{
    {"open", false, &CmdOpen},
    {"close", false, &CmdClose},
    {"dir", false, &CmdDir},
    {"ls", false, &CmdDir},
    {"mode", false, &CmdMode},
    {"get", false, &CmdGet},
    {"put", false, &CmdPut},
    {"cd..", true, &CmdCdUp},
    {"cd", false, &CmdCd},
    {"remotehelp", false, &CmdRemoteHelp},
    {"?", false, &CmdHelp},
    {"help", false, &CmdHelp},
    {"info", false, &CmdInfo},
    {"bye", false, &CmdBye},
}};

// "open host user password" and a raw "PASS password" line read from a
// script are shown without the password.
std::string CommandLineAsShown(const std::string &line) {
  auto [word, rest] = SplitWord(line);
  WipeOnExit wipe(rest);
  if (IsPassCommand(line)) return MaskedPassCommand(line);
  if (word != "open") return line;
  auto [host, after_host] = SplitWord(rest);
  auto [user, password] = SplitWord(after_host);
  WipeOnExit wipe_more(after_host, password);
  if (password.empty()) return line;
  return word + " " + host + " " + user + " ****";
}

// What the line-editing history keeps: "open host user" without the
// password (recalled, it asks for it), and no raw PASS line at all.
std::string CommandLineAsKept(const std::string &line) {
  if (IsPassCommand(line)) return std::string();
  auto [word, rest] = SplitWord(line);
  WipeOnExit wipe(rest);
  if (word != "open") return line;
  auto [host, after_host] = SplitWord(rest);
  auto [user, password] = SplitWord(after_host);
  WipeOnExit wipe_more(after_host, password);
  if (password.empty()) return line;
  return word + " " + host + " " + user;
}

}  // namespace

std::pair<std::string, std::string> SplitWord(const std::string &line) {
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return {line, std::string()};
  return {line.substr(0, space), line.substr(space + 1)};
}

void RunCommandLine(const std::string &line) {
  ConsoleState &state = State();
  state.LastResult = kNoCommand;
  auto [word, rest] = SplitWord(line);
  WipeOnExit wipe(rest);  // it may hold a password
  if (word.empty()) state.LastResult = 0;
  for (const CommandEntry &entry : kCommandTable) {
    const std::string &compared = entry.whole_line ? line : word;
    if (compared == entry.word) entry.handler(rest);
  }
  if (state.LastResult == kNoCommand) {
    state.LastResult = ftplib::CallFtp(ftplib::Ftp().FtpQuote, line.c_str(), nullptr, 0);
    if (state.LastResult < kFirstFailureCode) state.LastResult = 0;  // the server's reply code
  }
  if (state.LastResult >= kFirstFailureCode) {
    Terminal::Get().WriteLine("?" + ftplib::FtpResultText(state.LastResult));
  }
  DispatchPendingMessages();
}

void CommandLoop() {
  ConsoleState &state = State();
  Terminal &terminal = Terminal::Get();
  state.QuitRequested = false;
  while (!state.QuitRequested) {
    state.LastResult = kNoCommand;
    auto line = terminal.ReadLine("ftp>", true, &CommandLineAsShown, &CommandLineAsKept);
    if (!line) {
      // The end of input (Ctrl+D, or the end of a script) ends as "bye" does.
      if (terminal.Column() != 0) terminal.WriteLineBreak();
      RunCommandLine("bye");
      break;
    }
    RunCommandLine(*line);
    WipeText(*line);
  }
  if (terminal.Column() != 0) terminal.WriteLineBreak();
}

}  // namespace gannet
