// The keys of a profile, listed once: what each holds, how wide it may be,
// what it reads as when it is missing, and how --edit takes it. The store
// reads, writes and cuts a profile by this table; the profile commands set
// and list the keys by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "engine/run_data.h"

namespace tarnwell {

enum class FieldKind {
  Text,         // one line of at most `width` bytes
  Directory,    // a Text naming a local directory (--edit makes it absolute)
  Password,     // stored scrambled; never given on the command line
  Patterns,     // the exclusion list, cut only where a pattern ends
  Flag,         // stored as 0 or 1
  Number,       // a 16-bit integer, from `low` to `high`
  Security,     // none, tls or implicit
  Certificate,  // a fingerprint, "SHA256:" and 64 hexadecimal digits, or empty
};

// What a stored number outside its range is read as.
enum class OutOfRange { Default, Nearest };

struct ProfileField {
  const char *key;  // as written in Trnwl.ini; --edit takes it in any letter case
  FieldKind kind;
  // The member it fills: text for the text kinds, flag, number or security.
  std::string ProfileRecord::*text = nullptr;
  bool ProfileRecord::*flag = nullptr;
  int16_t ProfileRecord::*number = nullptr;
  SecurityMode ProfileRecord::*security = nullptr;
  std::size_t width = 0;  // the most bytes a text holds; 0: not cut
  // What a missing key reads as: the text, or the field read before it.
  const char *missing_text = "";
  std::string ProfileRecord::*missing_from = nullptr;
  bool missing_flag = false;
  int16_t missing_number = 0;
  int16_t low = std::numeric_limits<int16_t>::min();
  int16_t high = std::numeric_limits<int16_t>::max();
  OutOfRange out_of_range = OutOfRange::Default;
  bool may_be_empty = true;  // --edit refuses an empty value where false
  // The member holding the long form of this directory: --edit sets it
  // together with this one and warns when the path is no directory (yet).
  std::string ProfileRecord::*long_form = nullptr;
  int listed = 0;  // the key's place in --edit's list of keys; 0: not listed

  bool HasRange() const {
    return low != std::numeric_limits<int16_t>::min() || high != std::numeric_limits<int16_t>::max();
  }
};

// Every field, in the order of the keys in the file.
std::span<const ProfileField> ProfileFields();
// The field of this key in any letter case; nullptr for an unknown key.
const ProfileField *FindProfileField(const std::string &key);
// The keys --edit takes, in their listed order: "Name, Host, ...".
std::string ListedProfileKeys();

// The record with every text cut to its field's width, never inside a UTF-8
// character (the exclusion list where a pattern ends).
ProfileRecord CutToWidths(ProfileRecord record);

}  // namespace tarnwell
