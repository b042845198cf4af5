// Taking one remote directory's listing from the server: the way into the
// directory, the listing command and the file the listing goes to. The
// run's own connection and the extra listing connections take listings the
// same way; nothing here writes a log (the run's thread does that when it
// reads the listing).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwell {

inline constexpr const char *kListingFileName = "ftpdir.tmp";
// Bound on one directory's listing, far above any real site.
inline constexpr int64_t kMaxListingBytes = 64LL * 1024 * 1024;

// How the directories are entered and listed on this server.
struct ListingWay {
  std::string start;  // the directory the scan began in (PWD)
  // The server's paths are one "/"-separated tree (FEAT lists TVFS) and the
  // start is such a path: a directory is entered by one change of directory
  // to its whole path, and the scan goes back to the start once, at its
  // end. Otherwise by each of its components from the start, and back to the
  // start after each listing.
  bool whole_paths = false;
  bool mlsd = false;      // MLSD rather than LIST
  bool list_all = false;  // "LIST -a" (Unix servers hide dot-files otherwise)
};

// True when `start` can lead the whole paths of the directories below it.
bool StartsWholePaths(const std::string &start);

// The components of a directory entry ("./a/b" gives "a", "b").
std::vector<std::string> PathComponents(const std::string &dir);

// The whole path of directory entry `dir` below `start`.
std::string WholePath(const std::string &start, const std::string &dir);

enum class Listed { Ok, CutShort, Refused, TooLong, Stop };

// What a result code of a change of directory or a listing means for the
// scan: a refusal leaves this directory unlisted, anything else (the
// connection is gone, a time-out) ends the scan.
Listed Classify(int code);

struct ListingOutcome {
  Listed listed = Listed::Ok;
  int code = 0;               // the result of the step that failed
  bool back_refused = false;  // the way back to the start failed (code is its result)
};

// Lists directory `dir` from inside it into the file at `listing_path`, on
// the connection the calling thread uses. A listing has no argument, so
// that no name reaches the server as a pattern or as two arguments.
// `at_start` says whether the connection stands in the start directory and
// is kept up to date. `goes_on` is asked after the listing: false stops
// there (the run was cancelled).
ListingOutcome ListFromInside(const ListingWay &way, const std::string &dir, const std::string &listing_path,
                              bool &at_start, const std::function<bool()> &goes_on);

// Takes the connection back to the start directory where it is not there;
// the result code.
int ReturnToStart(const ListingWay &way, bool &at_start);

// The listing file, made afresh for each listing and read back through the
// handle that made it, so that nobody can put another file in its place
// between the library's write and the read.
class ListingFile {
 public:
  // `dir_fd` and `name` as for OpenRunFile.
  ListingFile(int dir_fd, std::string name);
  ~ListingFile();
  ListingFile(const ListingFile &) = delete;
  ListingFile &operator=(const ListingFile &) = delete;
  bool Made() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // True while the file's name still leads to the file made here.
  bool StillNamed() const;

 private:
  int dir_fd_;
  std::string name_;
  int fd_;
};

}  // namespace tarnwell
