// Runs a program as a child process with its own environment, feeds its
// standard input and collects its output, for the tests of the command line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace uitest {

struct ChildResult {
  int status = -1;  // exit status; 128 + signal when killed by one
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  // env: variables to set (an empty value removes the variable). DISPLAY,
  // WAYLAND_DISPLAY, QT_QPA_PLATFORM and TARNWELL_HOME are always removed
  // first, so that nothing of the test's own session leaks into the child.
  ChildProcess(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {},
               const std::string &input = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  // Reads output until stdout holds text; false when the child ends first or
  // the time is up.
  bool WaitForOutput(const std::string &text, std::chrono::seconds limit);
  void Signal(int signal_number);
  // Reads the rest and waits for the end (killing the child after limit).
  ChildResult Finish(std::chrono::seconds limit = std::chrono::seconds(60));
  const std::string &Out() const { return out_; }

 private:
  bool ReadSome(int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
};

ChildResult RunChild(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {},
                     const std::string &input = "");

}  // namespace uitest
