// The walk both scans share: directories are visited level by level, in
// the order in which they were registered, so that every run numbers the
// directories and files of a tree the same way.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/run_data.h"
#include "engine/run_logs.h"

namespace tarnwell {

// What the visit of one directory means for the walk.
enum class DirectoryVisit {
  Next,       // go on with the next directory
  LastOne,    // this directory is done, but no further one is visited
  Cancelled,  // stop at once: the run is gone, and with it the inventory
};

// Visits every directory of `inventory` whose mark in `pending` is set.
// Visiting directory i (`visit(i)`) may register sub-directories after the
// last one, marked in `pending`: those are visited in the next pass, one
// level deeper. The files recorded during a visit are the directory's own,
// FirstFile to LastFile. False when a visit was cancelled.
template <typename Visit>
bool VisitLevelByLevel(Inventory &inventory, std::vector<bool> &pending, Visit visit) {
  for (bool visited = true; visited;) {
    visited = false;
    const int count = inventory.DirCount;
    for (int i = 0; i < count; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      if (!pending[slot]) continue;
      inventory.FirstFile[slot] = inventory.FileCount;
      const DirectoryVisit outcome = visit(i);
      if (outcome == DirectoryVisit::Cancelled) return false;
      pending[slot] = false;
      inventory.LastFile[slot] = inventory.FileCount - 1;
      if (outcome == DirectoryVisit::LastOne) return true;
      visited = true;
    }
  }
  return true;
}

// Counts one more recorded file. Both scans warn once when their count
// reaches kFileWarningCount: in their own list, the session log and the
// errors log.
inline void CountRecordedFile(Inventory &inventory, RunLogs &logs,
                              void (RunLogs::*own_list)(const std::string &, bool)) {
  ++inventory.FileCount;
  if (inventory.FileCount != kFileWarningCount) return;
  const std::string warning = kManyFilesWarning;
  (logs.*own_list)(warning, true);
  logs.LogSession(warning, true);
  logs.LogError(warning, true);
}

}  // namespace tarnwell
