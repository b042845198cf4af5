// The planner: compares the local and the remote inventory and says what
// the action phases do: directories to make and to remove, files to upload
// and to delete. It never talks to the server. The functions of planner.h
// decide; the phase DecideActions shows their results, logs them and puts
// the marks on the inventories.
#include "engine/planner.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/remote_keep.h"
#include "engine/remote_times.h"
#include "engine/run.h"
#include "engine/text.h"

namespace tarnwell {
namespace {

// Names compared with the server's are folded to one letter case (ASCII
// letters only).
std::string Fold(std::string text, bool upper) {
  return upper ? AsciiUpperCase(std::move(text)) : AsciiLowerCase(std::move(text));
}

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

// Local names are compared under the names they bear on the server: with
// Upper, the upload and directory creation send long names in upper case.
std::string ServerName(const std::string &name, const ProfileRecord &settings) {
  return settings.Upper && settings.UseLongFN ? Fold(name, true) : name;
}

// Why the local picture is incomplete, for the warning line.
std::string CoverageGaps(const LocalScanCoverage &coverage) {
  std::vector<std::string> gaps;
  if (coverage.unreadable_directory) gaps.emplace_back("a directory could not be entered");
  if (coverage.directory_limit) gaps.emplace_back("more than 2000 directories");
  if (coverage.file_limit) gaps.emplace_back("more than 16301 files");
  if (coverage.unreadable_file) gaps.emplace_back("a file could not be read");
  if (coverage.unfollowable_link) gaps.emplace_back("a link could not be followed");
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

// Every 20th file gives the caller a chance to stop.
bool Continue(const KeepGoing &keep_going, int index) { return index % 20 != 0 || !keep_going || keep_going(); }

}  // namespace

void ToComparableForm(Inventory &local, Inventory &remote, const ProfileRecord &settings) {
  for (int i = 0; i < local.DirCount; ++i) {
    local.Dir(i) = Fold(RelativeDirectory(local.Dir(i), settings.LocalRoot.size()), settings.Upper);
    std::string long_dir = RelativeDirectory(local.LongDir(i), LongRootLength(local.LongDir(i), settings));
    local.LongDir(i) = settings.UseLongFN ? long_dir : Fold(long_dir, settings.Upper);
  }
  for (int j = 0; j < remote.DirCount; ++j) remote.Dir(j) = RelativeRemoteDirectory(remote.Dir(j));
  for (int k = 0; k < local.FileCount; ++k) {
    TFileInformation &file = local.File(k);
    file.ShortName = Fold(file.ShortName, settings.Upper);
    if (!settings.UseLongFN) file.LongName = file.ShortName;
  }
}

// Directories match by equal paths; the two roots always do. Where paths
// repeat, the last directory of that path is the match.
DirectoryMatches MatchDirectories(const Inventory &local, const Inventory &remote, const ProfileRecord &settings) {
  std::unordered_map<std::string, int> remote_by_path, local_by_path;
  for (int j = 0; j < remote.DirCount; ++j) remote_by_path[remote.Dir(j)] = j;
  for (int i = 0; i < local.DirCount; ++i) local_by_path[ServerName(local.LongDir(i), settings)] = i;
  DirectoryMatches matches;
  for (int i = 0; i < local.DirCount; ++i) {
    const auto found = remote_by_path.find(ServerName(local.LongDir(i), settings));
    matches.local.push_back(found != remote_by_path.end() ? found->second : -1);
  }
  for (int j = 0; j < remote.DirCount; ++j) {
    const auto found = local_by_path.find(remote.Dir(j));
    matches.remote.push_back(found != local_by_path.end() ? found->second : -1);
  }
  return matches;
}

std::vector<int> DirectoriesToMake(const DirectoryMatches &matches, int local_dirs) {
  // Every directory has a higher index than its parent: in index order,
  // parents come first.
  std::vector<int> make;
  for (int i = 0; i < local_dirs; ++i)
    if (matches.OfLocal(i) == -1) make.push_back(i);
  return make;
}

RemoteKeep KeptOnServer(const Inventory &local, const Inventory &remote, const DirectoryMatches &matches,
                        const ProfileRecord &settings) {
  std::vector<bool> published;
  for (int j = 0; j < remote.DirCount; ++j) published.push_back(matches.OfRemote(j) != -1);
  return FindKeptRemoteEntries(remote, published, ExcludeList(settings.Exclude), local.HeldBack);
}

std::vector<int> DirectoriesToRemove(const DirectoryMatches &matches, const RemoteKeep &keep, int remote_dirs) {
  // From the last index down, children go before their parents.
  std::vector<int> remove;
  for (int j = remote_dirs - 1; j >= 0; --j)
    if (matches.OfRemote(j) == -1 && keep.MayRemoveDirectory(j)) remove.push_back(j);
  return remove;
}

bool RemoteIsCurrent(const TFileInformation &local_file, const TFileInformation &remote_file,
                     const ProfileRecord &settings, const std::function<std::optional<int64_t>()> &exact,
                     bool server_keeps_local_times) {
  // Whole seconds: the server keeps no fraction of a second. Where it keeps
  // the local file's own time, the same second is that file; where its time
  // is when the upload ended, an edit made later within that second shows
  // the same second too, so only a later second proves the copy current.
  const auto at_least_as_new = [server_keeps_local_times](int64_t remote, int64_t local) {
    return server_keeps_local_times ? remote >= local : remote > local;
  };
  if (remote_file.ExactTime) return at_least_as_new(remote_file.ModTime, local_file.ModTime);
  if (remote_file.TimeSpan > 0 && local_file.WallTime != 0) {
    const int64_t local_on_server_clock = local_file.WallTime + static_cast<int64_t>(settings.TimeDif) * 60;
    // The file was written somewhere within [listed, listed + span).
    if (remote_file.WallTime > local_on_server_clock) return true;
    if (remote_file.WallTime + remote_file.TimeSpan <= local_on_server_clock) return false;
    const std::optional<int64_t> told = exact ? exact() : std::nullopt;
    if (!told) return false;  // undecided: sending again is the safe side
    const bool same_clock = remote_file.TimeSpan == 60 && *told - *told % 60 == remote_file.WallTime;
    return same_clock ? at_least_as_new(*told, local_on_server_clock) : at_least_as_new(*told, local_file.ModTime);
  }
  return local_file.TimeKey < remote_file.TimeKey;
}

std::optional<std::vector<int>> FilesToCopy(const Inventory &local, const Inventory &remote,
                                            const DirectoryMatches &matches, const ProfileRecord &settings,
                                            const KeepGoing &keep_going, const ExactTimeSource &exact,
                                            bool server_keeps_local_times) {
  // Remote files by directory and name, so that no file scans the whole
  // other side.
  std::unordered_multimap<DirectoryAndName, int, DirectoryAndNameHash> remote_files;
  remote_files.reserve(static_cast<std::size_t>(remote.FileCount));
  for (int r = 0; r < remote.FileCount; ++r) {
    const TFileInformation &file = remote.File(r);
    remote_files.emplace(DirectoryAndName{file.DirIndex, file.LongName}, r);
  }
  std::vector<int> copy;
  for (int k = 0; k < local.FileCount; ++k) {
    if (!Continue(keep_going, k)) return std::nullopt;
    const TFileInformation &file = local.File(k);
    bool to_copy = true;
    const int m = matches.OfLocal(file.DirIndex);
    if (!settings.AllFiles && m != -1) {
      const auto [first, last] = remote_files.equal_range(DirectoryAndName{m, ServerName(file.LongName, settings)});
      for (auto it = first; it != last && to_copy; ++it) {
        const int r = it->second;
        const TFileInformation &other = remote.File(r);
        if (other.Size != file.Size) continue;
        const std::function<std::optional<int64_t>()> ask = [&exact, k, r]() -> std::optional<int64_t> {
          return exact ? exact(k, r) : std::nullopt;
        };
        if (RemoteIsCurrent(file, other, settings, ask, server_keeps_local_times)) to_copy = false;
      }
    }
    if (to_copy) copy.push_back(k);
  }
  return copy;
}

std::optional<std::vector<int>> FilesToDelete(const Inventory &local, const Inventory &remote,
                                              const DirectoryMatches &matches, const RemoteKeep &keep,
                                              const ProfileRecord &settings, const KeepGoing &keep_going) {
  std::unordered_set<DirectoryAndName, DirectoryAndNameHash> local_files;
  local_files.reserve(static_cast<std::size_t>(local.FileCount));
  for (int k = 0; k < local.FileCount; ++k) {
    const TFileInformation &file = local.File(k);
    local_files.insert(DirectoryAndName{file.DirIndex, ServerName(file.LongName, settings)});
  }
  std::vector<int> remove;
  for (int r = 0; r < remote.FileCount; ++r) {
    if (!Continue(keep_going, r)) return std::nullopt;
    const TFileInformation &file = remote.File(r);
    const int n = matches.OfRemote(file.DirIndex);
    const bool kept_locally =
        n != -1 && matches.OfLocal(n) == file.DirIndex && local_files.count(DirectoryAndName{n, file.LongName}) != 0;
    const bool protected_root = !settings.DelFromRoot && file.DirIndex == 0;
    if (!kept_locally && !protected_root && !keep.FileKept(r) && !file.LeftoverUpload) remove.push_back(r);
  }
  return remove;
}

std::vector<int> LeftoverUploads(const Inventory &remote) {
  std::vector<int> leftovers;
  for (int r = 0; r < remote.FileCount; ++r)
    if (remote.File(r).LeftoverUpload) leftovers.push_back(r);
  return leftovers;
}

Plan MakePlan(const Inventory &local, const Inventory &remote, const ProfileRecord &settings, bool may_delete) {
  const DirectoryMatches matches = MatchDirectories(local, remote, settings);
  Plan plan;
  plan.DirsToMake = DirectoriesToMake(matches, local.DirCount);
  plan.LeftoverUploads = LeftoverUploads(remote);
  plan.FilesToCopy = *FilesToCopy(local, remote, matches, settings);
  for (int k : plan.FilesToCopy) plan.BytesToCopy += local.File(k).Size;
  if (may_delete) {
    const RemoteKeep keep = KeptOnServer(local, remote, matches, settings);
    plan.DirsToRemove = DirectoriesToRemove(matches, keep, remote.DirCount);
    plan.FilesToDelete = *FilesToDelete(local, remote, matches, keep, settings);
  }
  return plan;
}

DeleteGuard CheckDeleteGuard(const Plan &plan, int local_files, int server_files, int max_delete) {
  DeleteGuard guard;
  guard.deletions = static_cast<int>(plan.FilesToDelete.size());
  guard.server_files = server_files;
  if (plan.FilesToDelete.empty() && plan.DirsToRemove.empty()) return guard;
  if (local_files == 0) {
    guard.held_back = guard.empty_site = true;
    return guard;
  }
  if (max_delete >= 100 || guard.deletions == 0) return guard;
  if (max_delete <= 0) {
    guard.held_back = true;
    return guard;
  }
  // deletions / server_files > max_delete / 100, in whole numbers.
  guard.held_back = guard.deletions > 3 &&
                    static_cast<int64_t>(guard.deletions) * 100 > static_cast<int64_t>(max_delete) * server_files;
  return guard;
}

std::string DeleteGuardText(const DeleteGuard &guard, int max_delete) {
  const std::string numbers =
      std::to_string(guard.deletions) + " of the " + std::to_string(guard.server_files) + " files on the server";
  if (guard.empty_site)
    return "Warning - the local site holds no file, so this run would delete " + numbers +
           "; nothing was deleted or removed (run once with --allow-deletes if the site is to be emptied)";
  return "Warning - this run would delete " + numbers + ", more than MaxDelete allows (" + std::to_string(max_delete) +
         "%); nothing was deleted or removed (run once with --allow-deletes, or raise MaxDelete, to allow it)";
}

std::string DeletePath(const Inventory &remote, const TFileInformation &file) {
  // The file is deleted by the path the server listed: on a server that
  // tells letter cases apart, another case would name another file.
  const std::string &dir = remote.Dir(file.DirIndex);
  return dir.empty() ? file.ShortName : dir + "/" + file.ShortName;
}

std::string RemovePath(const Inventory &remote, int dir) { return remote.Dir(dir); }

std::string MakePath(const Inventory &local, int dir, const ProfileRecord &settings) {
  const std::string &entry = local.LongDir(dir);
  return settings.Upper ? AsciiUpperCase(entry) : entry;
}

std::string UploadPath(const Inventory &local, const TFileInformation &file, const ProfileRecord &settings) {
  std::string dir = local.LongDir(file.DirIndex);
  std::string name = file.LongName;
  if (settings.Upper) {
    dir = AsciiUpperCase(dir);
    name = AsciiUpperCase(name);
  }
  return dir.empty() ? "./" + name : "./" + dir + "/" + name;
}

PlanListing ListPlan(const Plan &plan, const Inventory &local, const Inventory &remote, const ProfileRecord &settings) {
  PlanListing listing;
  // The deletion phase works through the remote records in listing order.
  std::vector<int> deletions = plan.FilesToDelete;
  deletions.insert(deletions.end(), plan.LeftoverUploads.begin(), plan.LeftoverUploads.end());
  std::sort(deletions.begin(), deletions.end());
  for (int r : deletions) listing.FilesToDelete.push_back(DeletePath(remote, remote.File(r)));
  for (int j : plan.DirsToRemove) listing.DirsToRemove.push_back(RemovePath(remote, j));
  for (int i : plan.DirsToMake) listing.DirsToMake.push_back(MakePath(local, i, settings));
  for (int k : plan.FilesToCopy) {
    const TFileInformation &file = local.File(k);
    listing.FilesToCopy.push_back({UploadPath(local, file, settings), file.Size});
  }
  listing.BytesToCopy = plan.BytesToCopy;
  return listing;
}

namespace {

// Lets pending messages be processed; false when the run was cancelled.
bool KeepResponsive(Run &run) {
  run.view->ProcessMessages();
  return !run.DisconnectDone;
}

// Where the server stamps a file with the second its upload ends, that
// second must come after the local file's own: a file written and sent
// within one second would otherwise look the same as one edited again
// within the second of its upload, which must be sent. So when a file to
// send was written in the current second, the uploads wait for the next.
void WaitPastTheNewestLocalSecond(const Inventory &local, const std::vector<int> &files) {
  int64_t newest = 0;
  for (int k : files) newest = std::max(newest, local.File(k).ModTime);
  const auto now = std::chrono::system_clock::now();
  const int64_t now_second = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (newest != now_second) return;  // older, or stamped in the future: waiting would not help
  std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::seconds(now_second + 1)));
}

// The marks and counters the action phases work from.
void MarkPlan(RunData &data, const Plan &plan) {
  for (int i : plan.DirsToMake) data.DirFlag(i) = true;
  for (int j : plan.DirsToRemove) data.RemoveDirFlag(j) = true;
  for (int k = 0; k < data.Local.FileCount; ++k) data.Local.File(k).ToCopy = false;
  for (int k : plan.FilesToCopy) data.Local.File(k).ToCopy = true;
  for (int r : plan.FilesToDelete) data.Remote.File(r).ToDelete = true;
  for (int r : plan.LeftoverUploads) data.Remote.File(r).ToDelete = true;
  data.DirsToCreate = static_cast<int>(plan.DirsToMake.size());
  data.DirsToRemove = static_cast<int>(plan.DirsToRemove.size());
  data.FilesToCopy = static_cast<int>(plan.FilesToCopy.size());
  data.FilesToDelete = static_cast<int>(plan.FilesToDelete.size() + plan.LeftoverUploads.size());
  data.BytesToCopy = plan.BytesToCopy;
}

// A plan the guard holds back keeps its uploads and directories to make.
void WithholdDeletions(Plan &plan) {
  plan.FilesToDelete.clear();
  plan.DirsToRemove.clear();
}

// Applies the delete guard: the command line's --allow-deletes or the
// user's answer lets a held-back plan through.
void GuardDeletions(Run &run, Plan &plan) {
  const RunData &data = run.data;
  const int max_delete = data.RunSettings.MaxDelete;
  const int server_files = data.Remote.FileCount - static_cast<int>(plan.LeftoverUploads.size());
  const DeleteGuard guard = CheckDeleteGuard(plan, data.Local.FileCount, server_files, max_delete);
  if (!guard.held_back || run.AllowDeletes) return;
  if (!run.AutoRun) {
    const std::string question = "Delete " + std::to_string(guard.deletions) + " of " +
                                 std::to_string(guard.server_files) + " files on the server?";
    if (run.view->AskYesNo(question)) return;
    if (run.DisconnectDone) return;
  }
  run.logs.LogError(DeleteGuardText(guard, max_delete), true);
  WithholdDeletions(plan);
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

  if (run.Server.utf8) LeaveOutNamesNotInUtf8(run);
  ToComparableForm(local, remote, settings);
  const DirectoryMatches matches = MatchDirectories(local, remote, settings);
  Plan plan;
  plan.DirsToMake = DirectoriesToMake(matches, local.DirCount);
  plan.LeftoverUploads = LeftoverUploads(remote);

  // No deletion from an incomplete picture: what the local scan did not see
  // would look deleted.
  const bool may_delete = settings.Delete && data.LocalCoverage.Complete();
  if (settings.Delete && !may_delete)
    run.logs.LogError("Warning - the local scan did not see the whole site (" + CoverageGaps(data.LocalCoverage) +
                          "), so nothing was deleted on the server",
                      true);
  // Dot-entries and excluded entries stay on the server, and so does every
  // directory that holds one.
  const RemoteKeep keep = KeptOnServer(local, remote, matches, settings);
  if (may_delete) plan.DirsToRemove = DirectoriesToRemove(matches, keep, remote.DirCount);
  const std::string dirs_text = "To do:  Create " + std::to_string(plan.DirsToMake.size()) + " directories, ";
  ShowProgress(run, Label::LblDAProg, dirs_text + "and remove " + std::to_string(plan.DirsToRemove.size()) + "...");
  if (!KeepResponsive(run)) return;

  const KeepGoing keep_going = [&run] { return KeepResponsive(run); };
  // Where a LIST time cannot decide, the server is asked for the time to
  // the second (MDTM); only for those files, so a run without changes stays
  // cheap.
  ServerTimes times(run);
  std::optional<std::vector<int>> copy =
      FilesToCopy(local, remote, matches, settings, keep_going, times.Source(), ServerKeepsLocalTimes(run));
  if (!copy || run.DisconnectDone) return;
  times.Probe(matches);
  if (run.DisconnectDone) return;
  plan.FilesToCopy = std::move(*copy);
  for (int k : plan.FilesToCopy) plan.BytesToCopy += local.File(k).Size;
  const std::string copy_text = "copy " + std::to_string(plan.FilesToCopy.size()) + " files (" +
                                std::to_string(KilobytesRounded(plan.BytesToCopy)) + "KB), ";
  ShowProgress(run, Label::LblDAProg,
               dirs_text + copy_text + "and delete " + std::to_string(plan.DirsToRemove.size()) + " dirs...");
  if (!KeepResponsive(run)) return;

  if (may_delete) {
    std::optional<std::vector<int>> deletions = FilesToDelete(local, remote, matches, keep, settings, keep_going);
    if (!deletions) return;
    plan.FilesToDelete = std::move(*deletions);
    GuardDeletions(run, plan);
    if (run.DisconnectDone) return;
  }
  if (!run.DryRun && !ServerKeepsLocalTimes(run)) WaitPastTheNewestLocalSecond(local, plan.FilesToCopy);
  MarkPlan(data, plan);
  run.PlannedActions = ListPlan(plan, local, remote, settings);
  const std::string todo = dirs_text + copy_text + "delete " + std::to_string(data.FilesToDelete) + " files " +
                           "and delete " + std::to_string(data.DirsToRemove) + " dirs";
  ShowProgress(run, Label::LblDAProg, todo);
  if (!KeepResponsive(run)) return;

  run.logs.LogSession("Create " + std::to_string(data.DirsToCreate) + " directories", true);
  run.logs.LogSession("Copy " + std::to_string(data.FilesToCopy) + " files (" +
                          std::to_string(KilobytesRounded(data.BytesToCopy)) + "KB)",
                      true);
  run.logs.LogSession("Delete " + std::to_string(data.FilesToDelete) + " files", true);
  run.logs.LogSession("Delete " + std::to_string(data.DirsToRemove) + " dirs", true);
  // A run started from a preview's plan says so when the sides have changed
  // since: it has decided again and does what it found now.
  if (run.PreviewedPlan && *run.PreviewedPlan != *run.PlannedActions) {
    run.logs.LogSession("{The site or the server changed since the preview: the run decided again}", true);
    ShowProgress(run, Label::LblDAProg, todo + " (changed since the preview)");
  }
  MarkPhaseEnded(run, Label::LblDA, Label::LblDAProg);
}

}  // namespace tarnwell
