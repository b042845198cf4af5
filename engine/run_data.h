// The data one synchronisation run works on: the run's settings, the
// inventories of both sides, the planner's marks and counters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/exclude_list.h"

namespace tarnwell {

// Limits of the inventory.
inline constexpr int kDirSlots = 2001;         // directory table slots 0..2000
inline constexpr int kMaxDirs = 2000;          // registered directories per side
inline constexpr int kMaxFileRecords = 16301;  // valid file records per side
inline constexpr int kFileWarningCount = 16300;
// What both scans log when their count of files reaches kFileWarningCount.
inline constexpr const char *kManyFilesWarning =
    "Warning - There are more then 16300 files in you site - Tarnwell may not function correctly";
// The longest name a record keeps: a file system's 255 bytes.
inline constexpr std::size_t kMaxNameLength = 255;

inline constexpr int kMinConnections = 1;
inline constexpr int kMaxConnections = 8;
// How a profile's connection is secured (key Security: "none", "tls",
// "implicit").
enum class SecurityMode {
  None,      // plain FTP: the password crosses the network in clear
  Tls,       // FTP over TLS, explicit (AUTH TLS)
  Implicit,  // FTP over TLS from the first byte (usually port 990)
};
// The key's text of a mode, and the mode of a text (letter case ignored;
// nullopt for a text that is none of the three).
const char *SecurityKeyText(SecurityMode mode);
std::optional<SecurityMode> ParseSecurityKey(const std::string &text);

// The settings of one profile (field widths: Name 30; Host, User, Pass 80;
// the three directories 255; Exclude 1024).
struct ProfileRecord {
  std::string Name;
  std::string Host;
  std::string User;
  std::string Pass;
  std::string LocalRoot;
  std::string LongRoot;
  std::string RemoteRoot;
  bool SubDirs = true;
  bool AllFiles = false;
  bool Delete = false;
  bool DelFromRoot = true;
  bool Rename = false;
  bool Upper = false;
  int16_t TimeDif = 0;
  bool UseLongFN = true;
  bool AllLogs = false;
  int16_t PauseFor = 10;
  int16_t PauseAfter = 20;
  // The largest share, in percent of the files on the server, that one run
  // may delete (100: no limit, 0: no deletion).
  int16_t MaxDelete = 50;
  // Upload each file under a hidden temporary name and rename it over the
  // target once complete, so that no reader sees a partly written file.
  bool SafeUpload = true;
  // Connections the upload phase, and the remote scan of a site of many
  // directories, use at once (kMinConnections to kMaxConnections; 1 does
  // one thing after the other over the run's own connection).
  int16_t Connections = 1;
  // Entries of the site that are neither uploaded nor deleted on the server
  // (patterns, see ExcludeList).
  std::string Exclude = kDefaultExclude;
  // A profile without the key is plain FTP, as profiles were before TLS; a
  // profile made new starts as Tls.
  SecurityMode Security = SecurityMode::None;
  // The pinned fingerprint of the server's certificate ("SHA256:" + hex);
  // empty when the system's trust store decides.
  std::string Certificate;

  bool operator==(const ProfileRecord &) const = default;
};

// One file of either side.
struct TFileInformation {
  std::string ShortName;  // as listed; Rename suffix, quotes, case folding applied
  std::string LongName;   // the name the file bears on the server
  std::string DiskName;   // local side: the name on disk, never changed
  int DirIndex = 0;
  int64_t Size = 0;
  long double TimeKey = 0;
  // Times to the second, for the comparisons the time key cannot decide.
  // ModTime: seconds since the epoch (UTC) - the local file's, or the
  // server's where it told it exactly (ExactTime: MLSD, MDTM).
  // WallTime: the calendar time as the clock showed it, counted like UTC
  // (CalendarSeconds) - the local file's on the local clock, a LIST time on
  // the server's clock; TimeSpan is how much a LIST time leaves open (60 s,
  // or a day when the listing gave a year).
  int64_t ModTime = 0;
  bool ExactTime = false;
  int64_t WallTime = 0;
  int TimeSpan = 0;
  // Remote side only: never deleted (it may be a link of the server's owner).
  bool Kept = false;
  bool ToCopy = false;
  bool ToDelete = false;
  // Remote side only: a file that an interrupted upload left under its
  // temporary name. It is deleted by the next run, whatever the profile says.
  bool LeftoverUpload = false;
};

// A directory as the file system knows it, whatever path leads to it.
struct DiskIdentity {
  bool known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const DiskIdentity &) const = default;
};

