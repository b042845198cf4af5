/*
 * Runs the console program for the tests and takes its output apart. RunScript feeds a whole
 * script through pipes and returns the joined output with the exit code, while PtySession keeps
 * the program on a pseudo-terminal for tests that type, wait and send signals. BlockAfter then
 * cuts out what one command printed, and LinesMatch compares that line by line with patterns,
 * which Literal makes from fixed text.
 */
#include "gannet_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace gannettest {
namespace {

using Clock = std::chrono::steady_clock;

// Runs in the forked child and doesn't come back. It leaves with _exit, since exit would flush the
// stdio buffers copied from the test process and run its exit handlers. A failed start shows up as
// exit code 127. The directory changes first, so a relative program path is looked up from cwd.
[[noreturn]] void ExecGannet(const std::filesystem::path &cwd, const char *program = GANNET_PROGRAM) {
  if (chdir(cwd.c_str()) != 0) _exit(127);
  execl(program, program, static_cast<char *>(nullptr));
  _exit(127);
}

// A program ended by a signal, such as the kill after a time-out, gives -1.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Cut off at 0 because poll takes a negative time as "wait for ever".
int Remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

ScriptResult RunScript(const std::string &script, const std::filesystem::path &cwd) {
  return RunScriptWith(GANNET_PROGRAM, script, cwd);
}

// Writes the script and reads the output in one poll loop. Doing one after the other could lock
// up, with the program stuck on a full output pipe while the test is stuck on a full input pipe.
ScriptResult RunScriptWith(const std::filesystem::path &program, const std::string &script,
                           const std::filesystem::path &cwd) {
  int in[2], out[2];
  // Close-on-exec leaves the program only the copies made by dup2. If it inherited the write end
  // of its own input, it would never see the end of it.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    ExecGannet(cwd, program.c_str());
  }
  close(in[0]);
  // While the test holds this end open, reading the output can't reach its end.
  close(out[1]);
  // A script larger than the free room in the pipe is then written in part instead of blocking the
  // loop.
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  ScriptResult result;
  std::size_t written = 0;
  int to_child = in[1];
  if (script.empty()) {
    close(to_child);
    to_child = -1;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  bool open = true;
  while (open) {
    // After the script is sent, to_child is -1, and poll ignores an entry with a negative
    // descriptor.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {to_child, POLLOUT, 0}};
    int n = poll(fds, 2, Remaining(deadline));
    if (n == 0) {
      kill(pid, SIGKILL);  // a hung program fails its test instead of the run
      break;
    }
    if (n < 0 && errno == EINTR) continue;
    if (fds[1].revents != 0) {
      ssize_t w = write(to_child, script.data() + written, script.size() - written);
      // A partial write resumes in a later round: if 65536 of 100000 bytes go out, the remaining
      // 34464 follow from this offset.
      if (w > 0) written += static_cast<std::size_t>(w);
      if (w < 0 || written == script.size()) {
        close(to_child);
        to_child = -1;
      }
    }
    // Tests for any event, not just POLLIN: a hang-up without data must also lead to the read,
    // whose 0 ends the loop.
    if (fds[0].revents != 0) {
      char buffer[65536];
      ssize_t r = read(out[0], buffer, sizeof buffer);
      if (r > 0) {
        result.output.append(buffer, static_cast<std::size_t>(r));
      } else {
        open = false;
      }
    }
  }
  if (to_child >= 0) close(to_child);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = ExitCodeOf(status);
  return result;
}

// Occurrence counts from 0. The block runs to the next "ftp>" wherever that stands, or to the end
// of the output.
std::string BlockAfter(const std::string &output, const std::string &command, int occurrence) {
  const std::string marker = "ftp>" + command + "\n";
  std::size_t at = 0;
  for (int i = 0;; ++i) {
    at = output.find(marker, at);
    if (at == std::string::npos) return std::string();
    // The marker must start a line (a previous command may have ended mid-line).
    if (at != 0 && output[at - 1] != '\n') {
      ++at;
      // Cancels the loop's increment, so a match in mid-line doesn't count as an occurrence.
      --i;
      continue;
    }
    at += marker.size();
    if (i == occurrence) break;
  }
  std::size_t end = output.find("ftp>", at);
  return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A final line feed adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b", and an empty text gives none.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

PtySession::PtySession(const std::filesystem::path &cwd) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 200;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // Set after the fork, so the test process keeps its own environment. The empty INPUTRC keeps a
    // user's readline settings out of the results.
    setenv("TERM", "dumb", 1);
    setenv("INPUTRC", "/dev/null", 1);
    ExecGannet(cwd);
  }
}

