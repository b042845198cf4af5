// The terminal that stands where the console window stood: writing with a
// tracked cursor column, reading lines (GNU readline on a terminal, plain
// reads from a pipe), a line without echo, single keys while a transfer runs,
// and Ctrl+C turned into a flag that the main thread polls.
#pragma once

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>

namespace gannet {

// The console read a line of at most 255 characters.
inline constexpr std::size_t kMaxLineLength = 255;

class Terminal {
 public:
  static Terminal &Get();

  // Looks at standard input, installs the Ctrl+C handler and prepares
  // readline. Call once, before the first read.
  void Start();

  // Writes text as it stands, keeping track of the cursor column. Pending
  // library messages are dispatched first, as flushing the console did.
  void Write(std::string_view text);
  void WriteLine(std::string_view text);
  void WriteLineBreak() { Write("\n"); }
  // 0 when the cursor stands at the start of a line.
  int Column() const { return column_; }
  // Standard output is a terminal (not a pipe or a file).
  bool OutputIsTerminal() const { return output_is_terminal_; }

  // How a line read from a pipe is shown after its prompt (nothing echoes
  // it there): the line as read, or a form with its secrets masked.
  using EchoForm = std::string (*)(const std::string &line);

  // Writes the prompt and reads one line. Nothing at the end of input.
  // history_form gives the form kept in the line-editing history (an empty
  // text keeps nothing): a password never goes there. The buffers that held
  // the line are wiped once it is handed over.
  std::optional<std::string> ReadLine(const std::string &prompt, bool keep_in_history, EchoForm echo_form = nullptr,
                                      EchoForm history_form = nullptr);
  // The same without showing what is typed (on a terminal).
  std::optional<std::string> ReadHiddenLine(const std::string &prompt);

  // While a listing or transfer runs, keys are read one by one without echo.
  void BeginKeyMode();
  void EndKeyMode();
  // Waits until a message is posted, Ctrl+C is pressed or (in key mode) a
  // key is typed, or timeout_ms passes (-1: no limit). Returns the key's
  // byte, or -1 when none was typed.
  int WaitForEvent(int timeout_ms);

  bool InterruptRequested() const;
  // The request came from SIGTERM or SIGHUP rather than Ctrl+C.
  bool EndQuietly() const;
  // Puts the terminal back as it was found (also safe when nothing changed).
  void Restore();

 private:
  Terminal() = default;
  enum class Wait { Input, Message, Interrupt, Timeout };
  Wait WaitForInput(int timeout_ms, bool watch_input);
  std::optional<std::string> ReadPlainLine();
  std::optional<std::string> ReadEditedLine(const std::string &prompt, bool keep_in_history, EchoForm history_form);

  bool started_ = false;
  bool input_is_terminal_ = false;
  bool output_is_terminal_ = false;
  bool at_end_of_input_ = false;
  int column_ = 0;
  unsigned long long written_ = 0;  // bytes written; tells a waiting prompt to redraw
  std::string input_buffer_;
  bool original_saved_ = false;
  termios original_{};
  bool key_mode_ = false;
};

}  // namespace gannet
