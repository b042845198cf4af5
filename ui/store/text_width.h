// Field widths of a profile and the text helpers that respect them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/text.h"  // the UTF-8 cut

namespace tarnwell {

inline constexpr std::size_t kNameWidth = 30;       // Name
inline constexpr std::size_t kHostWidth = 80;       // Host, User, Pass
inline constexpr std::size_t kDirWidth = 255;       // LocalRoot, LongRoot, RemoteRoot
inline constexpr std::size_t kMaxIniValue = 255;    // the most a value is read with
inline constexpr std::size_t kExcludeWidth = 1024;  // Exclude, read whole up to this

// The text cut to at most width bytes, never inside a UTF-8 character.
std::string CutToWidth(const std::string &text, std::size_t width);

// An exclusion list cut to at most width bytes at the end of a pattern, so
// that no pattern is left cut in two.
std::string CutPatternList(const std::string &patterns, std::size_t width);

enum class IntegerText { Valid, NotAnInteger, OutOfRange };

// A decimal integer with an optional sign and nothing else. Integers outside
// the 16-bit range (however many digits) are out of range.
IntegerText ParseInt16(const std::string &text, int16_t &value);

}  // namespace tarnwell
