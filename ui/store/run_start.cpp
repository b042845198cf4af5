/*
 * Picks the directory a run writes to and moves the whole process into the profile's local
 * directory.
 */
#include "ui/store/run_start.h"

#include <system_error>

namespace tarnwell {

std::filesystem::path RunDirectory(const std::filesystem::path &program_dir, bool preview) {
  if (!preview) return program_dir;
  const std::filesystem::path run_dir = program_dir / kPreviewDirName;
  std::error_code ignored;
  // True only when the directory was made just now, so an existing one keeps the permissions it
  // has.
  if (std::filesystem::create_directory(run_dir, ignored))
    std::filesystem::permissions(run_dir, std::filesystem::perms::owner_all, ignored);
  return run_dir;
}

bool EnterLocalRoot(const std::string &local_root) {
  if (local_root.empty()) return true;
  std::error_code ec;
  std::filesystem::current_path(local_root, ec);
  return !ec;
}

}  // namespace tarnwell
