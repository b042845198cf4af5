#include "engine/long_names.h"

#include <system_error>

namespace tarnwell {

std::string GetLongName(const std::filesystem::path &directory, const std::string &name) {
  // Only a plain entry name is looked up: "." and "..", and anything that
  // reaches into another directory, are no entry of this one.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return kLongNameFailed;
  std::error_code ec;
  const auto status = std::filesystem::status(directory / name, ec);  // follows a link to a file
  if (ec) return kLongNameFailed;
  if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status)) return kLongNameFailed;
  return name;
}

std::string GetLongName(const std::string &name) { return GetLongName(std::filesystem::path("."), name); }

std::string LongPath(const std::string &path) { return path; }

}  // namespace tarnwell
