// Finding the profile that the command line names.
#pragma once

#include <optional>
#include <string>

#include "ui/store/profile_store.h"

namespace tarnwell {

// The held profile whose name equals the argument, "_" standing for a space
// and letters A..Z compared without regard to case. When nothing matches
// that way the argument is tried as it stands, so that a name that holds
// "_" itself can be run too. The later of equal names wins.
std::optional<std::string> FindCommandLineProfile(const ProfileStore &store, const std::string &argument);

// The held profile whose name equals this one without regard to letter case
// (the rule that keeps names unique), the later of equals.
std::optional<std::string> FindProfileIgnoringCase(const ProfileStore &store, const std::string &name);

}  // namespace tarnwell
