#include "engine/remote_keep.h"

#include "engine/text.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tarnwell {
namespace {

std::string LastComponent(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ParentPath(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsDotName(const std::string &name) { return !name.empty() && name.front() == '.'; }

}  // namespace

RemoteKeep FindKeptRemoteEntries(const Inventory &remote, const std::vector<bool> &published,
                                 const ExcludeList &exclude, const std::vector<std::string> &held_back) {
  const std::unordered_set<std::string> held(held_back.begin(), held_back.end());
  const auto dir_count = static_cast<std::size_t>(std::max(remote.DirCount, 0));
  RemoteKeep keep;
  keep.directory_kept.assign(dir_count, false);
  keep.keep_directory.assign(dir_count, false);
  keep.file_kept.assign(static_cast<std::size_t>(std::max(remote.FileCount, 0)), false);

  std::unordered_map<std::string, std::size_t> by_path;
  std::vector<long> parent(dir_count, -1);
  for (std::size_t j = 0; j < dir_count; ++j) by_path.emplace(remote.Dirs[j], j);
  for (std::size_t j = 1; j < dir_count; ++j) {
    const auto found = by_path.find(ParentPath(remote.Dirs[j]));
    if (found != by_path.end() && found->second != j) parent[j] = static_cast<long>(found->second);
  }
  // Marks a directory and every directory above it as not to be removed.
  auto hold = [&](std::size_t j) {
    for (long d = static_cast<long>(j); d >= 0 && !keep.keep_directory[static_cast<std::size_t>(d)];
         d = parent[static_cast<std::size_t>(d)])
      keep.keep_directory[static_cast<std::size_t>(d)] = true;
  };

  // Parents are recorded before their children, so one pass in index order
  // carries a kept directory down to everything below it. A directory whose
  // listing cannot be trusted whole (the root among them) is kept with all
  // below it: what it holds is not known.
  for (std::size_t j = 0; j < dir_count; ++j) {
    const std::string &path = remote.Dirs[j];
    const std::string name = LastComponent(path);
    const bool doubtful =
        (j < remote.Doubtful.size() && remote.Doubtful[j]) || (j < remote.Kept.size() && remote.Kept[j]);
    if (j == 0 && !doubtful) continue;
    const bool inside_kept = parent[j] >= 0 && keep.directory_kept[static_cast<std::size_t>(parent[j])];
    const bool host_owned = IsDotName(name) && !(j < published.size() && published[j]);
    if (doubtful || inside_kept || host_owned || held.count(path) != 0 ||
        exclude.Matches(path, name, /*is_directory=*/true, /*ignore_case=*/true)) {
      keep.directory_kept[j] = true;
      hold(j);
    }
  }
  for (std::size_t r = 0; r < keep.file_kept.size(); ++r) {
    const TFileInformation &file = remote.Files[r];
    // What an interrupted upload left is ours to delete, wherever it lies.
    if (file.LeftoverUpload) continue;
    const auto dir = static_cast<std::size_t>(file.DirIndex);
    if (dir >= dir_count) continue;
    const std::string &dir_path = remote.Dirs[dir];
    const std::string path = dir_path.empty() ? file.LongName : dir_path + "/" + file.LongName;
    if (keep.directory_kept[dir] || IsDotName(file.LongName) || file.Kept || held.count(path) != 0 ||
        exclude.Matches(path, file.LongName, /*is_directory=*/false, /*ignore_case=*/true)) {
      keep.file_kept[r] = true;
      hold(dir);
    }
  }
  return keep;
}

bool KeptWholeWithoutListing(const RunData &data, const std::string &remote_dir) {
  std::string relative = remote_dir;
  if (relative.rfind("./", 0) == 0) relative.erase(0, 2);
  if (relative.empty() || relative == ".") return false;  // the root is always listed
  const std::string name = LastComponent(relative);
  const ProfileRecord &settings = data.RunSettings;
  if (ExcludeList(settings.Exclude).Matches(relative, name, /*is_directory=*/true, /*ignore_case=*/true)) return true;
  const std::vector<std::string> &held = data.Local.HeldBack;
  if (std::find(held.begin(), held.end(), relative) != held.end()) return true;
  if (!IsDotName(name)) return false;
  // A dot-directory the site publishes itself is listed like any other; the
  // local paths are compared without regard to case, as the names may have
  // been folded on the way to the server.
  const Inventory &local = data.Local;
  const std::string wanted = AsciiLowerCase(relative);
  for (int i = 1; i < local.DirCount; ++i) {
    const std::string &path = local.Dirs[static_cast<std::size_t>(i)];
    std::string rest = path.size() > settings.LocalRoot.size() ? path.substr(settings.LocalRoot.size()) : std::string();
    if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    if (AsciiLowerCase(rest) == wanted) return false;
  }
  return true;
}

}  // namespace tarnwell
