// What the run never deletes on the server: entries whose names begin with
// "." (the host may own some of them, a ".ftpquota" or a ".ssh"), entries
// that the profile's exclusion list names, and everything inside such a
// directory, unless the site publishes that dot-directory itself (then its
// other entries are the site's like any other). A directory that holds a
// kept entry is not removed either. Nor is anything deleted in a directory
// whose listing cannot be trusted whole (Inventory::Doubtful) or below it,
// or that may be a link of the server's owner (Inventory::Kept,
// TFileInformation::Kept).
#pragma once

#include <string>
#include <vector>

#include "engine/exclude_list.h"
#include "engine/run_data.h"

namespace tarnwell {

struct RemoteKeep {
  std::vector<bool> file_kept;       // by remote file index
  std::vector<bool> directory_kept;  // the directory and all below it
  std::vector<bool> keep_directory;  // not to be removed: kept, or holds something kept

  bool FileKept(int file) const { return file_kept[static_cast<std::size_t>(file)]; }
  bool MayRemoveDirectory(int dir) const { return !keep_directory[static_cast<std::size_t>(dir)]; }
};

// `remote` holds directories relative to the remote root ("" for the root,
// "docs/old" below it), as the planner makes them; `published` tells for
// each remote directory whether the local site has it too. Names are matched
// against the exclusion list without regard to ASCII case: the server's
// names may have been folded to one case.
// `held_back` are paths (relative to the remote root) that stay whole
// because the local site cannot say what belongs there.
RemoteKeep FindKeptRemoteEntries(const Inventory &remote, const std::vector<bool> &published,
                                 const ExcludeList &exclude, const std::vector<std::string> &held_back = {});

// True for a remote directory (as the remote scan names it, "./a/b") that
// the run keeps whole whatever it holds, so that it need not be listed at
// all: one the exclusion list names, one the local scan held back, or a
// dot-directory that the local site does not have (such directories are
// often the host's, and may not even be readable).
bool KeptWholeWithoutListing(const RunData &data, const std::string &remote_dir);

}  // namespace tarnwell
