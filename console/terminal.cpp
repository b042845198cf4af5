#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console_wnd_proc.h"
#include "console/message_queue.h"
#include "console/secret_text.h"

#ifdef GANNET_HAVE_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace gannet {
namespace {

// Ctrl+C: the handler only records the request and wakes the main thread,
// which runs the ending (abort, message, unload) outside the handler.
volatile sig_atomic_t g_interrupt_requested = 0;
volatile sig_atomic_t g_interrupt_handling = 0;
// Set with the request when the end came from SIGTERM or SIGHUP (the
// terminal closed): the program ends the same way, without the message.
volatile sig_atomic_t g_end_quietly = 0;
int g_interrupt_pipe[2] = {-1, -1};
// A copy of the terminal settings that the handler itself may restore.
termios g_original_settings{};
volatile sig_atomic_t g_original_valid = 0;

void OnInterrupt(int) {
  const int saved_errno = errno;
  if (g_interrupt_requested) {
    // A second Ctrl+C: the first one has not ended the program (something is
    // stuck), so end it here with only async-signal-safe calls.
    if (g_original_valid) tcsetattr(STDIN_FILENO, TCSANOW, &g_original_settings);
    if (!g_interrupt_handling && !g_end_quietly) {
      static const char text[] = "\n### Disconnecting ###\n";
      [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, text, sizeof text - 1);
    }
    _exit(0);
  }
  g_interrupt_requested = 1;
  if (g_interrupt_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_interrupt_pipe[1], &byte, 1);
  }
  errno = saved_errno;
}

void OnTerminate(int signal_number) {
  g_end_quietly = 1;
  OnInterrupt(signal_number);
}

#ifdef GANNET_HAVE_READLINE
bool g_edit_active = false;
bool g_edit_done = false;
std::optional<std::string> g_edited_line;

// readline keeps the line in its buffer and, as shown, in its two display
// lines. The display lines are overwritten by two quiet redisplays of a
// line of blanks as long as the line; then the buffer is wiped.
void WipeReadlineCopies() {
  if (rl_line_buffer == nullptr) return;
  const int length = rl_end;
  if (length > 0) {
    FILE *quiet = std::fopen("/dev/null", "w");
    if (quiet != nullptr) {
      FILE *shown = rl_outstream;
      rl_outstream = quiet;
      std::memset(rl_line_buffer, ' ', static_cast<std::size_t>(length));
      rl_point = 0;
      for (int i = 0; i < 2; ++i) {
        rl_forced_update_display();
      }
      std::fflush(quiet);
      rl_outstream = shown;
      std::fclose(quiet);
    }
  }
  // The buffer holds at least 256 bytes (its starting size, which only
  // grows), and at least the line and its end.
  WipeBytes(rl_line_buffer, static_cast<std::size_t>(std::max(length + 1, 256)));
  rl_end = 0;
  rl_point = 0;
}

// Typed-ahead keys would be gathered by readline into a buffer of its own
// that it frees unwiped: each key is handed over by itself.
int NoTypeAhead() { return 0; }

void OnEditedLine(char *line) {
  g_edit_done = true;
  if (line != nullptr) {
    g_edited_line = std::string(line);
    // The line may hold a password: readline's copies are wiped.
    WipeBytes(line, std::strlen(line));
    std::free(line);
  } else {
    g_edited_line.reset();
  }
  WipeReadlineCopies();
  rl_callback_handler_remove();
  g_edit_active = false;
}
#endif

// The terminal opened a second time, non-blocking: a key that poll reported
// may be gone when it is read (Ctrl+C discards typed input), and a blocking
// read would then wait for the next key instead of acting on Ctrl+C.
int g_terminal_fd = -1;

// What ReadTerminalByte gives instead of a byte.
constexpr int kNoByteYet = -1;
constexpr int kEndOfInput = -2;

int ReadTerminalByte() {
  unsigned char byte = 0;
  const int fd = g_terminal_fd >= 0 ? g_terminal_fd : STDIN_FILENO;
  ssize_t n = read(fd, &byte, 1);
  if (n == 1) return byte;
  if (n == 0) return kEndOfInput;
  return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kNoByteYet : kEndOfInput;
}

// Waits for typed input or Ctrl+C; false when Ctrl+C was pressed.
bool WaitForTypedInput() {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_interrupt_pipe[0], POLLIN, 0}};
  while (!g_interrupt_requested) {
    int n = poll(fds, 2, -1);
    if (g_interrupt_requested) break;
    if (n > 0 && fds[0].revents != 0) return true;
    if (n < 0 && errno != EINTR) return true;  // let the read report it
  }
  return false;
}