PtySession::~PtySession() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtySession::Send(const std::string &bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void PtySession::Signal(int signal_number) {
  // The guard matters: WaitForExit leaves -1 in pid_, and kill with -1 signals every process the
  // user may signal.
  if (pid_ > 0) kill(pid_, signal_number);
}

bool PtySession::TerminalInLineModeWithEcho() const {
  termios settings{};
  if (tcgetattr(master_, &settings) != 0) return false;
  return (settings.c_lflag & ICANON) != 0 && (settings.c_lflag & ECHO) != 0;
}

// True means that waiting may go on, not that bytes have come; false means that the terminal has
// ended or failed.
bool PtySession::ReadSome(std::chrono::milliseconds limit) {
  pollfd fd = {master_, POLLIN, 0};
  int n = poll(&fd, 1, static_cast<int>(limit.count()));
  if (n <= 0) return n == 0;  // a time-out is not the end
  char buffer[4096];
  ssize_t r = read(master_, buffer, sizeof buffer);
  if (r <= 0) return false;  // EIO: the program closed the terminal
  output_.append(buffer, static_cast<std::size_t>(r));
  return true;
}

// Looks only behind the previous match, so waits must follow the order of the output. In
// "ftp>mode\nmode is binary\nftp>" the first wait for "ftp>" sets consumed_ to 4 and the second
// finds the prompt at 24. All output is kept, so a text split over two reads is still found.
bool PtySession::WaitFor(const std::string &text, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    std::size_t at = output_.find(text, consumed_);
    if (at != std::string::npos) {
      consumed_ = at + text.size();
      return true;
    }
    if (Clock::now() >= deadline) return false;
    if (!ReadSome(std::chrono::milliseconds(Remaining(deadline)))) return false;
  }
}

int PtySession::WaitForExit(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // Reads on while waiting, since a program blocked on a full terminal could not exit.
  while (Clock::now() < deadline && ReadSome(std::chrono::milliseconds(Remaining(deadline)))) {
  }
  while (pid_ > 0) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Marks the process as collected: the destructor won't signal a number that may be in use
      // again, and a second call returns the stored code.
      pid_ = -1;
      exit_code_ = ExitCodeOf(status);
      break;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_code_;
}

}  // namespace gannettest

#include <regex>

#include "test_ftp_server.h"

namespace gannettest {

std::string OpenLine(const std::string &host) {
  return "open " + host + " " + testsupport::TestFtpServer::kUser + " " + testsupport::TestFtpServer::kPassword;
}

std::string OpenLineAsShown(const std::string &host) {
  return "open " + host + " " + testsupport::TestFtpServer::kUser + " ****";
}

// Puts a backslash before each character special to a regular expression: "?unknown mode" becomes
// "\?unknown mode". Unescaped, the leading question mark would have nothing to repeat and make the
// pattern invalid.
std::string Literal(const std::string &text) {
  static const std::string special = R"(\^$.|?*+()[]{})";
  std::string pattern;
  for (char c : text) {
    if (special.find(c) != std::string::npos) pattern.push_back('\\');
    pattern.push_back(c);
  }
  return pattern;
}

testing::AssertionResult LinesMatch(const std::string &block, const std::vector<std::string> &patterns) {
  const std::vector<std::string> lines = Lines(block);
  // Compared first, so that patterns[i] stays in range in the loop.
  bool ok = lines.size() == patterns.size();
  for (std::size_t i = 0; ok && i < lines.size(); ++i) {
    ok = std::regex_match(lines[i], std::regex(patterns[i]));
  }
  if (ok) return testing::AssertionSuccess();
  std::string message = "output lines:\n";
  for (const auto &l : lines) message += "  [" + l + "]\n";
  message += "expected patterns:\n";
  for (const auto &p : patterns) message += "  [" + p + "]\n";
  return testing::AssertionFailure() << message;
}

}  // namespace gannettest
