// Where Tarnwell keeps "Trnwl.ini", its logs, "ftpp21.log" and "ftpdir.tmp".
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace tarnwell {

// In this order: the directory given with --home, the environment variable
// TARNWELL_HOME, the program file's directory when it is a portable copy (see
// IsPortableCopy: the build tree, a copy unpacked somewhere), else
// $XDG_CONFIG_HOME/tarnwell or ~/.config/tarnwell. A chosen directory that does not exist yet is created.
// Throws std::runtime_error with a message for the user when none can be used,
// and UnsafeProgramDir when the chosen one is not the user's own or others
// can write to it (they could plant links among its files).
std::filesystem::path ResolveProgramDir(const std::optional<std::string> &home_option);

struct UnsafeProgramDir : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// True when the program's directory is writable and holds the FTP library
// beside the program; an installed copy keeps the library in a directory of
// its own and its files in the user's configuration directory.
bool IsPortableCopy(const std::string &program_dir);

inline constexpr const char *kIniFileName = "Trnwl.ini";

}  // namespace tarnwell
