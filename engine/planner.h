// The planner as plain data: functions over the two inventories and the
// run's settings that say what a run will do, without a window, a log or a
// server. The phase DecideActions (engine/run.h) runs them between its
// progress texts and puts the result on the inventories for the action
// phases.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/remote_keep.h"
#include "engine/run_data.h"

namespace tarnwell {

// What one run does, in the order in which it does it. The numbers are
// indexes into the inventories the plan was made from.
struct Plan {
  std::vector<int> FilesToDelete;  // remote file records, in listing order
  std::vector<int> DirsToRemove;   // remote directories, children before parents
  std::vector<int> DirsToMake;     // local directories, parents before children
  std::vector<int> FilesToCopy;    // local file records, in scan order
  int64_t BytesToCopy = 0;
  // Remote files that interrupted uploads left under their temporary names:
  // deleted whatever Delete says, beside FilesToDelete and in its order.
  std::vector<int> LeftoverUploads;

  bool operator==(const Plan &) const = default;
};

// For each local directory the remote directory of the same relative path,
// and the other way round; -1 where there is none.
struct DirectoryMatches {
  std::vector<int> local;   // by local directory index
  std::vector<int> remote;  // by remote directory index

  int OfLocal(int dir) const { return local[static_cast<std::size_t>(dir)]; }
  int OfRemote(int dir) const { return remote[static_cast<std::size_t>(dir)]; }
};

// Called every so many files while a list is worked through; false stops
// the work (the run was cancelled).
using KeepGoing = std::function<bool()>;

// Rewrites both directory tables to paths relative to the site's root
// (the root itself empty) and the local names to the form in which they are
// compared with the server's: letter case folded as the profile says, and
// without long names the short name as the long one. The action phases
// build their paths from this form.
void ToComparableForm(Inventory &local, Inventory &remote, const ProfileRecord &settings);

// The functions below take both inventories in comparable form.
DirectoryMatches MatchDirectories(const Inventory &local, const Inventory &remote, const ProfileRecord &settings);
// Local directories without a counterpart on the server, parents first.
std::vector<int> DirectoriesToMake(const DirectoryMatches &matches, int local_dirs);
// What stays on the server whatever the local site holds: dot-entries,
// what the exclusion list names, the paths the local site holds back
// (names that collide), and the directories holding them.
RemoteKeep KeptOnServer(const Inventory &local, const Inventory &remote, const DirectoryMatches &matches,
                        const ProfileRecord &settings);
// Remote directories without a local counterpart that hold nothing kept,
// children first.
std::vector<int> DirectoriesToRemove(const DirectoryMatches &matches, const RemoteKeep &keep, int remote_dirs);
// Asks the server for a remote file's time to the second (MDTM): the
// calendar time of the reply counted like UTC (CalendarSeconds), as the
// server gave it; nullopt when it cannot tell. Called with the local and the
// remote file index.
using ExactTimeSource = std::function<std::optional<int64_t>(int local_file, int remote_file)>;

// Whether a remote file of the same name and size is at least as new as the
// local one. Exact server times (MLSD) are compared with the local file's
// second in UTC. A LIST time, on the server's clock to the minute (or the
// day), is compared with the local time shifted by TimeDif; where that span
// holds the local time, `exact` decides: an MDTM time that agrees with the
// LIST time to the minute is on the same clock (a server that answers in its
// local time), any other is UTC. The same second counts as current only
// when the server keeps the local file's time (`server_keeps_local_times`);
// elsewhere the server's time is when the upload ended, and an edit made
// within that second must still go. Records without these times (and
// without a source) compare their time keys: the remote key must be the
// greater.
bool RemoteIsCurrent(const TFileInformation &local_file, const TFileInformation &remote_file,
                     const ProfileRecord &settings, const std::function<std::optional<int64_t>()> &exact = {},
                     bool server_keeps_local_times = false);

// A local file is uploaded unless the matching remote directory holds a file
// of the same name and size that is at least as new (RemoteIsCurrent).
// Empty when stopped.
std::optional<std::vector<int>> FilesToCopy(const Inventory &local, const Inventory &remote,
                                            const DirectoryMatches &matches, const ProfileRecord &settings,
                                            const KeepGoing &keep_going = {}, const ExactTimeSource &exact = {},
                                            bool server_keeps_local_times = false);
// A remote file is deleted when the corresponding local directory holds no
// file of its name and it is not kept; files of the remote root only with
// DelFromRoot. Left out: the leftovers of interrupted uploads, which
// LeftoverUploads names. Empty when stopped.
std::optional<std::vector<int>> FilesToDelete(const Inventory &local, const Inventory &remote,
                                              const DirectoryMatches &matches, const RemoteKeep &keep,
                                              const ProfileRecord &settings, const KeepGoing &keep_going = {});

// Remote files left under an upload's temporary name.
std::vector<int> LeftoverUploads(const Inventory &remote);

// The whole plan at once. Deletions and removals only when `may_delete`
// (Delete on and a complete local picture).
Plan MakePlan(const Inventory &local, const Inventory &remote, const ProfileRecord &settings, bool may_delete);

// The guard against a run that would wipe the site on the server: a wrong
// or empty local folder looks like a site whose files were all deleted.
struct DeleteGuard {
  bool held_back = false;
  bool empty_site = false;  // held back because the local site holds no file
  int deletions = 0;        // files the plan would delete
  int server_files = 0;     // files on the server
};
// MaxDelete is the largest share, in percent of the files on the server,
// that one run may delete when it deletes more than 3 files (100: no
// limit; 0: no deletion at all). A plan that deletes or removes anything
// from an empty local site is always held back.
DeleteGuard CheckDeleteGuard(const Plan &plan, int local_files, int server_files, int max_delete);
// The errors-log line for a plan the guard held back.
std::string DeleteGuardText(const DeleteGuard &guard, int max_delete);

// The paths the action phases send and the preview shows.
std::string DeletePath(const Inventory &remote, const TFileInformation &file);  // as the server listed it
std::string RemovePath(const Inventory &remote, int dir);
std::string MakePath(const Inventory &local, int dir, const ProfileRecord &settings);
std::string UploadPath(const Inventory &local, const TFileInformation &file, const ProfileRecord &settings);

// The plan as the user reads it: the paths of each list in run order.
struct PlanListing {
  struct Upload {
    std::string path;
    int64_t size = 0;
    bool operator==(const Upload &) const = default;
  };
  std::vector<std::string> FilesToDelete;
  std::vector<std::string> DirsToRemove;
  std::vector<std::string> DirsToMake;
  std::vector<Upload> FilesToCopy;
  int64_t BytesToCopy = 0;

  bool Empty() const {
    return FilesToDelete.empty() && DirsToRemove.empty() && DirsToMake.empty() && FilesToCopy.empty();
  }
  bool operator==(const PlanListing &) const = default;
};
PlanListing ListPlan(const Plan &plan, const Inventory &local, const Inventory &remote, const ProfileRecord &settings);

}  // namespace tarnwell