// One side's inventory. Directory tables have kDirSlots slots each.
struct Inventory {
  bool created = false;
  std::vector<std::string> Dirs;      // LocalDirs / RemoteDirs
  std::vector<std::string> LongDirs;  // local side only: LocalLongDirs
  // Local side only: the directory as it is on disk (full path, letter case
  // untouched). Every local file is opened through this, never through Dirs.
  std::vector<std::filesystem::path> DiskDirs;
  // Local side only: the directory each one was found in (-1 for the root)
  // and what it is on disk, which tells a link that leads back up the tree.
  std::vector<int> ParentDirs;
  std::vector<DiskIdentity> DiskIdentities;
  // Remote side only: a directory whose listing cannot be trusted whole
  // (not listed, an entry left out, a name given twice). Nothing is deleted
  // in it or below it.
  std::vector<bool> Doubtful;
  // Remote side only: nothing is deleted in it or below it, without doubt
  // about its listing (it may be a link of the server's owner).
  std::vector<bool> Kept;
  std::vector<int> FirstFile;  // "0" initially
  std::vector<int> LastFile;   // "0" initially
  int DirCount = 0;
  std::vector<TFileInformation> Files;  // may hold more than FileCount records
  int FileCount = 0;
  int64_t Bytes = 0;
  // Local side only: paths on the server (relative to the remote root, "/"
  // between components) that two or more local entries would all be sent
  // to. None of them is published, and what the server holds there stays.
  std::vector<std::string> HeldBack;

  void Create(bool with_long_dirs);  // the 2001-slot tables, empty file list
  void Release();                    // back to the never-created state

  // The tables by the int indexes the run counts in (DirIndex, DirCount,
  // FileCount, the planner's lists).
  std::string &Dir(int index) { return Dirs[static_cast<std::size_t>(index)]; }
  const std::string &Dir(int index) const { return Dirs[static_cast<std::size_t>(index)]; }
  std::string &LongDir(int index) { return LongDirs[static_cast<std::size_t>(index)]; }
  const std::string &LongDir(int index) const { return LongDirs[static_cast<std::size_t>(index)]; }
  TFileInformation &File(int index) { return Files[static_cast<std::size_t>(index)]; }
  const TFileInformation &File(int index) const { return Files[static_cast<std::size_t>(index)]; }
};

// Why the local scan did not see the whole tree (all false: it did).
struct LocalScanCoverage {
  bool unreadable_directory = false;  // a directory could not be entered
  bool directory_limit = false;       // more than 2000 directories
  bool file_limit = false;            // more than 16301 files
  // A listed file whose date and size could not be read although it was
  // still there (a file that vanished in between does not count).
  bool unreadable_file = false;
  // A link that leads nowhere, into a loop, or back to a directory above it.
  bool unfollowable_link = false;
  bool Complete() const {
    return !unreadable_directory && !directory_limit && !file_limit && !unreadable_file && !unfollowable_link;
  }
};

// Everything a run shares between its phases.
struct RunData {
  ProfileRecord RunSettings;
  Inventory Local;
  Inventory Remote;
  LocalScanCoverage LocalCoverage;
  std::vector<bool> DirFlags = std::vector<bool>(kDirSlots, false);        // local directories to make
  std::vector<bool> RemoveDirFlags = std::vector<bool>(kDirSlots, false);  // remote directories to remove
  int FilesToCopy = 0;
  int DirsToCreate = 0;
  int DirsToRemove = 0;
  int FilesToDelete = 0;
  int64_t BytesToCopy = 0;

  // For the progress window's timer during the upload.
  std::string CopyProgressText;
  int64_t BytesUploaded = 0;

  // The flags by directory index.
  std::vector<bool>::reference DirFlag(int dir) { return DirFlags[static_cast<std::size_t>(dir)]; }
  bool DirFlag(int dir) const { return DirFlags[static_cast<std::size_t>(dir)]; }
  std::vector<bool>::reference RemoveDirFlag(int dir) { return RemoveDirFlags[static_cast<std::size_t>(dir)]; }
  bool RemoveDirFlag(int dir) const { return RemoveDirFlags[static_cast<std::size_t>(dir)]; }
};

// Year * 500 + Month * 32 + Day + Minutes / 1440, in extended precision.
long double MakeTimeKey(int year, int month, int day, int32_t minutes);

}  // namespace tarnwell
