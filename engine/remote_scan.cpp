// The remote scan: lists every directory of the site on the server from
// inside it, level by level, into "ftpdir.tmp", and reads the listings into
// the remote inventory. Where the server offers MLSD, listings are machine
// readable and their times exact; otherwise LIST is read.
//
// A name from a listing becomes a part of the paths the run sends, so each
// one is checked before it is recorded: no "/" or NUL, not "." or "..", not
// empty, not longer than a file name can be, valid UTF-8 where the server
// said it speaks UTF-8, unique in its directory. An entry that breaks a rule
// is left out, and its directory is doubtful: nothing is deleted there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/listing_reader.h"
#include "engine/action_phase.h"
#include "engine/level_scan.h"
#include "engine/listing_pool.h"
#include "engine/listing_step.h"
#include "engine/remote_keep.h"
#include "engine/run.h"
#include "engine/temporary_upload.h"
#include "engine/text.h"
#include "engine/write_all.h"
#include "ftplib/ftp_binding.h"

namespace tarnwell {
namespace {

// Big enough for any directory a server reports; the reply is never cut.
constexpr int kWorkingDirectorySize = 4096;
constexpr int kFeatureReplySize = 64 * 1024;

// Bounds on what one directory's listing can make the run hold, far above
// any real site: a server cannot make memory or logs grow beyond them.
constexpr std::size_t kMaxListingLines = 1000000;
constexpr std::size_t kMaxLineBytes = 8192;
// A name is one component of a file system path; a path is at most what the
// system's calls take.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxRemotePathBytes = 4096;
// Left-out entries written to the logs per directory; the rest are counted.
constexpr int kMaxLeftOutLines = 10;

// The date on the server's clock (local time + TimeDif): a LIST time of day
// stands for a date within the year before it.
ListingDate TodayOnServerClock(const Run &run) {
  return ServerDate(static_cast<int64_t>(std::time(nullptr)), run.data.RunSettings.TimeDif);
}

std::string SupportAddress(const Run &run) {
  return run.SupportAddress.empty() ? std::string(TARNWELL_SUPPORT_ADDRESS) : run.SupportAddress;
}

// FEAT (RFC 2389): one feature per line, each line beginning with a space.
ServerFeatures AskFeatures() {
  ServerFeatures features;
  std::vector<char> reply(kFeatureReplySize, '\0');
  if (CallFtp(ftplib::Ftp().FtpQuote, "FEAT", reply.data(), kFeatureReplySize) != 211) return features;
  const std::string text(reply.data());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] != ' ') continue;  // the first and last lines carry the code
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const std::size_t word_end = line.find_first_of(" \r", first);
    const std::string word =
        AsciiUpperCase(line.substr(first, word_end == std::string::npos ? std::string::npos : word_end - first));
    if (word == "MLST") features.mlsd = true;
    if (word == "MDTM") features.mdtm = true;
    if (word == "MFMT") features.mfmt = true;
    if (word == "UTF8") features.utf8 = true;
    if (word == "TVFS") features.tvfs = true;
  }
  return features;
}

// Unix servers hide dot-files from a plain LIST (and take "-a" as an option
// of their ls); others may take "-a" for a name.
bool UnixServer() {
  const char *names[] = {"UNIX", ""};
  return CallFtp(ftplib::Ftp().FtpSyst, static_cast<const char *const *>(names)) == 0;
}

