// What the Go button and a run from the command line both do before they
// hand a profile to the run: where the run writes, and the local directory
// it starts in.
#pragma once

#include <filesystem>
#include <string>

namespace tarnwell {

inline constexpr const char *kPreviewDirName = "preview";
inline constexpr const char *kLocalDirectoryFailure =
    "Directory specified as containing the local copy can not be accessed";

// The directory a run writes its files to: the program directory, or for a
// preview a "preview" directory in it (created for the owner alone), so that
// the logs of the last real run stay as they are.
std::filesystem::path RunDirectory(const std::filesystem::path &program_dir, bool preview);

// Makes the profile's local directory the current one; an empty one leaves
// the current directory where it is. False when it cannot be entered.
bool EnterLocalRoot(const std::string &local_root);

}  // namespace tarnwell