#ifdef GANNET_HAVE_READLINE
// readline's own key reader waits in a blocking read; this one keeps Ctrl+C live.
int ReadKeyForReadline(FILE *) {
  for (;;) {
    if (!WaitForTypedInput()) HandleInterrupt();
    const int byte = ReadTerminalByte();
    if (byte == kEndOfInput) return EOF;
    if (byte >= 0) return byte;
  }
}
#endif

std::string CutToLineLength(std::string line) {
  if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
  return line;
}

}  // namespace

Terminal &Terminal::Get() {
  static Terminal terminal;
  return terminal;
}

void Terminal::Start() {
  if (started_) return;
  started_ = true;
  input_is_terminal_ = isatty(STDIN_FILENO) == 1;
  output_is_terminal_ = isatty(STDOUT_FILENO) == 1;
  if (input_is_terminal_ && tcgetattr(STDIN_FILENO, &original_) == 0) {
    original_saved_ = true;
    g_original_settings = original_;
    g_original_valid = 1;
  }
  if (input_is_terminal_) {
    const char *name = ttyname(STDIN_FILENO);
    if (name != nullptr) g_terminal_fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (pipe2(g_interrupt_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_interrupt_pipe[0] = g_interrupt_pipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns and polls the flag
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = &OnTerminate;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A closed output pipe must not kill the client in the middle of a transfer.
  signal(SIGPIPE, SIG_IGN);
#ifdef GANNET_HAVE_READLINE
  rl_catch_signals = 0;  // Ctrl+C is ours, at the prompt as elsewhere
  rl_readline_name = "gannet";
  rl_getc_function = &ReadKeyForReadline;
  rl_input_available_hook = &NoTypeAhead;
  using_history();
#endif
}

bool Terminal::InterruptRequested() const { return g_interrupt_requested != 0; }
bool Terminal::EndQuietly() const { return g_end_quietly != 0; }

void Terminal::Write(std::string_view text) {
  DispatchPendingMessages();
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  written_ += text.size();
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      column_ = 0;
    } else if (c == '\b') {
      if (column_ > 0) --column_;
    } else {
      ++column_;
    }
  }
}

void Terminal::WriteLine(std::string_view text) {
  Write(text);
  Write("\n");
}

Terminal::Wait Terminal::WaitForInput(int timeout_ms, bool watch_input) {
  for (;;) {
    if (g_interrupt_requested) return Wait::Interrupt;
    pollfd fds[3] = {{Queue().WakeFd(), POLLIN, 0},
                     {g_interrupt_pipe[0], POLLIN, 0},
                     {watch_input ? STDIN_FILENO : -1, POLLIN, 0}};
    int n = poll(fds, 3, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::Timeout;
    }
    if (g_interrupt_requested) return Wait::Interrupt;
    if (n == 0) return Wait::Timeout;
    if (fds[0].revents != 0) return Wait::Message;
    if (fds[2].revents != 0) return Wait::Input;
    if (fds[1].revents != 0) {
      char buffer[16];
      while (read(g_interrupt_pipe[0], buffer, sizeof buffer) > 0) {
      }
    }
  }
}

std::optional<std::string> Terminal::ReadPlainLine() {
  for (;;) {
    std::size_t end = input_buffer_.find_first_of("\r\n");
    // A CR at the end of what has arrived may be the first half of CR LF.
    bool cr_may_continue =
        end != std::string::npos && input_buffer_[end] == '\r' && end + 1 == input_buffer_.size() && !at_end_of_input_;
    if (end != std::string::npos && !cr_may_continue) {
      std::string line = input_buffer_.substr(0, end);
      std::size_t skip = 1;
      if (input_buffer_[end] == '\r' && end + 1 < input_buffer_.size() && input_buffer_[end + 1] == '\n') skip = 2;
      // Wiped before the rest moves up: a shorter rest would leave part of
      // the line (perhaps a password) behind the buffer's new end.
      WipeBytes(input_buffer_.data(), end + skip);
      input_buffer_.erase(0, end + skip);
      return CutToLineLength(std::move(line));
    }
    if (at_end_of_input_) {
      if (input_buffer_.empty()) return std::nullopt;
      std::string line = input_buffer_;
      WipeText(input_buffer_);
      return CutToLineLength(std::move(line));
    }
    switch (WaitForInput(-1, true)) {
      case Wait::Interrupt: HandleInterrupt(); break;
      case Wait::Message: DispatchPendingMessages(); break;
      case Wait::Timeout: break;
      case Wait::Input: {
        char buffer[4096];
        const int fd = input_is_terminal_ && g_terminal_fd >= 0 ? g_terminal_fd : STDIN_FILENO;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
          if (input_buffer_.capacity() < input_buffer_.size() + static_cast<std::size_t>(n)) {
            // Grown by hand so that the old buffer is wiped, not just freed.
            std::string larger;
            larger.reserve(2 * (input_buffer_.size() + static_cast<std::size_t>(n)));
            larger = input_buffer_;
            WipeText(input_buffer_);
            input_buffer_.swap(larger);
          }
          input_buffer_.append(buffer, static_cast<std::size_t>(n));
          WipeBytes(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
          at_end_of_input_ = true;
        }
        break;
      }
    }
  }
}

std::optional<std::string> Terminal::ReadEditedLine(const std::string &prompt, bool keep_in_history,
                                                    EchoForm history_form) {
#ifdef GANNET_HAVE_READLINE
  DispatchPendingMessages();
  std::fflush(stdout);
  g_edit_done = false;
  g_edited_line.reset();
  rl_callback_handler_install(prompt.c_str(), &OnEditedLine);
  g_edit_active = true;
  // The prompt stands on the line: a message that arrives now needs a new line.
  column_ = prompt.empty() ? 1 : static_cast<int>(prompt.size());
  while (!g_edit_done) {
    switch (WaitForInput(-1, true)) {
      case Wait::Interrupt: HandleInterrupt(); break;
      case Wait::Timeout: break;
      case Wait::Message: {
        const unsigned long long before = written_;
        DispatchPendingMessages();
        if (written_ != before && g_edit_active) {
          rl_on_new_line();
          rl_redisplay();
          column_ = prompt.empty() ? 1 : static_cast<int>(prompt.size());
        }
        break;
      }
      case Wait::Input: rl_callback_read_char(); break;
    }
  }
  if (!g_edited_line) {
    at_end_of_input_ = true;
    return std::nullopt;
  }
  column_ = 0;  // readline has moved to the next line
  std::string line = CutToLineLength(std::move(*g_edited_line));
  g_edited_line.reset();
  if (keep_in_history && !line.empty()) {
    const std::string kept = history_form ? history_form(line) : line;
    if (!kept.empty()) add_history(kept.c_str());
  }
  return line;
#else
  (void)keep_in_history;
  (void)history_form;
  Write(prompt);
  auto line = ReadPlainLine();
  if (line) column_ = 0;  // the terminal echoed the line end
  return line;
#endif
}

std::optional<std::string> Terminal::ReadLine(const std::string &prompt, bool keep_in_history, EchoForm echo_form,
                                              EchoForm history_form) {
  if (input_is_terminal_) return ReadEditedLine(prompt, keep_in_history, history_form);
  Write(prompt);
  auto line = ReadPlainLine();
  // From a pipe nothing echoes what was read; show it as a terminal would,
  // so that the output of a script reads like a session.
  if (line) WriteLine(echo_form ? echo_form(*line) : *line);
  return line;
}

std::optional<std::string> Terminal::ReadHiddenLine(const std::string &prompt) {
  if (!input_is_terminal_) {
    Write(prompt);
    auto line = ReadPlainLine();
    if (line) Write("\n");  // the password itself is never shown
    return line;
  }
  // Echo goes off before the prompt shows: the terminal echoes keys as they
  // arrive, so a password typed as soon as the prompt appears would show.
  termios quiet{};
  bool changed = false;
  if (tcgetattr(STDIN_FILENO, &quiet) == 0) {
    termios hidden = quiet;
    hidden.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    hidden.c_lflag |= ICANON;
    changed = tcsetattr(STDIN_FILENO, TCSANOW, &hidden) == 0;
  }
  Write(prompt);
  auto line = ReadPlainLine();
  if (changed) tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  Write("\n");  // the Enter key was not echoed either
  return line;
}

void Terminal::BeginKeyMode() {
  if (!input_is_terminal_ || key_mode_) return;
  termios keys{};
  if (tcgetattr(STDIN_FILENO, &keys) != 0) return;
  // Keys act at once and are not shown; Ctrl+C still raises SIGINT.
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_lflag |= ISIG;
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) key_mode_ = true;
}

void Terminal::EndKeyMode() {
  if (!key_mode_) return;
  key_mode_ = false;
  if (original_saved_) tcsetattr(STDIN_FILENO, TCSANOW, &original_);
}

int Terminal::WaitForEvent(int timeout_ms) {
  const bool watch_keys = key_mode_ && !at_end_of_input_;
  switch (WaitForInput(timeout_ms, watch_keys)) {
    case Wait::Input: {
      const int key = ReadTerminalByte();
      if (key == kEndOfInput) at_end_of_input_ = true;  // the terminal went away
      return key >= 0 ? key : -1;
    }
    default: return -1;
  }
}

void Terminal::Restore() {
  if (g_interrupt_requested) g_interrupt_handling = 1;
#ifdef GANNET_HAVE_READLINE
  if (g_edit_active) {
    rl_callback_handler_remove();
    g_edit_active = false;
  }
#endif
  key_mode_ = false;
  if (original_saved_) tcsetattr(STDIN_FILENO, TCSANOW, &original_);
}

}  // namespace gannet
