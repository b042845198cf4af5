// Runs the real gannet program: fed a whole script through a pipe, or
// driven key by key through a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gannettest {

struct ScriptResult {
  std::string output;  // standard output and standard error together
  int exit_code = -1;  // -1 when the program did not end normally
};

// Feeds the script through a pipe, reads everything the program writes and
// waits for it to end; the program runs in directory cwd.
ScriptResult RunScript(const std::string &script, const std::filesystem::path &cwd);
// The same with another copy of the program.
ScriptResult RunScriptWith(const std::filesystem::path &program, const std::string &script,
                           const std::filesystem::path &cwd);

// The text that follows the prompt line "ftp>" + command in a transcript of
// a piped run, up to the next prompt; empty when the command is not there.
// occurrence counts from 0 when the same command appears more than once.
std::string BlockAfter(const std::string &output, const std::string &command, int occurrence = 0);
std::vector<std::string> Lines(const std::string &text);

// Gannet on a pseudo-terminal.
class PtySession {
 public:
  explicit PtySession(const std::filesystem::path &cwd);
  ~PtySession();
  PtySession(const PtySession &) = delete;
  PtySession &operator=(const PtySession &) = delete;

  void Send(const std::string &bytes);
  // Reads until text appears after what earlier waits consumed; false when
  // it does not appear in time or the program ends first.
  bool WaitFor(const std::string &text, std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Everything the program wrote so far.
  const std::string &Output() const { return output_; }
  // The program's process id (while it runs).
  pid_t Pid() const { return pid_; }
  // Sends a signal to the program.
  void Signal(int signal_number);
  // True when the terminal is back in line mode with echo, as the program found it.
  bool TerminalInLineModeWithEcho() const;
  // Waits for the program to end; its exit code, or -1.
  int WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(15));

 private:
  bool ReadSome(std::chrono::milliseconds limit);
  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  std::size_t consumed_ = 0;
  int exit_code_ = -1;
};

}  // namespace gannettest

namespace gannettest {

// The line that logs in to the test server with everything on it, and the
// form in which a piped run shows it (the password masked).
std::string OpenLine(const std::string &host);
std::string OpenLineAsShown(const std::string &host);

// True when every line matches its pattern (ECMAScript, whole line), in
// order and with nothing left over; otherwise adds a failure naming both.
testing::AssertionResult LinesMatch(const std::string &block, const std::vector<std::string> &patterns);
// A pattern that matches text literally.
std::string Literal(const std::string &text);

}  // namespace gannettest
