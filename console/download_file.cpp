/*
 * Creates an empty file under a hidden name beside the target, then renames it over the target or
 * unlinks it. Begin closes its descriptor, so whoever writes the data opens the file again by
 * path. Complete and Discard both empty temporary_, which turns later calls and the destructor
 * into no-ops. g_unfinished repeats the path for DiscardUnfinished, which has no object to ask.
 */
#include "console/download_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace gannet {
namespace {

std::string RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string suffix;
  // sizeof counts the closing NUL, so the index runs from 0 to 35.
  for (int i = 0; i < 8; ++i) suffix += kLetters[device() % (sizeof kLetters - 1)];
  return suffix;
}

// The temporary file of the download in progress (one at a time, on the
// console thread); empty when none is.
std::string g_unfinished;

}  // namespace

void DownloadFile::DiscardUnfinished() {
  if (g_unfinished.empty()) return;
  ::unlink(g_unfinished.c_str());
  g_unfinished.clear();
}

std::optional<DownloadFile> DownloadFile::Begin(const std::string &target) {
  const auto slash = target.rfind('/');
  // The slash stays with the directory: "a/b.txt" gives "a/" and "b.txt".
  const std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return std::nullopt;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = directory + "." + name + ".part-" + RandomSuffix();
    // O_EXCL refuses a name already in use, and the loop then draws another suffix.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    // The file that replaces the old one keeps its permissions.
    if (exists) ::fchmod(fd, existing.st_mode & 07777);
    ::close(fd);
    g_unfinished = temporary;
    return DownloadFile(target, std::move(temporary));
  }
  return std::nullopt;
}

DownloadFile::DownloadFile(DownloadFile &&other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)) {
  // A moved-from string may keep its text, and other's destructor would then unlink the file this
  // object now owns.
  other.temporary_.clear();
}

DownloadFile::~DownloadFile() { Discard(); }

bool DownloadFile::Complete() {
  if (temporary_.empty()) return false;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    Discard();
    return false;
  }
  // A later Begin may have stored another path here, which must stay.
  if (g_unfinished == temporary_) g_unfinished.clear();
  temporary_.clear();
  return true;
}

void DownloadFile::Discard() {
  if (temporary_.empty()) return;
  ::unlink(temporary_.c_str());
  if (g_unfinished == temporary_) g_unfinished.clear();
  temporary_.clear();
}

}  // namespace gannet
