// The profile table (16 slots) and its file "Trnwl.ini". Plain C++: a run
// without a display uses it as the windows do.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/run_data.h"

namespace tarnwell {

inline constexpr int kMaxProfiles = 16;

class ProfileStore {
 public:
  explicit ProfileStore(std::filesystem::path ini_path);

  const std::filesystem::path &IniPath() const { return ini_path_; }

  // Fills the table from the file; a missing file gives zero profiles.
  // An unreadable value stops the reading with UnhandledError("Range check
  // error"); what was read before stays. A file that exists but cannot be
  // read gives UnhandledError("Cannot open file <path>", with the reason
  // unless it is the access rights) and no profiles.
  void ReadIniFile();
  // Rewrites the file (mode 0600) from the table; UnhandledError("Unable to
  // write to <path>") when a value cannot be written. After a ReadIniFile
  // that stopped early, the table is only part of the file: the write is
  // refused with an UnhandledError, and the file stays as it is.
  void WriteIniFile() const;

  void AddProfile(const ProfileRecord &record);  // "Range check error" when full
  void DeleteProfile(const std::string &name);   // exact name, the later of equals
  ProfileRecord GetProfile(const std::string &name) const;
  void PutProfile(const ProfileRecord &record);
  ProfileRecord GetProfileByIndex(int index) const;
  int ProfileCount() const { return count_; }
  // True when a held name equals this one without regard to letter case.
  bool ProfileNameUsed(const std::string &name) const;

 private:
  std::filesystem::path ini_path_;
  std::array<ProfileRecord, kMaxProfiles> table_{};
  int count_ = 0;
  bool read_whole_ = true;  // false after a ReadIniFile that stopped early
};

// The scrambled "Pass" value: 66 hexadecimal digits for up to 31 characters;
// a longer password carries all its characters (4 + 2 x length digits).
std::string EncodePassword(const std::string &password);
// A value too short for the length it announces reads as an empty password;
// a character that is no hexadecimal digit among those read gives
// UnhandledError("Range check error").
std::string DecodePassword(const std::string &value);
uint8_t NextKeyByte(uint8_t k);

}  // namespace tarnwell
