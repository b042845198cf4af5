// The planner: compares the local and the remote inventory and marks what
// the action phases do: directories to make and to remove, files to upload
// and to delete. It never talks to the server.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/run.h"
#include "engine/text.h"

namespace tarnwell {
namespace {

// Names compared with the server's are folded to one letter case (ASCII
// letters only).
std::string Fold(std::string text, bool upper) { return upper ? AsciiUpperCase(std::move(text)) : AsciiLowerCase(std::move(text)); }

// Drops the root's first `root_length` characters, then one separator.
std::string RelativeDirectory(const std::string &entry, std::size_t root_length) {
  std::string rest = entry.size() > root_length ? entry.substr(root_length) : std::string();
  if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  return rest;
}

// The long directories were recorded under the root as the local scan
// entered it; the long form of the root is cut off when the entry begins
// with it, the scanned root otherwise. (A profile without a long root would
// otherwise compare full local paths with the server's and find no
// directory there.)
std::size_t LongRootLength(const std::string &entry, const ProfileRecord &settings) {
  if (settings.UseLongFN && !settings.LongRoot.empty() &&
      entry.compare(0, settings.LongRoot.size(), settings.LongRoot) == 0)
    return settings.LongRoot.size();
  return settings.LocalRoot.size();
}

// "./docs/old" -> "docs/old"; the root "." -> "".
std::string RelativeRemoteDirectory(std::string entry) {
  if (!entry.empty() && entry[0] == '.') entry.erase(0, 1);
  if (!entry.empty() && entry[0] == '/') entry.erase(0, 1);
  return entry;
}

// Why the local picture is incomplete, for the warning line.
std::string CoverageGaps(const LocalScanCoverage &coverage) {
  std::vector<std::string> gaps;
  if (coverage.unreadable_directory) gaps.emplace_back("a directory could not be entered");
  if (coverage.directory_limit) gaps.emplace_back("more than 2000 directories");
  if (coverage.file_limit) gaps.emplace_back("more than 16301 files");
  if (coverage.unreadable_file) gaps.emplace_back("a file could not be read");
  std::string text;
  for (const std::string &gap : gaps) text += (text.empty() ? "" : ", ") + gap;
  return text;
}

struct DirectoryAndName {
  int dir;
  std::string name;
  bool operator==(const DirectoryAndName &) const = default;
};
struct DirectoryAndNameHash {
  std::size_t operator()(const DirectoryAndName &key) const {
    return std::hash<std::string>()(key.name) * 31 + static_cast<std::size_t>(key.dir);
  }
};

// Lets pending messages be processed; false when the run was cancelled.
bool KeepResponsive(Run &run) {
  run.view->ProcessMessages();
  return !run.DisconnectDone;
}

}  // namespace

void DecideActions(Run &run) {
  RunData &data = run.data;
  const ProfileRecord &settings = data.RunSettings;
  Inventory &local = data.Local;
  Inventory &remote = data.Remote;
  LogSectionTitle(run, "Decide Actions");
  data.FilesToCopy = data.DirsToCreate = data.DirsToRemove = data.FilesToDelete = 0;
  data.BytesToCopy = 0;
  MarkPhaseActive(run, Label::LblDA, Label::LblDAProg);

  // Both sides' directories as paths relative to the site's root.
  for (int i = 0; i < local.DirCount; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    local.Dirs[slot] = Fold(RelativeDirectory(local.Dirs[slot], settings.LocalRoot.size()), settings.Upper);
    std::string long_dir = RelativeDirectory(local.LongDirs[slot], LongRootLength(local.LongDirs[slot], settings));
    local.LongDirs[slot] = settings.UseLongFN ? long_dir : Fold(long_dir, settings.Upper);
  }
  for (int j = 0; j < remote.DirCount; ++j) {
    const auto slot = static_cast<std::size_t>(j);
    remote.Dirs[slot] = RelativeRemoteDirectory(remote.Dirs[slot]);
  }

  // Local names are compared under the names they bear on the server: with
  // Upper, the upload and directory creation send long names in upper case.
  const bool upper_long_names = settings.Upper && settings.UseLongFN;
  auto server_name = [upper_long_names](const std::string &name) { return upper_long_names ? Fold(name, true) : name; };

  // Directories match by equal paths; the two roots always do. Where paths
  // repeat, the last directory of that path is the match.
  std::vector<int> local_match(kDirSlots, -1), remote_match(kDirSlots, -1);
  std::unordered_map<std::string, int> remote_by_path, local_by_path;
  for (int j = 0; j < remote.DirCount; ++j) remote_by_path[remote.Dirs[static_cast<std::size_t>(j)]] = j;
  for (int i = 0; i < local.DirCount; ++i) local_by_path[server_name(local.LongDirs[static_cast<std::size_t>(i)])] = i;
  for (int i = 0; i < local.DirCount; ++i) {
    const auto found = remote_by_path.find(server_name(local.LongDirs[static_cast<std::size_t>(i)]));
    if (found != remote_by_path.end()) local_match[static_cast<std::size_t>(i)] = found->second;
  }
  for (int j = 0; j < remote.DirCount; ++j) {
    const auto found = local_by_path.find(remote.Dirs[static_cast<std::size_t>(j)]);
    if (found != local_by_path.end()) remote_match[static_cast<std::size_t>(j)] = found->second;
  }

  for (int k = 0; k < local.FileCount; ++k) {
    TFileInformation &file = local.Files[static_cast<std::size_t>(k)];
    file.ShortName = Fold(file.ShortName, settings.Upper);
    if (!settings.UseLongFN) file.LongName = file.ShortName;
  }

  for (int i = 0; i < local.DirCount; ++i) {
    const bool make = local_match[static_cast<std::size_t>(i)] == -1;
    data.DirFlags[static_cast<std::size_t>(i)] = make;
    if (make) ++data.DirsToCreate;
  }

  // No deletion from an incomplete picture: what the local scan did not see
  // would look deleted.
  const bool may_delete = settings.Delete && data.LocalCoverage.Complete();
  if (settings.Delete && !may_delete)
    run.logs.LogError("Warning - the local scan did not see the whole site (" + CoverageGaps(data.LocalCoverage) +
                          "), so nothing was deleted on the server",
                      true);
  if (may_delete) {
    for (int j = 0; j < remote.DirCount; ++j) {
      if (remote_match[static_cast<std::size_t>(j)] != -1) continue;
      data.RemoveDirFlags[static_cast<std::size_t>(j)] = true;
      ++data.DirsToRemove;
    }
  }
  ShowProgress(run, Label::LblDAProg,
               "To do:  Create " + std::to_string(data.DirsToCreate) + " directories, " + "and remove " +
                   std::to_string(data.DirsToRemove) + "...");
  if (!KeepResponsive(run)) return;

  // Remote files by directory and name, for the comparisons below.
  std::unordered_multimap<DirectoryAndName, int, DirectoryAndNameHash> remote_files;
  remote_files.reserve(static_cast<std::size_t>(remote.FileCount));
  for (int r = 0; r < remote.FileCount; ++r) {
    const TFileInformation &file = remote.Files[static_cast<std::size_t>(r)];
    remote_files.emplace(DirectoryAndName{file.DirIndex, file.LongName}, r);
  }

  // A local file is uploaded unless the matching remote directory holds a
  // file of the same name and size with a later time key.
  for (int k = 0; k < local.FileCount; ++k) {
    if (k % 20 == 0 && !KeepResponsive(run)) return;
    TFileInformation &file = local.Files[static_cast<std::size_t>(k)];
    file.ToCopy = true;
    const int m = local_match[static_cast<std::size_t>(file.DirIndex)];
    if (!settings.AllFiles && m != -1) {
      const auto [first, last] = remote_files.equal_range(DirectoryAndName{m, server_name(file.LongName)});
      for (auto it = first; it != last; ++it) {
        const TFileInformation &other = remote.Files[static_cast<std::size_t>(it->second)];
        if (other.Size == file.Size && file.TimeKey < other.TimeKey) file.ToCopy = false;
      }
    }
    if (file.ToCopy) {
      ++data.FilesToCopy;
      data.BytesToCopy += file.Size;
    }
  }
  const std::string copy_text = "copy " + std::to_string(data.FilesToCopy) + " files (" +
                                std::to_string(KilobytesRounded(data.BytesToCopy)) + "KB), ";
  ShowProgress(run, Label::LblDAProg,
               "To do:  Create " + std::to_string(data.DirsToCreate) + " directories, " + copy_text + "and delete " +
                   std::to_string(data.DirsToRemove) + " dirs...");
  if (!KeepResponsive(run)) return;

  // A remote file is deleted when the corresponding local directory holds
  // no file of its name; files of the remote root only with DelFromRoot.
  if (may_delete) {
    std::unordered_set<DirectoryAndName, DirectoryAndNameHash> local_files;
    local_files.reserve(static_cast<std::size_t>(local.FileCount));
    for (int k = 0; k < local.FileCount; ++k) {
      const TFileInformation &file = local.Files[static_cast<std::size_t>(k)];
      local_files.insert(DirectoryAndName{file.DirIndex, server_name(file.LongName)});
    }
    for (int r = 0; r < remote.FileCount; ++r) {
      if (r % 20 == 0 && !KeepResponsive(run)) return;
      TFileInformation &file = remote.Files[static_cast<std::size_t>(r)];
      file.ToDelete = true;
      const int n = remote_match[static_cast<std::size_t>(file.DirIndex)];
      if (n != -1 && local_match[static_cast<std::size_t>(n)] == file.DirIndex &&
          local_files.count(DirectoryAndName{n, file.LongName}) != 0)
        file.ToDelete = false;
      if (!settings.DelFromRoot && file.DirIndex == 0) file.ToDelete = false;
      if (file.ToDelete) ++data.FilesToDelete;
    }
  }
  ShowProgress(run, Label::LblDAProg,
               "To do:  Create " + std::to_string(data.DirsToCreate) + " directories, " + copy_text + "delete " +
                   std::to_string(data.FilesToDelete) + " files " + "and delete " + std::to_string(data.DirsToRemove) +
                   " dirs");
  if (!KeepResponsive(run)) return;

  run.logs.LogSession("Create " + std::to_string(data.DirsToCreate) + " directories", true);
  run.logs.LogSession("Copy " + std::to_string(data.FilesToCopy) + " files (" +
                          std::to_string(KilobytesRounded(data.BytesToCopy)) + "KB)",
                      true);
  run.logs.LogSession("Delete " + std::to_string(data.FilesToDelete) + " files", true);
  run.logs.LogSession("Delete " + std::to_string(data.DirsToRemove) + " dirs", true);
  MarkPhaseEnded(run, Label::LblDA, Label::LblDAProg);
}

}  // namespace tarnwell
