/*
 * Spawns a program with pipes on its three standard streams and gathers both outputs in memory.
 * The constructor writes all the input and closes that pipe, so the child sees end of file after
 * it. WaitForOutput and Finish both move data through ReadSome, which marks a stream as ended by
 * setting its descriptor to -1. Finish reaps the child and clears pid_; a ChildProcess destroyed
 * without it kills and reaps the child itself.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char **environ;

namespace uitest {

namespace {

void ClosePipe(int fds[2]) {
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                           const std::string &input) {
  std::map<std::string, std::string> vars;
  for (char **e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // Splits at the first equals sign, so a value may hold more of them: "A=b=c" gives A and
    // "b=c".
    auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Comes before env is applied, so a test can still pass one of these variables on purpose.
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TARNWELL_HOME"}) vars.erase(name);
  for (const auto &[k, v] : env) {
    if (v.empty()) {
      vars.erase(k);
    } else {
      vars[k] = v;
    }
  }
  std::vector<std::string> env_strings;
  for (const auto &[k, v] : vars) env_strings.push_back(k + "=" + v);
  std::vector<char *> envp;
  for (auto &s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char *> argp;
  for (auto &s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // The child must not keep the pipes' original descriptors. With its own copy of the input's
  // write end open, it would never see end of file on standard input.
  for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  // The child gets SIGINT's default disposition, whatever the test runner set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  int rc = posix_spawn(&pid_, argp[0], &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent's copies of the child's ends are closed by now; an output write end left open here
  // would keep ReadSome from ever seeing end of file.
  if (rc != 0) {
    ::close(in_pipe[1]);
    ClosePipe(out_pipe);
    throw std::runtime_error(std::string("cannot start ") + argp[0] + ": " + std::strerror(rc));
  }
  // The input is small: it fits in the pipe, so writing it cannot block.
  if (!input.empty()) (void)!::write(in_pipe[1], input.data(), input.size());
  ::close(in_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

bool ChildProcess::ReadSome(int timeout_ms) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  // False means that both streams have ended. A timeout gives true, so callers have to check the
  // time themselves.
  int open_count = (out_fd_ >= 0) + (err_fd_ >= 0);
  if (open_count == 0) return false;
  // Both streams are polled together, so a child that fills one pipe is not left blocked while the
  // other is being read. poll skips an entry whose descriptor is negative, which covers a stream
  // already closed.
  if (::poll(fds, 2, timeout_ms) <= 0) return true;
  char buffer[4096];
  for (auto &p : fds) {
    if (p.fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    ssize_t n = ::read(p.fd, buffer, sizeof buffer);
    if (n > 0) {
      (p.fd == out_fd_ ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
    } else {
      ::close(p.fd);
      (p.fd == out_fd_ ? out_fd_ : err_fd_) = -1;
    }
  }
  return true;
}

bool ChildProcess::WaitForOutput(const std::string &text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Searches everything collected so far, so text that arrived in an earlier call matches at once,
  // and text split over two reads is still found.
  while (out_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!ReadSome(100)) return false;
  }
  return true;
}

void ChildProcess::Signal(int signal_number) {
  if (pid_ > 0) ::kill(pid_, signal_number);
}

ChildResult ChildProcess::Finish(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The streams are drained before waitpid, because a child blocked on a full pipe would never
  // exit.
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      break;
    }
    ReadSome(100);
  }
  ChildResult result;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child ended by SIGINT (2) gives 130 and one killed by SIGKILL (9) gives 137, as a shell
  // reports them.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = out_;
  result.err = err_;
  return result;
}

ChildResult RunChild(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                     const std::string &input) {
  ChildProcess child(argv, env, input);
  return child.Finish();
}

}  // namespace uitest