// Bytes a log line can show: control characters (NUL, CR, ESC ...) as \xNN.
std::string Shown(const std::string &name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\') {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

// Why a listed name cannot be used as a part of a path; empty when it can.
std::string NameProblem(const std::string &name, bool utf8) {
  if (name.empty()) return "the name is empty";
  if (name.find('/') != std::string::npos) return "a name may not hold \"/\"";
  if (name.find('\0') != std::string::npos) return "a name may not hold a NUL byte";
  if (name == "." || name == "..") return "a name may not be \".\" or \"..\"";
  if (name.size() > kMaxNameBytes) return "the name is longer than 255 bytes";
  if (utf8 && !ValidUtf8(name)) return "the name is not valid UTF-8";
  return std::string();
}

// Marks a directory whose listing cannot be trusted whole; one warning line
// per directory.
void MarkDoubtful(Run &run, int index, const std::string &why) {
  Inventory &remote = run.data.Remote;
  const auto slot = static_cast<std::size_t>(index);
  if (remote.Doubtful[slot]) return;
  remote.Doubtful[slot] = true;
  const std::string warning = "Warning - the listing of remote directory " + Shown(remote.Dirs[slot]) +
                              " cannot be trusted (" + why + "): nothing is deleted in it or below it";
  run.logs.LogRemFiles(warning, true);
  run.logs.LogError(warning, true);
}

void ReportUnreadableListing(Run &run, const std::string &dir) {
  ShowProgress(run, Label::LblSRFProg,
               "Problem reading directory listing:  contact " + SupportAddress(run) + " for more information");
  run.logs.LogRemFiles("{Error: A problem occurred reading remote directory listing \"" + dir + "\"}", true);
  run.logs.LogError("Error: A problem occurred reading remote directory listing \"" + dir + "\"", true);
}

// The logs name only the directory; the trace keeps why its line could not
// be read, for whoever looks into the server's listing style.
void TraceUnreadableLine(const Run &run, const std::string &line, const std::string &why) {
  if (run.TraceFd < 0) return;
  WriteAll(run.TraceFd, "Listing line not read (" + why + "): " + line.substr(0, 200) + "\n");
}

// Reads the lines of one directory's listing into the remote inventory.
class ListingReader {
 public:
  ListingReader(Run &run, int index, ListingForm form, const ListingDate &today)
      : run_(run),
        index_(index),
        form_(form),
        today_(today),
        dir_(run.data.Remote.Dirs[static_cast<std::size_t>(index)]) {}

  // False when the listing cannot be read (the error is logged).
  bool Take(const std::string &line, bool overlong) {
    // A short first line of a long listing is its "total" line.
    const bool first = lines_++ == 0;
    if (first && form_ == ListingForm::Long && line.size() <= 15) return true;
    if (overlong) {
      LeftOut(line.substr(0, 80) + "...", "the line is longer than 8192 bytes");
      return true;
    }
    const ListingEntry entry =
        form_ == ListingForm::Machine ? ParseMachineListingLine(line) : ParseListingLine(line, today_);
    if (entry.kind == ListingEntryKind::Ignored) return true;
    if (entry.kind == ListingEntryKind::Failure) {
      TraceUnreadableLine(run_, line, entry.failure);
      ReportUnreadableListing(run_, dir_);
      return false;
    }
    const std::string problem = NameProblem(entry.name, run_.Server.utf8);
    if (!problem.empty()) {
      LeftOut(entry.name, problem);
      return true;
    }
    if (dir_.size() + 1 + entry.name.size() > kMaxRemotePathBytes) {
      LeftOut(entry.name, "the path is longer than 4096 bytes");
      return true;
    }
    // Only entries that are kept in the inventory are remembered: a server
    // cannot make these sets grow beyond the inventory's limits.
    const Inventory &remote = run_.data.Remote;
    const bool kept = entry.kind == ListingEntryKind::Directory
                          ? run_.data.RunSettings.SubDirs && remote.DirCount < kMaxDirs
                          : remote.FileCount < kMaxFileRecords;
    if (kept && !names_.insert(entry.name).second) {
      LeftOut(entry.name, "the name is listed twice");
      return true;
    }
    if (kept && !entry.unique.empty()) {
      auto &names = uniques_[entry.unique];
      names.push_back(entry.name);
      if (names.size() == 2) shared_.insert(names.front());
      if (names.size() >= 2) shared_.insert(entry.name);
    }
    if (!Record(entry)) {
      ReportUnreadableListing(run_, dir_);
      return false;
    }
    return true;
  }

  void Finish() {
    if (form_ == ListingForm::Machine) SortAndKeepLinks();
    if (left_out_ > kMaxLeftOutLines) {
      const std::string line = "Warning - " + std::to_string(left_out_ - kMaxLeftOutLines) +
                               " more remote entries in " + Shown(dir_) + " left out";
      run_.logs.LogRemFiles(line, true);
      run_.logs.LogError(line, true);
    }
  }

 private:
  void LeftOut(const std::string &name, const std::string &why) {
    if (++left_out_ <= kMaxLeftOutLines) {
      const std::string line = "Warning - remote entry \"" + Shown(name) + "\" in " + Shown(dir_) + " left out: " + why;
      run_.logs.LogRemFiles(line, true);
      run_.logs.LogError(line, true);
    }
    MarkDoubtful(run_, index_, "an entry was left out");
  }

  // Records one usable entry. False when the byte total would overflow.
  bool Record(const ListingEntry &entry) {
    Inventory &remote = run_.data.Remote;
    RunLogs &logs = run_.logs;
    if (entry.kind == ListingEntryKind::Directory) {
      if (!run_.data.RunSettings.SubDirs) return true;
      if (remote.DirCount < kMaxDirs) {
        remote.Dirs[static_cast<std::size_t>(remote.DirCount)] = dir_ + "/" + entry.name;
        run_.data.DirFlags[static_cast<std::size_t>(remote.DirCount)] = true;
        ++remote.DirCount;
      }
      return true;
    }

    int64_t bytes = 0;
    if (__builtin_add_overflow(remote.Bytes, entry.size, &bytes)) return false;
    remote.Bytes = bytes;
    // Past the record limit files are counted in bytes only: neither kept
    // nor logged one by one, so a server cannot make the logs grow.
    if (remote.FileCount >= kMaxFileRecords) return true;
    if (static_cast<int>(remote.Files.size()) <= remote.FileCount) remote.Files.emplace_back();
    TFileInformation &record = remote.Files[static_cast<std::size_t>(remote.FileCount)];
    record = TFileInformation{};
    record.ShortName = entry.name;
    record.LongName = entry.name;
    record.DirIndex = index_;
    record.Size = entry.size;
    record.TimeKey = entry.time_key;
    // A file that an interrupted upload left under its temporary name is
    // ours: this run deletes it.
    record.LeftoverUpload = IsTemporaryUploadName(entry.name);
    if (entry.exact) {
      record.ModTime = CalendarSeconds(entry.year, entry.month, entry.day, entry.hour, entry.minute, entry.second);
      record.ExactTime = true;
    } else if (entry.month != 0) {
      record.WallTime = CalendarSeconds(entry.year, entry.month, entry.day, entry.hour, entry.minute, 0);
      record.TimeSpan = entry.day_only ? 86400 : 60;
    }
    logs.LogRemFiles("Found file: " + record.ShortName + "   [" + std::to_string(record.Size) + " bytes long" +
                         ", timestamp=" + std::to_string(entry.hour) + ":" + std::to_string(entry.minute) + " on " +
                         std::to_string(entry.day) + "/" + std::to_string(entry.month) + " " + entry.year_text + "]",
                     false);
    CountRecordedFile(remote, logs, &RunLogs::LogRemFiles);
    if (remote.FileCount % 20 == 0) {
      run_.view->ProcessMessages();
      if (run_.DisconnectDone) return true;
    }
    ShowProgress(run_, Label::LblSRFProg, FilesFoundText(remote, index_ + 1) + " so far");
    return true;
  }

  // MLSD sends entries in the order of the server's directory: they are put
  // in byte order, as LIST gives them, so that every run does its work in
  // the same order. Entries that share their "unique" fact are one file
  // under two names: a server that follows links in MLSD lists a link as
  // what it points at. Both are kept from deletion.
  void SortAndKeepLinks() {
    Inventory &remote = run_.data.Remote;
    const auto first_file = static_cast<std::ptrdiff_t>(remote.FirstFile[static_cast<std::size_t>(index_)]);
    const auto files_end = static_cast<std::ptrdiff_t>(remote.FileCount);
    if (first_file >= 0 && first_file < files_end) {
      std::sort(remote.Files.begin() + first_file, remote.Files.begin() + files_end,
                [](const TFileInformation &a, const TFileInformation &b) { return a.LongName < b.LongName; });
    }
    for (auto k = first_file; k >= 0 && k < files_end; ++k) {
      TFileInformation &file = remote.Files[static_cast<std::size_t>(k)];
      if (shared_.count(file.LongName) != 0) file.Kept = true;
    }
    const auto dirs_begin = remote.Dirs.begin() + first_dir_;
    const auto dirs_end = remote.Dirs.begin() + remote.DirCount;
    if (first_dir_ < remote.DirCount) std::sort(dirs_begin, dirs_end);
    for (int j = first_dir_; j < remote.DirCount; ++j) {
      const std::string &path = remote.Dirs[static_cast<std::size_t>(j)];
      if (shared_.count(path.substr(dir_.size() + 1)) != 0) remote.Kept[static_cast<std::size_t>(j)] = true;
    }
  }

  Run &run_;
  const int index_;
  const int first_dir_ = run_.data.Remote.DirCount;
  const ListingForm form_;
  const ListingDate today_;
  const std::string dir_;
  std::size_t lines_ = 0;
  int left_out_ = 0;
  std::unordered_set<std::string> names_;
  std::unordered_map<std::string, std::vector<std::string>> uniques_;
  std::unordered_set<std::string> shared_;
};

enum class ListingRead { Ok, Failed, Unreadable, TooManyLines };

// Streams the listing file line by line (LF ends; a CR before it is
// dropped), holding at most kMaxLineBytes of a line.
ListingRead ReadListingFile(const ListingFile &file, ListingReader &reader, const Run &run) {
  if (!file.StillNamed()) return ListingRead::Unreadable;
  std::string line;
  bool overlong = false;
  std::size_t count = 0;
  auto deliver = [&]() {
    if (!overlong && !line.empty() && line.back() == '\r') line.pop_back();
    const bool ok = reader.Take(line, overlong);
    line.clear();
    overlong = false;
    return ok;
  };
  std::vector<char> buffer(64 * 1024);
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(file.Fd(), buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ListingRead::Unreadable;
    if (got == 0) break;
    offset += got;
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[static_cast<std::size_t>(i)];
      if (c == '\n') {
        if (++count > kMaxListingLines) return ListingRead::TooManyLines;
        if (!deliver()) return ListingRead::Failed;
        if (run.DisconnectDone) return ListingRead::Failed;
        continue;
      }
      if (line.size() >= kMaxLineBytes) {
        overlong = true;
        continue;
      }
      line += c;
    }
  }
  if (!line.empty() || overlong) {
    if (++count > kMaxListingLines) return ListingRead::TooManyLines;
    if (!deliver()) return ListingRead::Failed;
  }
  return ListingRead::Ok;
}

