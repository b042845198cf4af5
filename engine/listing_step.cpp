#include "engine/listing_step.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "engine/action_phase.h"
#include "engine/run_files.h"
#include "ftplib/ftp_binding.h"

namespace tarnwell {
namespace {

// A whole path longer than this goes by its components instead: some
// servers take command lines of a few hundred bytes only, and a component
// is at most a file name's 255.
constexpr std::size_t kMaxWholePathBytes = 400;

}  // namespace

bool StartsWholePaths(const std::string &start) { return !start.empty() && start.front() == '/'; }

std::vector<std::string> PathComponents(const std::string &dir) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = dir.find('/', start);
    parts.push_back(dir.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (!parts.empty() && parts.front() == ".") parts.erase(parts.begin());
  return parts;
}

std::string WholePath(const std::string &start, const std::string &dir) {
  std::string path = start;
  for (const std::string &part : PathComponents(dir)) {
    if (path.empty() || path.back() != '/') path += '/';
    path += part;
  }
  return path;
}

Listed Classify(int code) {
  if (code == 0) return Listed::Ok;
  if (code == FTP4W_ERR_FILE_ACTION || code == FTP4W_ERR_REMOTE_FILE || code == FTP4W_ERR_TRANSFER_REFUSED)
    return Listed::Refused;
  if (code == FTP4W_ERR_LISTING_TOO_LONG) return Listed::TooLong;
  if (code == FTP4W_ERR_LISTING_CUT_SHORT) return Listed::CutShort;
  return Listed::Stop;
}

int ReturnToStart(const ListingWay &way, bool &at_start) {
  if (at_start) return 0;
  const int code = CallFtp(ftplib::Ftp().FtpCWD, way.start.c_str());
  if (code == 0) at_start = true;
  return code;
}

ListingOutcome ListFromInside(const ListingWay &way, const std::string &dir, const std::string &listing_path,
                              bool &at_start, const std::function<bool()> &goes_on) {
  auto &ftp = ftplib::Ftp();
  ListingOutcome outcome;
  const std::vector<std::string> parts = PathComponents(dir);
  const std::string whole = WholePath(way.start, dir);
  const bool by_whole_path = way.whole_paths && !parts.empty() && whole.size() <= kMaxWholePathBytes;
  int code = 0;
  if (by_whole_path) {
    // One step: either the connection is in the directory or it stays
    // where it was. The listing comes next, so its data port is asked for
    // in the same round trip where the library can.
    code = ftp.FtpCWDBeforeListing != nullptr ? CallFtp(ftp.FtpCWDBeforeListing, whole.c_str())
                                              : CallFtp(ftp.FtpCWD, whole.c_str());
    if (code == 0) at_start = false;
  } else {
    // The components lead from the start directory. A connection that is
    // not there (an extra one before its first listing, or after a whole
    // path) goes there first; the run must never list one directory for
    // another.
    code = ReturnToStart(way, at_start);
    if (code != 0) {
      outcome.listed = Listed::Stop;
      outcome.code = code;
      outcome.back_refused = true;
      return outcome;
    }
    for (const std::string &part : parts) {
      code = CallFtp(ftp.FtpCWD, part.c_str());
      if (code != 0) break;
      at_start = false;
    }
  }
  if (code == 0) {
    if (way.mlsd) code = CallFtp(ftp.FtpListToFile, "MLSD", "", listing_path.c_str(), kMaxListingBytes);
    else code = CallFtp(ftp.FtpListToFile, "LIST", way.list_all ? "-a" : "", listing_path.c_str(), kMaxListingBytes);
  }
  outcome.listed = Classify(code);
  outcome.code = code;
  if (!goes_on()) {
    outcome.listed = Listed::Stop;
    return outcome;
  }
  if (outcome.listed == Listed::Stop || way.whole_paths) return outcome;
  // Component by component: back to the start at once, so that the next
  // directory's components lead from there.
  const int back = ReturnToStart(way, at_start);
  if (back != 0) {
    outcome.listed = Listed::Stop;
    outcome.code = back;
    outcome.back_refused = true;
  }
  return outcome;
}

ListingFile::ListingFile(int dir_fd, std::string name)
    : dir_fd_(dir_fd), name_(std::move(name)), fd_(OpenRunFile(dir_fd_, name_, RunFileMode::ReadWrite)) {}

ListingFile::~ListingFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ListingFile::StillNamed() const {
  struct stat made {
  }, named{};
  return fd_ >= 0 && ::fstat(fd_, &made) == 0 && ::fstatat(dir_fd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         made.st_dev == named.st_dev && made.st_ino == named.st_ino;
}

}  // namespace tarnwell
