// Long file name services. Every file here has one name: the long name of an
// entry is its name, and a path's long form is the path itself. Names are
// never wrapped in quotes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tarnwell {

inline constexpr const char *kLongNameFailed = "Failed!";

// The name of an existing entry of `directory` that is an ordinary file or a
// directory (a name that begins with "." included); "Failed!" otherwise.
std::string GetLongName(const std::filesystem::path &directory, const std::string &name);
// The same for an entry of the current directory.
std::string GetLongName(const std::string &name);
// The same for an entry whose status is known already (`mode` as stat(2)
// gives it, a link followed): nothing is looked up again.
std::string GetLongName(const std::string &name, mode_t mode);

// The long form of a full path: the path unchanged.
std::string LongPath(const std::string &path);

}  // namespace tarnwell