// What the taking of directory `index`'s listing gave, logged, and the
// listing read into the inventory. False when the scan must stop.
bool ReadTakenListing(Run &run, int index, const ListingFile &listing, const ListingOutcome &outcome) {
  const std::string dir = run.data.Remote.Dirs[static_cast<std::size_t>(index)];
  if (!listing.Made()) {
    ReportUnreadableListing(run, dir);
    return false;
  }
  const std::string text = ftplib::FtpResultText(outcome.code);
  if (outcome.back_refused) {
    // The run must never act in a directory other than the one it means.
    run.logs.LogError("Error changing back to remote directory " + Shown(run.RemoteStartDirectory) + " after listing " +
                          Shown(dir) + ", Error was " + text,
                      true);
  }
  switch (outcome.listed) {
    case Listed::Ok: break;
    case Listed::CutShort:
      // What came is read; what the server left out is not known.
      MarkDoubtful(run, index, "the server says its listing was cut short");
      break;
    case Listed::Stop:
      ShowProgress(run, Label::LblSRFProg, text);
      // The run stops here without publishing anything: an unattended run
      // must not end as if all had gone well.
      run.logs.LogError("Error listing remote directory " + Shown(dir) + ", Error was " + text, true);
      return false;
    case Listed::Refused:
      run.logs.LogError("Error listing remote directory " + Shown(dir) + ", Error was " + text, true);
      MarkDoubtful(run, index, "it could not be listed");
      return true;
    case Listed::TooLong: MarkDoubtful(run, index, "its listing is longer than 64 MiB"); return true;
  }

  ListingReader reader(run, index, run.Server.mlsd ? ListingForm::Machine : ListingForm::Long, TodayOnServerClock(run));
  const ListingRead read = ReadListingFile(listing, reader, run);
  reader.Finish();
  switch (read) {
    case ListingRead::Ok: return true;
    case ListingRead::Failed: return false;
    case ListingRead::TooManyLines: MarkDoubtful(run, index, "its listing has more than 1000000 lines"); return true;
    case ListingRead::Unreadable:
      // Listed, but the listing cannot be read back: the picture of this
      // directory is unknown, so the scan must not succeed.
      ReportUnreadableListing(run, dir);
      return false;
  }
  return false;
}

