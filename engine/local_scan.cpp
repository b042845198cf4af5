// The local scan: walks the site directory level by level into the local
// inventory and lists what it finds in "locfiles.lst".
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "engine/exclude_list.h"
#include "engine/level_scan.h"
#include "engine/temporary_upload.h"
#include "engine/listing_parser.h"
#include "engine/long_names.h"
#include "engine/run.h"
#include "engine/text.h"

namespace tarnwell {
namespace {

std::string JoinPath(const std::string &directory, const std::string &name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// Names are stored whole: a file system's name has at most the 255 bytes a
// record keeps, and what would not fit on the server is left out before it
// is recorded (LeaveOutWhatCannotBePublished). The cut never splits a
// UTF-8 sequence.
std::string CutName(std::string name) { return CutUtf8(std::move(name), kMaxNameLength); }

struct DirectoryListing {
  std::vector<std::string> files;
  std::vector<std::string> directories;
  // Entries whose type cannot be read for a reason other than their absence
  // (no search permission): the scan did not see them.
  std::vector<std::string> unreadable;
  // Links whose target cannot be reached (nowhere, a loop of links, no
  // permission on the way), with the reason: a part of the tree unseen.
  std::vector<std::pair<std::string, std::string>> unfollowable;
  // What the exclusion list left out, by relative path ("/" after a
  // directory), for the file list log.
  std::vector<std::string> excluded;
  // Files named like the temporary file of an upload: the next run would
  // take the server's copy for an interrupted upload and delete it.
  std::vector<std::string> reserved;
};

// A registered directory's path relative to the site's root ("" for the
// root itself): every registered path begins with the root.
std::string RelativeLocalDirectory(const std::string &path, const std::string &root) {
  std::string rest = path.size() > root.size() ? path.substr(root.size()) : std::string();
  if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  return rest;
}

// The path of an entry relative to the site's root, "/" between components.
std::string RelativeEntryPath(const std::string &directory, const std::string &name) {
  return directory.empty() ? name : directory + "/" + name;
}

// Enters a directory and lists its ordinary files and sub-directories.
// Names that begin with "." are entries like any other; what the profile's
// exclusion list names is left out, and so are system entries (neither file
// nor directory). A link counts as what it points to: a file, or a
// directory that is entered like any other (the loop guard is at
// registration). False when the directory cannot be read.
bool ListDirectory(const std::filesystem::path &directory, const std::string &relative, const ExcludeList &exclude,
                   DirectoryListing &listing) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::string name = it->path().filename().string();
    if (name.empty() || name == "." || name == "..") continue;
    const std::string entry_path = RelativeEntryPath(relative, name);
    auto excluded_either_way = [&] {
      return exclude.Matches(entry_path, name, false) || exclude.Matches(entry_path, name, true);
    };
    bool is_directory = false;
    bool is_file = false;
    std::error_code link_error;
    if (it->is_symlink(link_error) && !link_error) {
      struct stat target {};
      if (::stat(it->path().c_str(), &target) != 0) {
        const int error = errno;
        // What the exclusion list names is never looked at, whatever it is.
        if (excluded_either_way()) {
          listing.excluded.push_back(entry_path);
          continue;
        }
        struct stat self {};
        if (::lstat(it->path().c_str(), &self) != 0) continue;  // gone since the listing
        listing.unfollowable.emplace_back(std::move(name), std::strerror(error));
        continue;
      }
      is_directory = S_ISDIR(target.st_mode);
      is_file = S_ISREG(target.st_mode);
    } else {
      // The type comes with the directory listing where the file system
      // gives it: no look at the entry itself.
      std::error_code type_error;
      is_directory = it->is_directory(type_error);
      if (!type_error && !is_directory) is_file = it->is_regular_file(type_error);
      if (type_error) {
        if (excluded_either_way()) {
          listing.excluded.push_back(entry_path);
          continue;
        }
        // An entry gone since the listing is no file.
        if (type_error != std::errc::no_such_file_or_directory && type_error != std::errc::not_a_directory)
          listing.unreadable.push_back(std::move(name));
        continue;
      }
    }
    if (exclude.Matches(entry_path, name, is_directory)) {
      listing.excluded.push_back(is_directory ? entry_path + "/" : entry_path);
      continue;
    }
    if (is_file && IsTemporaryUploadName(name)) {
      listing.reserved.push_back(entry_path);
      continue;
    }
    if (is_directory) {
      listing.directories.push_back(std::move(name));
    } else if (is_file) {
      listing.files.push_back(std::move(name));
    }
  }
  if (ec) return false;
  std::sort(listing.files.begin(), listing.files.end(), ListingLess);
  std::sort(listing.excluded.begin(), listing.excluded.end(), ListingLess);
  std::sort(listing.directories.begin(), listing.directories.end(), ListingLess);
  return true;
}

// What a directory is on disk; not known when it cannot be looked at.
DiskIdentity IdentityOf(const std::string &path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return DiskIdentity{true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// The name with the Rename suffix: "l" after ".htm", "L" after ".HTM".
std::string Renamed(const std::string &name) {
  if (name.size() < 4) return name;
  const std::string tail = name.substr(name.size() - 4);
  if (tail == ".htm") return name + "l";
  if (tail == ".HTM") return name + "L";
  return name;
}

void AppendRenameSuffix(std::string &name) { name = CutName(Renamed(name)); }

// The name an entry gets on the server: the Rename suffix on files, then
// the letter case the profile gives remote names (as the planner and the
// action phases fold them).
std::string ServerName(std::string name, bool is_file, const ProfileRecord &settings) {
  if (is_file && settings.Rename) name = Renamed(name);
  if (settings.Upper) return AsciiUpperCase(std::move(name));
  return settings.UseLongFN ? name : AsciiLowerCase(std::move(name));
}

// "a", "a and b", "a, b and c".
std::string QuotedList(const std::vector<std::string> &names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += "\"" + names[i] + "\"";
  }
  return text;
}

// Leaves out of the listing of directory `index` what the server cannot be
// given: a name with a line break (it would end the command that carries
// it), a name longer than the server can hold, and names that
// would reach the server as one name (letter case folded, the Rename
// suffix) -- neither of those is sent, since one would silently overwrite
// the other; their path on the server is held back so that nothing there is
// deleted either. Each is reported; the scan goes on.
void LeaveOutWhatCannotBePublished(Run &run, int index, const std::string &relative, DirectoryListing &listing) {
  const ProfileRecord &settings = run.data.RunSettings;
  Inventory &local = run.data.Local;
  const std::string disk_path = local.DiskDirs[static_cast<std::size_t>(index)].string();
  const std::string server_dir = ServerName(relative, false, settings);

  struct Candidate {
    std::string name;
    bool is_file;
    std::string server_path;
  };
  std::vector<Candidate> candidates;
  auto consider = [&](const std::string &name, bool is_file) {
    const std::string server_name = ServerName(name, is_file, settings);
    const std::string server_path = server_dir.empty() ? server_name : server_dir + "/" + server_name;
    std::string reason;
    if (name.find_first_of("\r\n") != std::string::npos) {
      reason = "its name holds a line break";
    } else if (server_name.size() > kMaxNameLength) {
      reason = "its name on the server would be longer than " + std::to_string(kMaxNameLength) + " bytes";
    }
    if (!reason.empty()) {
      run.logs.LogError("Warning - \"" + JoinPath(disk_path, name) + "\" cannot be published (" + reason +
                            ") - skipped",
                        false);
      return;
    }
    candidates.push_back({name, is_file, server_path});
  };
  for (const std::string &name : listing.files) consider(name, true);
  if (settings.SubDirs)
    for (const std::string &name : listing.directories) consider(name, false);

  std::map<std::string, std::vector<const Candidate *>> by_server_path;
  for (const Candidate &c : candidates) by_server_path[c.server_path].push_back(&c);
  std::set<std::string> colliding;
  for (const auto &[server_path, group] : by_server_path) {
    if (group.size() < 2) continue;
    std::vector<std::string> names;
    for (const Candidate *c : group) {
      names.push_back(c->name);
      colliding.insert(c->name);
    }
    std::sort(names.begin(), names.end(), ListingLess);
    const std::string shown_dir = relative.empty() ? std::string("the site's root") : "\"" + relative + "\"";
    run.logs.LogError("Error: " + QuotedList(names) + " in " + shown_dir + " would all be \"" + server_path +
                          "\" on the server - none of them is uploaded until they are renamed",
                      false);
    local.HeldBack.push_back(server_path);
  }

  DirectoryListing kept;
  for (const Candidate &c : candidates) {
    if (colliding.count(c.name) != 0) continue;
    (c.is_file ? kept.files : kept.directories).push_back(c.name);
  }
  listing.files = std::move(kept.files);
  listing.directories = std::move(kept.directories);
}

// Registers the sub-directories of directory `index`. The count stops at
// 2000: a registration beyond it only overwrites slot 2000, which no pass
// scans. A sub-directory that is the directory itself or one above it (a
// link back up the tree, a mount of a parent) would never end: it is left
// out, and the scan counts as incomplete.
void RegisterSubDirectories(Run &run, int index, const std::vector<std::string> &names) {
  Inventory &local = run.data.Local;
  for (const std::string &name : names) {
    const std::string disk_path = JoinPath(local.DiskDirs[index].string(), name);
    const DiskIdentity identity = IdentityOf(disk_path);
    bool loop = false;
    for (int up = index; up >= 0 && identity.known && !loop; up = local.ParentDirs[static_cast<std::size_t>(up)])
      loop = local.DiskIdentities[static_cast<std::size_t>(up)] == identity;
    if (loop) {
      std::error_code ignored;
      const bool link = std::filesystem::is_symlink(disk_path, ignored);
      run.logs.LogError(std::string("Error: unable to follow ") + (link ? "link" : "directory") + " \"" + disk_path +
                            "\" (it leads back to a directory above it) - skipped",
                        false);
      run.data.LocalCoverage.unfollowable_link = true;
      continue;
    }
    const int slot = local.DirCount;
    local.Dirs[slot] = JoinPath(local.Dirs[index], name);
    local.DiskDirs[slot] = disk_path;
    local.ParentDirs[slot] = index;
    local.DiskIdentities[slot] = identity;
    run.data.DirFlags[slot] = true;
    if (local.DirCount < kMaxDirs) {
      ++local.DirCount;
    } else {
      run.data.LocalCoverage.directory_limit = true;
    }
  }
}

// Records one file of local directory `index` in the local inventory and
// "locfiles.lst". False when it cannot be read now: it is logged and left
// out.
bool RecordLocalFile(Run &run, int index, const std::string &name, int64_t start_second) {
  Inventory &local = run.data.Local;
  const ProfileRecord &settings = run.data.RunSettings;
  RunLogs &logs = run.logs;
  const std::string disk_path = local.DiskDirs[index].string();
  const std::string full = JoinPath(disk_path, name);
  struct stat info {};
  std::tm when{};
  int read_error = 0;
  if (::stat(full.c_str(), &info) != 0) read_error = errno;
  else if (localtime_r(&info.st_mtime, &when) == nullptr) read_error = EOVERFLOW;
  if (read_error != 0) {
    // The file was listed but cannot be read now (most often it has just
    // been removed). It is not recorded: no record without a date and size.
    if (read_error != ENOENT && read_error != ENOTDIR) run.data.LocalCoverage.unreadable_file = true;
    logs.LogError("Error: unable to read the date and size of file \"" + full + "\" - skipped", false);
    return false;
  }

  // The record at index FileCount is the one being filled; past the
  // record limit that same record is filled again and not counted.
  if (static_cast<int>(local.Files.size()) <= local.FileCount) local.Files.emplace_back();
  TFileInformation &record = local.Files[static_cast<std::size_t>(local.FileCount)];
  record = TFileInformation{};
  record.ShortName = CutName(name);
  record.LongName = CutName(settings.UseLongFN ? GetLongName(name, info.st_mode) : name);
  record.DiskName = name;

  if (static_cast<long long>(info.st_mtime) > static_cast<long long>(start_second)) {
    const std::string warning =
        "Warning - file " + name + " has a time-stamp later than now, Tarnwell may not function correctly";
    logs.LogLocFiles(warning, true);
    logs.LogSession(warning, true);
    logs.LogError(warning, false);
  }

  const int year = when.tm_year + 1900;
  const int month = when.tm_mon + 1;
  const int32_t minutes = when.tm_hour * 60 + when.tm_min + 1 + settings.TimeDif;
  record.TimeKey = MakeTimeKey(year, month, when.tm_mday, minutes);
  // To the second, for the comparisons the minute cannot decide.
  record.ModTime = static_cast<int64_t>(info.st_mtime);
  record.WallTime = CalendarSeconds(year, month, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  record.Size = static_cast<int64_t>(info.st_size);
  local.Bytes += record.Size;
  record.DirIndex = index;

  if (settings.Rename) {
    AppendRenameSuffix(record.ShortName);
    AppendRenameSuffix(record.LongName);
  }

  logs.LogLocFiles("Found file: " + record.LongName + " (" + AsciiLowerCase(name) + ")" + "   [" +
                       std::to_string(record.Size) + " bytes," + " timestamp=" + std::to_string(when.tm_hour) + ":" +
                       std::to_string(when.tm_min) + " on " + std::to_string(when.tm_mday) + "/" +
                       std::to_string(month) + "/" + std::to_string(year) + "]",
                   false);

  CountRecordedFile(local, logs, &RunLogs::LogLocFiles);
  if (local.FileCount > kMaxFileRecords) {
    local.FileCount = kMaxFileRecords;
    run.data.LocalCoverage.file_limit = true;
  }
  return true;
}

}  // namespace

void ScanLocalDirectory(Run &run, int index) {
  Inventory &local = run.data.Local;
  const ProfileRecord &settings = run.data.RunSettings;
  RunLogs &logs = run.logs;
  const std::string path = local.Dirs[index];
  const std::string disk_path = local.DiskDirs[index].string();

  DirectoryListing listing;
  const std::string relative = RelativeLocalDirectory(path, settings.LocalRoot);
  if (!ListDirectory(disk_path, relative, ExcludeList(settings.Exclude), listing)) {
    logs.LogError("Error: unable to access directory \"" + path + "\" - skipped", false);
    run.data.LocalCoverage.unreadable_directory = true;
    return;
  }
  LeaveOutWhatCannotBePublished(run, index, relative, listing);
  local.LongDirs[index] = settings.UseLongFN ? LongPath(path) : path;
  logs.LogLocFiles("Scanning directory " + local.LongDirs[index] + " (" + path + ")", true);
  for (const std::string &entry : listing.excluded) logs.LogLocFiles("Left out (Exclude): " + entry, false);
  for (const std::string &entry : listing.reserved)
    logs.LogLocFiles("Left out (the name of an unfinished upload): " + entry, false);

  for (const auto &[name, reason] : listing.unfollowable) {
    run.data.LocalCoverage.unfollowable_link = true;
    logs.LogError("Error: unable to follow link \"" + JoinPath(disk_path, name) + "\" (" + reason + ") - skipped",
                  false);
  }
  for (const std::string &name : listing.unreadable) {
    run.data.LocalCoverage.unreadable_file = true;
    logs.LogError("Error: unable to read the date and size of file \"" + JoinPath(disk_path, name) + "\" - skipped",
                  false);
  }

  const auto start_second = std::chrono::floor<std::chrono::seconds>(run.RunStartTime.time_since_epoch()).count();
  for (const std::string &name : listing.files) {
    if (!RecordLocalFile(run, index, name, start_second)) continue;
    if (local.FileCount % 20 == 0) {
      run.view->ProcessMessages();
      if (run.DisconnectDone) return;  // cancelled: the inventory is gone
    }
  }

  ShowProgress(run, Label::LblSLFProg, FilesFoundText(local, index + 1));
  if (settings.SubDirs) RegisterSubDirectories(run, index, listing.directories);
  run.view->ProcessMessages();
}

void LeaveOutNamesNotInUtf8(Run &run) {
  Inventory &local = run.data.Local;
  if (!local.created) return;
  const std::string &root = run.data.RunSettings.LocalRoot;
  // New index of every directory, -1 for one left out. A directory below
  // one left out has that name in its path too.
  std::vector<int> new_index(static_cast<std::size_t>(local.DirCount), -1);
  int dirs = 0;
  for (int i = 0; i < local.DirCount; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    if (i == 0 || ValidUtf8(RelativeLocalDirectory(local.Dirs[slot], root))) {
      new_index[slot] = dirs++;
      continue;
    }
    const int parent = local.ParentDirs[slot];
    if (parent >= 0 && new_index[static_cast<std::size_t>(parent)] >= 0)
      run.logs.LogError(
          "Warning - \"" + local.DiskDirs[slot].string() +
              "\" cannot be published (its name is not valid UTF-8, which the server's names are) - skipped",
          false);
  }
  std::vector<TFileInformation> files;
  for (int k = 0; k < local.FileCount; ++k) {
    TFileInformation file = local.Files[static_cast<std::size_t>(k)];
    const int dir = new_index[static_cast<std::size_t>(file.DirIndex)];
    if (dir < 0) continue;
    if (!ValidUtf8(file.DiskName)) {
      run.logs.LogError(
          "Warning - \"" + (local.DiskDirs[static_cast<std::size_t>(file.DirIndex)] / file.DiskName).string() +
              "\" cannot be published (its name is not valid UTF-8, which the server's names are) - skipped",
          false);
      continue;
    }
    file.DirIndex = dir;
    files.push_back(std::move(file));
  }
  if (dirs == local.DirCount && static_cast<int>(files.size()) == local.FileCount) return;

  // The kept directories move down in their order; the files of each stay
  // one run, in the order of the directories.
  for (int i = 0; i < local.DirCount; ++i) {
    const int to = new_index[static_cast<std::size_t>(i)];
    if (to < 0 || to == i) continue;
    const auto from = static_cast<std::size_t>(i), slot = static_cast<std::size_t>(to);
    local.Dirs[slot] = std::move(local.Dirs[from]);
    local.LongDirs[slot] = std::move(local.LongDirs[from]);
    local.DiskDirs[slot] = std::move(local.DiskDirs[from]);
    const int parent = local.ParentDirs[from];
    local.ParentDirs[slot] = parent < 0 ? -1 : new_index[static_cast<std::size_t>(parent)];
    local.DiskIdentities[slot] = local.DiskIdentities[from];
  }
  for (int i = dirs; i < local.DirCount; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    local.Dirs[slot].clear();
    local.LongDirs[slot].clear();
    local.DiskDirs[slot].clear();
    local.ParentDirs[slot] = -1;
    local.DiskIdentities[slot] = DiskIdentity{};
  }
  local.DirCount = dirs;
  local.FileCount = static_cast<int>(files.size());
  local.Files = std::move(files);
  std::size_t k = 0;
  for (int i = 0; i < local.DirCount; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    local.FirstFile[slot] = static_cast<int>(k);
    while (k < local.Files.size() && local.Files[k].DirIndex == i) ++k;
    local.LastFile[slot] = static_cast<int>(k) - 1;
  }
}

void ScanLocalFiles(Run &run) {
  RunLogs &logs = run.logs;
  LogSectionTitle(run, "Scan Local Directory Structure:", /*first_section=*/true);
  logs.LogSession("{See LocFiles.Lst for details}", true);

  Inventory &local = run.data.Local;
  local.Create(/*with_long_dirs=*/true);
  run.data.LocalCoverage = LocalScanCoverage{};
  local.Dirs[0] = run.data.RunSettings.LocalRoot;
  // Files are opened through DiskDirs after the current directory has moved
  // on, so a relative root is made absolute here.
  std::error_code no_root;
  const std::string &root = run.data.RunSettings.LocalRoot;
  local.DiskDirs[0] = root.empty() ? std::filesystem::path() : std::filesystem::absolute(root, no_root);
  local.DiskIdentities[0] = IdentityOf(local.DiskDirs[0].string());
  run.data.DirFlags[0] = true;
  local.DirCount = 1;
  MarkPhaseActive(run, Label::LblSLF, Label::LblSLFProg);

  const bool finished = VisitLevelByLevel(local, run.data.DirFlags, [&run](int i) {
    ScanLocalDirectory(run, i);
    return run.DisconnectDone ? DirectoryVisit::Cancelled : DirectoryVisit::Next;
  });
  if (!finished) return;

  // The program's directory is the current one again, as at the start.
  std::error_code ignored;
  if (!run.ProgramDir.empty()) std::filesystem::current_path(run.ProgramDir, ignored);
  MarkPhaseEnded(run, Label::LblSLF, Label::LblSLFProg);

  const std::string summary = "{" + FilesFoundText(local, local.DirCount) + "}";
  logs.LogSession(summary, true);
  logs.LogLocFiles(summary, true);
}

}  // namespace tarnwell
