#include "engine/long_names.h"

#include <sys/stat.h>

#include <system_error>

namespace tarnwell {

namespace {

// Only a plain entry name is looked up: "." and "..", and anything that
// reaches into another directory, are no entry of this one.
bool PlainEntryName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

std::string GetLongName(const std::filesystem::path &directory, const std::string &name) {
  if (!PlainEntryName(name)) return kLongNameFailed;
  struct stat status {};
  if (::stat((directory / name).c_str(), &status) != 0) return kLongNameFailed;  // follows a link to a file
  return GetLongName(name, status.st_mode);
}

std::string GetLongName(const std::string &name, mode_t mode) {
  if (!PlainEntryName(name)) return kLongNameFailed;
  return S_ISREG(mode) || S_ISDIR(mode) ? name : std::string(kLongNameFailed);
}

std::string GetLongName(const std::string &name) { return GetLongName(std::filesystem::path("."), name); }

std::string LongPath(const std::string &path) { return path; }

}  // namespace tarnwell