// How this run's directories are entered and listed (after FEAT, SYST and
// PWD).
ListingWay WayOfListing(const Run &run) {
  ListingWay way;
  way.start = run.RemoteStartDirectory;
  way.whole_paths = run.Server.tvfs && StartsWholePaths(way.start);
  way.mlsd = run.Server.mlsd;
  way.list_all = run.ServerListAll;
  return way;
}

// The walk's listings: over the run's own connection on the run's thread;
// with Connections above 1, once the root has shown directories below it,
// over several connections at once (ListingPool). Either way the listings
// are read here, in the walk's order.
class RemoteWalk {
 public:
  explicit RemoteWalk(Run &run) : run_(run), way_(WayOfListing(run)) {}

  // Lists and reads directory `index`; false when the scan must stop.
  bool Scan(int index) {
    const std::string dir = run_.data.Remote.Dirs[static_cast<std::size_t>(index)];
    run_.logs.LogRemFiles("Scanning directory: " + dir, true);
    if (!pool_ && WantsSeveralConnections(index)) StartPool();
    if (pool_) return ScanFetched(index, dir);
    const ListingFile listing(ProgramDirFd(run_), RunFileName(run_, kListingFileName));
    if (!listing.Made()) return ReadTakenListing(run_, index, listing, {});
    const std::string listing_path = (run_.ProgramDir / kListingFileName).string();
    const ListingOutcome outcome = ListFromInside(way_, dir, listing_path, at_start_, [this] {
      run_.view->ProcessMessages();
      return !run_.DisconnectDone;
    });
    if (!RunGoesOn(run_)) return false;
    if (!at_start_) last_entered_ = dir;
    return ReadTakenListing(run_, index, listing, outcome);
  }

