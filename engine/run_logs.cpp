#include "engine/run_logs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/run_errors.h"
#include "engine/run_files.h"
#include "engine/run_view.h"
#include "engine/write_all.h"

namespace tarnwell {
const char *LogFileName(LogKind kind) {
  switch (kind) {
    case LogKind::Session: return "session.log";
    case LogKind::Errors: return "errors.log";
    case LogKind::Actions: return "actions.log";
    case LogKind::LocFiles: return "locfiles.lst";
    case LogKind::RemFiles: return "remfiles.lst";
  }
  return "";
}

void LogFile::Reset(std::filesystem::path path, int dir_fd) {
  path_ = std::move(path);
  dir_fd_ = dir_fd;
  lines_.clear();
  lines_.shrink_to_fit();
  saved_lines_ = 0;
  saved_bytes_ = 0;
  created_ = false;
}

std::string OneLogLine(const std::string &text) {
  static const char kHex[] = "0123456789abcdef";
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      line += "\\x";
      line += kHex[c >> 4];
      line += kHex[c & 0xF];
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      const auto code = static_cast<unsigned char>(text[++i]);  // U+0080 to U+009F
      line += "\\u00";
      line += kHex[code >> 4];
      line += kHex[code & 0xF];
    } else {
      line += static_cast<char>(c);
    }
  }
  return line;
}

void LogFile::Append(const std::string &line) { lines_.push_back(OneLogLine(line)); }

void LogFile::Save(bool verify) {
  if (created_ && saved_lines_ == lines_.size() && !verify) return;  // the file is up to date
  // The first save of a run makes the file afresh: nothing that stood at
  // its name before (a link planted to another file) is written through.
  const std::string name = dir_fd_ >= 0 ? path_.filename().string() : path_.string();
  const int fd =
      OpenRunFile(dir_fd_ >= 0 ? dir_fd_ : AT_FDCWD, name, created_ ? RunFileMode::Write : RunFileMode::Rewrite);
  if (fd < 0) throw UnhandledError("Cannot create file " + path_.string());

  // Appending is only right while the file still holds exactly what the last
  // save wrote; the first save of a run, or a file changed behind our back,
  // gets a full rewrite.
  struct stat st {};
  const bool append = created_ && ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == saved_bytes_;
  std::size_t from = saved_lines_;
  bool ok = true;
  if (append) {
    ok = ::lseek(fd, 0, SEEK_END) >= 0;
  } else {
    from = 0;
    saved_bytes_ = 0;
    ok = ::ftruncate(fd, 0) == 0;
  }
  std::string bytes;
  for (std::size_t i = from; i < lines_.size(); ++i) {
    bytes += lines_[i];
    bytes += "\r\n";
  }
  ok = ok && WriteAll(fd, bytes);
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    created_ = false;  // the next save starts over
    throw UnhandledError("Unable to write to " + path_.string());
  }
  saved_bytes_ += bytes.size();
  saved_lines_ = lines_.size();
  created_ = true;
}

void RunLogs::Begin(const std::filesystem::path &program_dir, bool all_logs, RunView *view, int dir_fd) {
  for (LogKind kind : {LogKind::Session, LogKind::Errors, LogKind::Actions, LogKind::LocFiles, LogKind::RemFiles})
    File(kind).Reset(program_dir / LogFileName(kind), dir_fd);
  all_logs_ = all_logs;
  error_logged_ = false;
  active_ = true;
  view_ = view;
}

LogFile &RunLogs::File(LogKind kind) { return files_[static_cast<int>(kind)]; }

const std::vector<std::string> &RunLogs::Lines(LogKind kind) const { return files_[static_cast<int>(kind)].Lines(); }

// Once the run's lists are released (after Disconnect, or before the run
// began) nothing is logged: a late line must not rewrite the final files.
void RunLogs::Log(LogKind kind, const std::string &text, bool save) {
  if (!active_) return;
  LogFile &file = File(kind);
  file.Append(text);
  if (save && all_logs_) file.Save();
}

void RunLogs::LogSession(const std::string &text, bool save) {
  if (!active_) return;
  Log(LogKind::Session, text, save);
  // Once the notice tells of a problem it keeps the problem colour: green
  // would make a failed run look like a clean one.
  if (view_) view_->SetLabelColour(Label::LblLog, error_logged_ ? LabelColour::Maroon : LabelColour::Green);
}

void RunLogs::LogAction(const std::string &text, bool save) { Log(LogKind::Actions, text, save); }
void RunLogs::LogRemFiles(const std::string &text, bool save) { Log(LogKind::RemFiles, text, save); }
void RunLogs::LogLocFiles(const std::string &text, bool save) { Log(LogKind::LocFiles, text, save); }

void RunLogs::LogError(const std::string &text, bool /*save*/) {
  if (!active_) return;
  error_logged_ = true;
  LogFile &file = File(LogKind::Errors);
  file.Append(text);
  file.Save();  // the errors log is written at once, whatever save says
  if (view_) {
    view_->SetLabelColour(Label::LblLog, LabelColour::Maroon);
    view_->SetLabelText(Label::LblLog, kProblemNoticeText);
  }
}

void RunLogs::SaveAtEnd() {
  if (!active_) return;
  // The final files hold this run's lines whatever happened to them meanwhile
  // (a run refused by the lock writes its reason as errors.log).
  if (all_logs_) {
    for (LogKind kind : {LogKind::Session, LogKind::LocFiles, LogKind::RemFiles, LogKind::Actions})
      File(kind).Save(/*verify=*/true);
  }
  File(LogKind::Errors).Save(/*verify=*/true);
  for (LogFile &file : files_) file.Reset(file.Path(), -1);
  active_ = false;
}

}  // namespace tarnwell
