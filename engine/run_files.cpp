/*
 * Checks that the program directory belongs to the user and is closed to other writers, then opens
 * and locks it. An opened directory is kept as a descriptor, and files are opened and removed
 * relative to such a descriptor, so they stay in the directory that was checked even if its path
 * later leads elsewhere. Problems with the directory come back as text, empty meaning none, while
 * opening a file reports failure as -1 with the cause in errno. The lock is held through a
 * directory descriptor of its own and lasts as long as that stays open.
 */
#include "engine/run_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/run_logs.h"
#include "engine/write_all.h"

namespace tarnwell {
namespace {

// The mask leaves at most four octal digits, so a directory's 040775 becomes "0775" and fits the
// buffer.
std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string DirectoryProblem(const std::filesystem::path &dir, const struct stat &st) {
  if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a directory";
  if (st.st_uid != ::geteuid())
    return "the directory " + dir.string() + " belongs to another user (uid " + std::to_string(st.st_uid) +
           "), not to you; Tarnwell keeps its profiles and logs only in a directory of your own (--home DIR)";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return "the directory " + dir.string() + " can be written to by other users (mode " + ModeText(st.st_mode) +
           "); make it yours alone (chmod go-w) or use another one (--home DIR)";
  return {};
}

// A file the run may write to: a regular file of the user's that has no
// other name (a hard link planted to someone else's file has two).
bool IsOwnPlainFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
    // The fstat succeeded and set no errno, so the refusal needs a code of its own for the caller
    // to report.
    errno = EPERM;
    return false;
  }
  return true;
}

bool ClearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// A close may overwrite errno, which still has to tell OpenRunFile's caller why the file was
// refused.
void CloseKeepingErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

}  // namespace

std::string ProgramDirProblem(const std::filesystem::path &dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return "cannot use the directory " + dir.string() + ": " + std::strerror(errno);
  return DirectoryProblem(dir, st);
}

ProgramDirHandle::~ProgramDirHandle() { Close(); }

ProgramDirHandle::ProgramDirHandle(ProgramDirHandle &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ProgramDirHandle &ProgramDirHandle::operator=(ProgramDirHandle &&other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::string ProgramDirHandle::Open(const std::filesystem::path &dir) {
  Close();
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "cannot use the directory " + dir.string() + ": " + std::strerror(errno);
  struct stat st {};
  // Examines the opened descriptor rather than the path, so the directory checked is the one kept.
  std::string problem = ::fstat(fd, &st) != 0 ? std::string(std::strerror(errno)) : DirectoryProblem(dir, st);
  if (!problem.empty()) {
    ::close(fd);
    return problem;
  }
  fd_ = fd;
  return {};
}

void ProgramDirHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int OpenRunFile(int dir_fd, const std::string &name, RunFileMode mode) {
  // O_NOFOLLOW makes a symbolic link at the name fail; O_NONBLOCK keeps the open from waiting on a
  // FIFO and is cleared once the file is accepted.
  const int base = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = -1;
  if (mode == RunFileMode::Write) {
    // Without O_TRUNC, existing content survives until the file has passed its checks;
    // WriteStartFailure truncates afterwards.
    fd = ::openat(dir_fd, name.c_str(), base | O_WRONLY | O_CREAT, 0600);
  } else {
    // Whatever stands at the name goes first; a file planted between the
    // removal and the creation makes the creation fail instead of being used.
    RemoveRunFile(dir_fd, name);
    fd = ::openat(dir_fd, name.c_str(), base | O_CREAT | O_EXCL | (mode == RunFileMode::ReadWrite ? O_RDWR : O_WRONLY),
                  0600);
  }
  if (fd < 0) return -1;
  if (!IsOwnPlainFile(fd) || !ClearNonBlocking(fd)) {
    CloseKeepingErrno(fd);
    return -1;
  }
  return fd;
}

void RemoveRunFile(int dir_fd, const std::string &name) { ::unlinkat(dir_fd, name.c_str(), 0); }

ProgramDirLock::~ProgramDirLock() = default;
ProgramDirLock::ProgramDirLock(ProgramDirLock &&other) noexcept = default;
ProgramDirLock &ProgramDirLock::operator=(ProgramDirLock &&other) noexcept = default;

bool ProgramDirLock::Take(const std::filesystem::path &dir, std::string &why) {
  ProgramDirHandle handle;
  if (std::string problem = handle.Open(dir); !problem.empty()) {
    why = problem;
    return false;
  }
  int locked = 0;
  do {
    // The lock belongs to this newly opened descriptor, so a second Take while the first lock is
    // held is refused even within one process.
    locked = ::flock(handle.Fd(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    why = errno == EWOULDBLOCK ? LockHeldText(dir) : "cannot lock " + dir.string() + ": " + std::strerror(errno);
    return false;
  }
  // Moved only after locking succeeds; on the earlier returns the local handle closes and dir_
  // stays unchanged.
  dir_ = std::move(handle);
  return true;
}

std::string LockHeldText(const std::filesystem::path &dir) {
  return "Another Tarnwell run is using " + dir.string() + " (its profiles and logs); this run did not start";
}

bool WriteStartFailure(const std::filesystem::path &dir, const std::string &reason) {
  ProgramDirHandle handle;
  if (!handle.Open(dir).empty()) return false;
  const int fd = OpenRunFile(handle.Fd(), LogFileName(LogKind::Errors), RunFileMode::Write);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, 0) == 0 && WriteAll(fd, OneLogLine(reason) + "\r\n");
  // Close comes first in the expression so that it runs even after a failed write, and its own
  // error counts too.
  ok = (::close(fd) == 0) && ok;
  return ok;
}

}  // namespace tarnwell