  // Back to the start directory after the last listing, where the
  // connection is not there; false (logged) when that is refused: every
  // later phase works from the start directory.
  bool ReturnHome() {
    EndPool();
    if (run_.DisconnectDone) return false;
    const int code = ReturnToStart(way_, at_start_);
    if (!RunGoesOn(run_)) return false;
    if (code == 0) return true;
    const std::string text = ftplib::FtpResultText(code);
    ShowProgress(run_, Label::LblSRFProg, text);
    run_.logs.LogError("Error changing back to remote directory " + Shown(way_.start) + " after listing " +
                           Shown(last_entered_) + ", Error was " + text,
                       true);
    return false;
  }

  // The walk ended early: the other connections finish what they do.
  ~RemoteWalk() { EndPool(); }
  RemoteWalk(const RemoteWalk &) = delete;
  RemoteWalk &operator=(const RemoteWalk &) = delete;

 private:
  // More connections pay where several directories wait for each of them
  // (a login costs about what a few listings cost): counted among those the
  // scan has found and those of the local tree, which the server's mostly
  // mirrors. The root is always listed over the run's own connection.
  bool WantsSeveralConnections(int index) const {
    const int connections = run_.data.RunSettings.Connections;
    if (index == 0 || connections < 2 || run_.UploadLoginPass.empty() || !ListingPool::Available()) return false;
    const int waiting = std::max(run_.data.Remote.DirCount, run_.data.Local.DirCount) - index;
    return waiting >= kDirectoriesPerConnection * connections;
  }
  static constexpr int kDirectoriesPerConnection = 4;

  void StartPool() {
    pool_ = std::make_unique<ListingPool>(run_, way_, at_start_);
    pool_->Start(run_.data.RunSettings.Connections - 1);
  }

  bool ScanFetched(int index, const std::string &dir) {
    const std::optional<FetchedListing> fetched = pool_->Fetch(index);
    if (!fetched) return false;  // cancelled
    if (fetched->file == nullptr) {
      // No connection is left to list it.
      const std::string text = ftplib::FtpResultText(fetched->outcome.code);
      ShowProgress(run_, Label::LblSRFProg, text);
      run_.logs.LogError("Error listing remote directory " + Shown(dir) + ", Error was " + text, true);
      return false;
    }
    last_entered_ = dir;
    const bool ok = ReadTakenListing(run_, index, *fetched->file, fetched->outcome);
    pool_->Release(index);
    return ok;
  }

