// The five logs of a run. Each is a list of lines in memory, written to its
// file in the program's directory with CR LF line ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwell {

class RunView;

enum class LogKind { Session, Errors, Actions, LocFiles, RemFiles };

// "session.log", "errors.log", "actions.log", "locfiles.lst", "remfiles.lst"
const char *LogFileName(LogKind kind);

// A log line as it is stored: control characters (C0, DEL, and the C1 range
// written in UTF-8) are shown as escapes ("\n", "\r", "\t", "\x1b",
// "\u0085"), so that a name holding a line break still gives one line.
std::string OneLogLine(const std::string &text);

// One log file. Saving writes only the lines added since the last save; the
// first save of a run creates the file afresh, so the file always holds
// exactly what a full rewrite would. The file is reached through the program
// directory's handle when one is given, never through a symbolic link, and
// only as a regular file of the user's.
class LogFile {
 public:
  // dir_fd: the directory handle that holds the file (path's last part is
  // then its name); -1 reaches the file by its whole path.
  void Reset(std::filesystem::path path, int dir_fd = -1);
  void Append(const std::string &line);  // stored as OneLogLine gives it
  // Throws UnhandledError("Cannot create file <path>") when the file cannot
  // be opened, UnhandledError("Unable to write to <path>") when a write fails.
  // With nothing new to save the file is left alone, unless verify asks to
  // look whether it still holds what was saved (and to rewrite it if not).
  void Save(bool verify = false);
  const std::filesystem::path &Path() const { return path_; }
  const std::vector<std::string> &Lines() const { return lines_; }

 private:
  std::filesystem::path path_;
  int dir_fd_ = -1;
  std::vector<std::string> lines_;
  std::size_t saved_lines_ = 0;
  uint64_t saved_bytes_ = 0;  // what the file holds after the last save
  bool created_ = false;
};

// The problem notice's text after an error line.
inline constexpr const char *kProblemNoticeText =
    "Tarnwell has encountered at least one problem, all errors/warnings will be saved in the file "
    "\"errors.log\"";

class RunLogs {
 public:
  // Creates the five lists, empty; the files live in program_dir, reached
  // through dir_fd when it is given (see LogFile::Reset).
  void Begin(const std::filesystem::path &program_dir, bool all_logs, RunView *view, int dir_fd = -1);

  // Append a line; with save and AllLogs, write the log to disk.
  // LogSession also turns the problem notice green.
  void LogSession(const std::string &text, bool save);
  void LogAction(const std::string &text, bool save);
  void LogRemFiles(const std::string &text, bool save);
  void LogLocFiles(const std::string &text, bool save);
  // Sets ErrorLogged, writes "errors.log" at once, and shows the problem
  // notice in maroon with its problem text.
  void LogError(const std::string &text, bool save);

  // Disconnect's final save: session, locfiles, remfiles, actions when
  // AllLogs is set, then errors always; then the lists are released.
  void SaveAtEnd();

  bool ErrorLogged() const { return error_logged_; }
  const std::vector<std::string> &Lines(LogKind kind) const;

 private:
  LogFile &File(LogKind kind);
  void Log(LogKind kind, const std::string &text, bool save);

  LogFile files_[5];
  bool all_logs_ = false;
  bool error_logged_ = false;
  bool active_ = false;
  RunView *view_ = nullptr;
};

}  // namespace tarnwell
