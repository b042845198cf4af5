#include "ui/store/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "engine/text.h"
#include "engine/write_all.h"

namespace tarnwell {

namespace {

std::string Trim(const std::string &text) {
  const char *blanks = " \t";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// "[Name]" (blanks allowed around it) gives Name; anything else gives false.
bool SectionName(const std::string &line, std::string &name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  auto close = t.find(']');
  if (close == std::string::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

// "Key=Value" gives Key; a line without "=" or a comment gives false.
bool KeyName(const std::string &line, std::string &key) {
  std::string t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#') return false;
  auto eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  return true;
}

std::string OneLine(std::string text) {
  for (char &c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

constexpr const char *kMissing = "missing";
constexpr const char *kNoAccess = "no access";
// Far more than 16 profiles with comments can need; a bigger file is not ours.
constexpr off_t kMaxFileBytes = 1 << 20;

// The whole content of a regular file. Empty on success; kMissing when there
// is no file; otherwise why the file cannot be taken as a profile file.
std::string ReadWholeFile(const std::filesystem::path &path, std::string &content) {
  // Without O_NONBLOCK, opening a named pipe would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return kMissing;
    if (errno == EACCES || errno == EPERM) return kNoAccess;
    return std::strerror(errno);
  }
  std::string reason;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    reason = "a directory, not a file";
  } else if (!S_ISREG(st.st_mode)) {
    reason = "not a regular file";
  } else if (st.st_size > kMaxFileBytes) {
    reason = "larger than 1 MiB: not a profile file";
  } else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    reason = std::strerror(errno);
  } else {
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        reason = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      content.append(buffer, static_cast<std::size_t>(n));
      if (static_cast<off_t>(content.size()) > kMaxFileBytes) {
        reason = "larger than 1 MiB: not a profile file";
        break;
      }
    }
  }
  ::close(fd);
  if (!reason.empty()) return reason;
  // Editors on other systems write UTF-16 ("Unicode"): such a file would
  // read as no profiles at all and be replaced by the next write.
  if (content.rfind("\xff\xfe", 0) == 0 || content.rfind("\xfe\xff", 0) == 0)
    return "written in UTF-16; save it as UTF-8";
  if (content.find('\0') != std::string::npos) return "holds NUL bytes: not a text file";
  return {};
}

// Lines without their ends: CR LF, LF or a lone CR. A UTF-8 byte-order mark
// before the first line is no part of it.
std::vector<std::string> SplitLines(const std::string &content) {
  std::vector<std::string> lines;
  std::size_t start = content.rfind("\xef\xbb\xbf", 0) == 0 ? 3 : 0;
  while (start < content.size()) {
    const std::size_t end = content.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
    if (content[end] == '\r' && start < content.size() && content[start] == '\n') ++start;
  }
  return lines;
}

}  // namespace

bool EqualIgnoringAsciiCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

IniFile::IniFile(std::filesystem::path path, bool load) : path_(std::move(path)) {
  if (!load) return;
  std::string content;
  const std::string reason = ReadWholeFile(path_, content);
  if (reason == kMissing) return;
  if (!reason.empty()) {
    problem_ = "Cannot open file " + path_.string() + (reason == kNoAccess ? "" : " (" + reason + ")");
    return;
  }
  lines_ = SplitLines(content);
}

int IniFile::FindSection(const std::string &section) const {
  std::string name;
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (SectionName(lines_[i], name) && EqualIgnoringAsciiCase(name, section)) return static_cast<int>(i);
  return -1;
}

int IniFile::FindKey(int section_line, const std::string &key) const {
  std::string name;
  for (std::size_t i = static_cast<std::size_t>(section_line) + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i], name)) break;
    if (KeyName(lines_[i], name) && EqualIgnoringAsciiCase(name, key)) return static_cast<int>(i);
  }
  return -1;
}

bool IniFile::HasKey(const std::string &section, const std::string &key) const {
  int s = FindSection(section);
  return s >= 0 && FindKey(s, key) >= 0;
}

std::string IniFile::ReadString(const std::string &section, const std::string &key,
                                const std::string &default_value) const {
  int s = FindSection(section);
  if (s < 0) return default_value;
  int k = FindKey(s, key);
  if (k < 0) return default_value;
  const std::string &line = lines_[static_cast<std::size_t>(k)];
  return Trim(line.substr(line.find('=') + 1));
}

bool IniFile::WriteString(const std::string &section, const std::string &key, const std::string &value) {
  const std::string entry = OneLine(key) + "=" + OneLine(value);
  int s = FindSection(section);
  if (s < 0) {
    lines_.push_back("[" + OneLine(section) + "]");
    lines_.push_back(entry);
  } else if (int k = FindKey(s, key); k >= 0) {
    lines_[static_cast<std::size_t>(k)] = entry;
  } else {
    // After the section's last key, before any blank lines that end it.
    std::size_t insert = static_cast<std::size_t>(s) + 1;
    std::string name;
    for (std::size_t i = insert; i < lines_.size() && !SectionName(lines_[i], name); ++i)
      if (!Trim(lines_[i]).empty()) insert = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), entry);
  }
  return batch_ || Save();
}

bool IniFile::EndBatch() {
  batch_ = false;
  return Save();
}

bool IniFile::Save() const {
  std::string content;
  for (const auto &line : lines_) {
    content += line;
    content += '\n';
  }
  // The file holds passwords: it is created for its owner alone (mkstemp
  // gives mode 0600) and renamed over the old one, so that a failed write
  // never leaves half a file behind.
  std::string temp = path_.string() + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = std::rename(temp.c_str(), path_.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace tarnwell