  // The other connections end; the run's own one is the run's thread's
  // again. One line when the server refused some of them.
  void EndPool() {
    if (!pool_) return;
    at_start_ = pool_->Finish();
    if (!run_.DisconnectDone && pool_->Refused() > 0) {
      const std::string line = "Listed over " + std::to_string(pool_->Used()) + " of " +
                               std::to_string(pool_->Asked()) + " connections: the server refused the other " +
                               std::to_string(pool_->Refused()) + " (" + pool_->RefusalText() + ")";
      run_.logs.LogRemFiles(line, true);
      run_.logs.LogSession(line, true);
    }
    pool_.reset();
  }

  Run &run_;
  const ListingWay way_;
  bool at_start_ = true;  // PWD gave the start: the connection is there
  std::string last_entered_;
  std::unique_ptr<ListingPool> pool_;
};

}  // namespace

bool ReadListing(Run &run, int index, const std::vector<std::string> &lines, const ListingDate &today,
                 ListingForm form) {
  ListingReader reader(run, index, form, today);
  for (const std::string &line : lines) {
    if (line.size() > kMaxLineBytes) {
      if (!reader.Take(line.substr(0, kMaxLineBytes), true)) return false;
      continue;
    }
    if (!reader.Take(line, false)) return false;
    if (run.DisconnectDone) return false;
  }
  reader.Finish();
  return true;
}

bool ScanRemoteFiles(Run &run) {
  RunLogs &logs = run.logs;
  LogSectionTitle(run, "Scan Remote Files:");
  logs.LogSession("{See Remfiles.Lst for details}", true);

  Inventory &remote = run.data.Remote;
  remote.Create(/*with_long_dirs=*/false);
  remote.Dirs[0] = ".";
  run.data.DirFlags[0] = true;
  remote.DirCount = 1;
  MarkPhaseActive(run, Label::LblSRF, Label::LblSRFProg);

  // Every directory is listed from inside and the scan comes back here.
  run.Server = AskFeatures();
  if (run.DisconnectDone) return false;
  if (!run.Server.mlsd) run.ServerListAll = UnixServer();
  std::vector<char> start(kWorkingDirectorySize, '\0');
  const int pwd = CallFtp(ftplib::Ftp().FtpPWD, start.data(), kWorkingDirectorySize);
  if (!RunGoesOn(run)) return false;
  bool ok = pwd == 0 && start[0] != '\0';
  if (!ok) {
    const std::string text = ftplib::FtpResultText(pwd);
    ShowProgress(run, Label::LblSRFProg, text);
    logs.LogError("Error reading the name of the remote directory, Error was " + text, true);
  }
  start.back() = '\0';
  run.RemoteStartDirectory = start.data();

  // A failure ends the walk: no further directory is listed.
  if (ok) {
    RemoteWalk walk(run);
    const bool finished = VisitLevelByLevel(remote, run.data.DirFlags, [&](int i) {
      const std::string &dir = remote.Dirs[static_cast<std::size_t>(i)];
      if (KeptWholeWithoutListing(run.data, dir)) {
        // Nothing in it is ever acted on: it is not entered.
        logs.LogRemFiles("Not listed, kept as it is: " + dir, false);
      } else {
        ok = walk.Scan(i);
      }
      if (run.DisconnectDone) return DirectoryVisit::Cancelled;
      return ok ? DirectoryVisit::Next : DirectoryVisit::LastOne;
    });
    if (!finished) return false;
    if (ok) ok = walk.ReturnHome();
    if (run.DisconnectDone) return false;
  }
  // Marks of directories that were never listed are cleared: they mean
  // nothing to the planner.
  for (std::size_t i = 0; i < run.data.DirFlags.size(); ++i) run.data.DirFlags[i] = false;

  if (ok) {
    const std::string summary = FilesFoundText(remote, remote.DirCount);
    ShowProgress(run, Label::LblSRFProg, summary);
    logs.LogRemFiles("{" + summary + "}", true);
    logs.LogSession("{" + summary + "}", true);
  }
  MarkPhaseEnded(run, Label::LblSRF, Label::LblSRFProg);
  return ok;
}

}  // namespace tarnwell
