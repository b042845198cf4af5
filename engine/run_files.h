// The files a run keeps in the program's directory (the logs, "ftpp21.log",
// "ftpdir.tmp"), the lock on that directory, and the checks that keep another local user from
// steering them: the directory must be the user's own and closed to others,
// and no file is opened through a symbolic link or as anything but a
// regular file of the user's.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tarnwell {

// Empty when dir may hold the run's files: a directory (a link to one is
// followed) that belongs to the user and that neither its group nor others
// can write to. Otherwise the reason, as a sentence for the user.
std::string ProgramDirProblem(const std::filesystem::path &dir);

// The program directory opened once, so that every run file is reached
// through this handle whatever later happens to the path.
class ProgramDirHandle {
 public:
  ProgramDirHandle() = default;
  ~ProgramDirHandle();
  ProgramDirHandle(ProgramDirHandle &&other) noexcept;
  ProgramDirHandle &operator=(ProgramDirHandle &&other) noexcept;
  ProgramDirHandle(const ProgramDirHandle &) = delete;
  ProgramDirHandle &operator=(const ProgramDirHandle &) = delete;

  // Opens dir and checks it as ProgramDirProblem does; the reason when it
  // cannot be used.
  std::string Open(const std::filesystem::path &dir);
  int Fd() const { return fd_; }  // -1 before Open: names are then full paths
  void Close();

 private:
  int fd_ = -1;
};

// How a run file is opened. Every mode refuses a symbolic link at the name
// and anything that is not a regular file of the user's with one name.
enum class RunFileMode {
  Rewrite,    // removes what is there and creates the file afresh (O_EXCL)
  Write,      // opens the file for writing, creating it when it is missing
  ReadWrite,  // as Rewrite, open for reading and writing
};

// Opens `name` in the directory dir_fd (AT_FDCWD: name is a path) with mode
// 0600 for a new file. -1 with errno set when it cannot (ELOOP for a link,
// EEXIST for a file planted between removal and creation, EPERM for a file
// that is not the user's plain file).
int OpenRunFile(int dir_fd, const std::string &name, RunFileMode mode);

// Removes `name` from dir_fd where it exists; failures are passed over.
void RemoveRunFile(int dir_fd, const std::string &name);

// The lock that keeps two runs from sharing one program directory: a lock
// on the directory itself, so that no lock file can be planted or removed.
// Held from Take until the object goes; released by the system when the
// process ends however it ends.
class ProgramDirLock {
 public:
  ProgramDirLock() = default;
  ~ProgramDirLock();
  ProgramDirLock(ProgramDirLock &&other) noexcept;
  ProgramDirLock &operator=(ProgramDirLock &&other) noexcept;
  ProgramDirLock(const ProgramDirLock &) = delete;
  ProgramDirLock &operator=(const ProgramDirLock &) = delete;

  // Checks dir as ProgramDirProblem does and takes its lock without
  // waiting. False with the reason for the user when another run holds it
  // or the directory cannot be used.
  bool Take(const std::filesystem::path &dir, std::string &why);
  bool Held() const { return dir_.Fd() >= 0; }

 private:
  ProgramDirHandle dir_;
};

// The text a run that cannot start because of the lock reports.
std::string LockHeldText(const std::filesystem::path &dir);

// Replaces "errors.log" in dir with the one line `reason`, for a run that
// could not start: a scheduled job that mails the log on failure must not
// send the previous run's. False when the file cannot be written.
bool WriteStartFailure(const std::filesystem::path &dir, const std::string &reason);

}  // namespace tarnwell
