#include "ui/store/profile_store.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>

#include "engine/run_errors.h"
#include "engine/text.h"
#include "ftplib/server_certificate.h"
#include "ui/store/ini_file.h"
#include "ui/store/profile_fields.h"
#include "ui/store/text_width.h"

namespace tarnwell {

namespace {

constexpr int kFileVersion = 141;

// The key stream of the password scrambler: k -> (m*k + a) mod 256. With m
// one more than a multiple of four and a odd, the step runs through all 256
// bytes before it repeats.
constexpr unsigned kKeyMultiplier = 0x65;
constexpr unsigned kKeyAddend = 0x3B;

// The value bytes that follow the length byte: at least 31, so that a short
// password still fills a value of 66 digits.
constexpr std::size_t kMinimumPasswordBytes = 31;

// Reads a 16-bit integer key: missing or not an integer gives the default,
// out of range stops the reading.
int16_t ReadInt16(const IniFile &ini, const std::string &section, const std::string &key, int16_t default_value) {
  if (!ini.HasKey(section, key)) return default_value;
  int16_t value = 0;
  switch (ParseInt16(ini.ReadString(section, key, ""), value)) {
    case IntegerText::Valid: return value;
    case IntegerText::NotAnInteger: return default_value;
    case IntegerText::OutOfRange: break;
  }
  throw UnhandledError::RangeCheck();
}

// A boolean is read as an integer: anything but 0 is true.
bool ReadBool(const IniFile &ini, const std::string &section, const std::string &key, bool default_value) {
  if (!ini.HasKey(section, key)) return default_value;
  int16_t value = 0;
  switch (ParseInt16(ini.ReadString(section, key, ""), value)) {
    case IntegerText::Valid: return value != 0;
    case IntegerText::OutOfRange: return true;  // too big to be 0
    case IntegerText::NotAnInteger: break;
  }
  return default_value;
}

std::string ReadText(const IniFile &ini, const std::string &section, const std::string &key,
                     const std::string &default_value, std::size_t width) {
  return CutToWidth(CutToWidth(ini.ReadString(section, key, default_value), kMaxIniValue), width);
}

void ReadField(const IniFile &ini, const std::string &section, const ProfileField &field, ProfileRecord &r) {
  const std::string key = field.key;
  switch (field.kind) {
    case FieldKind::Text:
    case FieldKind::Directory: {
      const std::string missing = field.missing_from != nullptr ? r.*field.missing_from : field.missing_text;
      r.*field.text = ReadText(ini, section, key, missing, field.width);
      return;
    }
    case FieldKind::Password:
      r.*field.text = CutToWidth(DecodePassword(ini.ReadString(section, key, "")), field.width);
      return;
    case FieldKind::Patterns:  // read whole up to its own width, beyond kMaxIniValue
      r.*field.text = CutPatternList(ini.ReadString(section, key, field.missing_text), field.width);
      return;
    case FieldKind::Flag: r.*field.flag = ReadBool(ini, section, key, field.missing_flag); return;
    case FieldKind::Number: {
      const int16_t value = ReadInt16(ini, section, key, field.missing_number);
      const bool outside = value < field.low || value > field.high;
      r.*field.number = !outside                                    ? value
                        : field.out_of_range == OutOfRange::Nearest ? std::clamp(value, field.low, field.high)
                                                                    : field.missing_number;
      return;
    }
    case FieldKind::Security:
      // A value that is none of the three is taken as TLS: whoever wrote it
      // did not ask for plain FTP.
      if (ini.HasKey(section, key))
        r.*field.security = ParseSecurityKey(ini.ReadString(section, key, "")).value_or(SecurityMode::Tls);
      return;
    case FieldKind::Certificate: r.*field.text = ftplib::NormalFingerprint(ini.ReadString(section, key, "")); return;
  }
}

// The value as the file holds it.
std::string StoredValue(const ProfileField &field, const ProfileRecord &r) {
  switch (field.kind) {
    case FieldKind::Text:
    case FieldKind::Directory:
    case FieldKind::Patterns:
    case FieldKind::Certificate: return r.*field.text;
    case FieldKind::Password: return EncodePassword(r.*field.text);
    case FieldKind::Flag: return r.*field.flag ? "1" : "0";
    case FieldKind::Number: return std::to_string(r.*field.number);
    case FieldKind::Security: return SecurityKeyText(r.*field.security);
  }
  return {};
}

ProfileRecord ReadProfile(const IniFile &ini, const std::string &section) {
  ProfileRecord r;
  for (const ProfileField &field : ProfileFields()) ReadField(ini, section, field, r);
  return r;
}

void WriteProfile(IniFile &ini, const std::string &section, const ProfileRecord &r) {
  for (const ProfileField &field : ProfileFields()) ini.WriteString(section, field.key, StoredValue(field, r));
}

// Seeded from the clock (and the system's entropy) on first use.
uint8_t RandomByte() {
  static std::mt19937 generator([] {
    std::random_device device;
    auto ticks = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    return device() ^ ticks;
  }());
  return static_cast<uint8_t>(generator() & 0xFF);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the pair of digits at pair index i; nullopt when the value
// ends before it. A character that is no hexadecimal digit is unreadable.
std::optional<uint8_t> ByteAt(const std::string &value, std::size_t i) {
  if (value.size() < 2 * i + 2) return std::nullopt;
  int high = HexDigit(value[2 * i]);
  int low = HexDigit(value[2 * i + 1]);
  if (high < 0 || low < 0) throw UnhandledError::RangeCheck();
  return static_cast<uint8_t>(high * 16 + low);
}

}  // namespace

uint8_t NextKeyByte(uint8_t k) { return static_cast<uint8_t>((kKeyMultiplier * k + kKeyAddend) & 0xFF); }

std::string EncodePassword(const std::string &password) {
  static const char *digits = "0123456789ABCDEF";
  // The length byte holds at most 255; a longer text (more than the field
  // holds) is cut at a character boundary.
  const std::string pass = CutToWidth(password, 255);
  std::string value;
  auto emit = [&](uint8_t byte) {
    value += digits[byte >> 4];
    value += digits[byte & 0x0F];
  };
  const uint8_t s = RandomByte();
  emit(s);
  uint8_t k = NextKeyByte(s);
  emit(static_cast<uint8_t>(pass.size()) ^ k);
  // At least 31 bytes, the characters repeated from the first; a longer
  // password carries every character, the key stream going on.
  const std::size_t count = std::max(kMinimumPasswordBytes, pass.size());
  for (std::size_t i = 0; i < count; ++i) {
    k = NextKeyByte(k);
    uint8_t c = pass.empty() ? RandomByte() : static_cast<uint8_t>(pass[i % pass.size()]);
    emit(c ^ k);
  }
  return value;
}

std::string DecodePassword(const std::string &value) {
  // A value too short for what it announces reads as no password at all.
  auto s = ByteAt(value, 0);
  if (!s) return {};
  uint8_t k = NextKeyByte(*s);
  auto length_byte = ByteAt(value, 1);
  if (!length_byte) return {};
  const std::size_t length = *length_byte ^ k;
  std::string password;
  for (std::size_t i = 0; i < length; ++i) {
    k = NextKeyByte(k);
    auto byte = ByteAt(value, 2 + i);
    if (!byte) return {};
    password += static_cast<char>(*byte ^ k);
  }
  return password;
}

ProfileStore::ProfileStore(std::filesystem::path ini_path) : ini_path_(std::move(ini_path)) {}

void ProfileStore::ReadIniFile() {
  count_ = 0;
  read_whole_ = false;
  const IniFile ini(ini_path_);
  if (ini.Unreadable()) throw UnhandledError(ini.Problem());
  ReadInt16(ini, "Main", "Version", 0);
  const int16_t wanted = ReadInt16(ini, "Main", "NumProfiles", 0);
  if (wanted < 0) throw UnhandledError::RangeCheck();
  const int to_read = std::min<int>(wanted, kMaxProfiles);
  for (int i = 0; i < to_read; ++i) {
    table_[static_cast<std::size_t>(i)] = ReadProfile(ini, "Profile" + std::to_string(i));
    count_ = i + 1;  // only whole profiles count
  }
  if (wanted > kMaxProfiles) throw UnhandledError::RangeCheck();
  read_whole_ = true;
}

void ProfileStore::WriteIniFile() const {
  // The table holds only part of the file: writing it would lose the rest.
  if (!read_whole_)
    throw UnhandledError(ini_path_.string() + " was not read whole; it is left as it is until it is repaired");
  IniFile ini(ini_path_, /*load=*/false);
  ini.BeginBatch();
  ini.WriteString("Main", "Version", std::to_string(kFileVersion));
  ini.WriteString("Main", "NumProfiles", std::to_string(count_));
  for (int i = 0; i < count_; ++i)
    WriteProfile(ini, "Profile" + std::to_string(i), table_[static_cast<std::size_t>(i)]);
  if (!ini.EndBatch()) throw UnhandledError("Unable to write to " + ini_path_.string());
}

void ProfileStore::AddProfile(const ProfileRecord &record) {
  if (count_ >= kMaxProfiles) throw UnhandledError::RangeCheck();
  table_[static_cast<std::size_t>(count_)] = CutToWidths(record);
  ++count_;
}

namespace {
// The slot of the later held profile with exactly this name, -1 if none.
int FindExact(const std::array<ProfileRecord, kMaxProfiles> &table, int count, const std::string &name) {
  for (int i = count - 1; i >= 0; --i)
    if (table[static_cast<std::size_t>(i)].Name == name) return i;
  return -1;
}
}  // namespace

void ProfileStore::DeleteProfile(const std::string &name) {
  int slot = FindExact(table_, count_, name);
  if (slot < 0) return;
  for (int i = slot; i + 1 < count_; ++i) table_[static_cast<std::size_t>(i)] = table_[static_cast<std::size_t>(i) + 1];
  --count_;
  table_[static_cast<std::size_t>(count_)] = ProfileRecord{};
}

ProfileRecord ProfileStore::GetProfile(const std::string &name) const {
  int slot = FindExact(table_, count_, name);
  // No such profile: an empty record with the defaults of a new profile.
  return slot < 0 ? ProfileRecord{} : table_[static_cast<std::size_t>(slot)];
}

void ProfileStore::PutProfile(const ProfileRecord &record) {
  int slot = FindExact(table_, count_, record.Name);
  if (slot >= 0) table_[static_cast<std::size_t>(slot)] = CutToWidths(record);
}

ProfileRecord ProfileStore::GetProfileByIndex(int index) const {
  if (index < 0 || index >= count_) throw UnhandledError::RangeCheck();
  return table_[static_cast<std::size_t>(index)];
}

bool ProfileStore::ProfileNameUsed(const std::string &name) const {
  const std::string wanted = Latin1LowerCase(name);
  for (int i = 0; i < count_; ++i)
    if (Latin1LowerCase(table_[static_cast<std::size_t>(i)].Name) == wanted) return true;
  return false;
}

}  // namespace tarnwell
