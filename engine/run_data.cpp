#include "engine/run_data.h"

namespace tarnwell {

const char *SecurityKeyText(SecurityMode mode) {
  switch (mode) {
    case SecurityMode::None: return "none";
    case SecurityMode::Tls: return "tls";
    case SecurityMode::Implicit: return "implicit";
  }
  return "tls";
}

std::optional<SecurityMode> ParseSecurityKey(const std::string &text) {
  std::string lower;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t') continue;
    lower += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  if (lower == "none") return SecurityMode::None;
  if (lower == "tls") return SecurityMode::Tls;
  if (lower == "implicit") return SecurityMode::Implicit;
  return std::nullopt;
}

void Inventory::Create(bool with_long_dirs) {
  created = true;
  Dirs.assign(kDirSlots, std::string());
  LongDirs.assign(with_long_dirs ? kDirSlots : 0, std::string());
  DiskDirs.assign(kDirSlots, std::filesystem::path());
  ParentDirs.assign(kDirSlots, -1);
  DiskIdentities.assign(kDirSlots, DiskIdentity{});
  Doubtful.assign(kDirSlots, false);
  Kept.assign(kDirSlots, false);
  FirstFile.assign(kDirSlots, 0);
  LastFile.assign(kDirSlots, 0);
  DirCount = 0;
  Files.clear();
  FileCount = 0;
  Bytes = 0;
  HeldBack.clear();
}

void Inventory::Release() { *this = Inventory{}; }

long double MakeTimeKey(int year, int month, int day, int32_t minutes) {
  // The day part and the minute fraction are added first, then the year;
  // keys of both sides are computed the same way, so they compare as numbers.
  long double key = static_cast<long double>(month * 32 + day) + static_cast<long double>(minutes) / 1440.0L;
  // The year term is a 32-bit integer product (wrapping, never undefined).
  const auto year_term = static_cast<int32_t>(static_cast<int64_t>(year) * 500);
  return key + static_cast<long double>(year_term);
}

}  // namespace tarnwell
