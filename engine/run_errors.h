// Errors that a phase does not handle: they stop the run where it is, and
// the view shows their text in the platform's error box.
#pragma once

#include <stdexcept>
#include <string>

namespace tarnwell {

// What a caller may want to tell apart without reading the text.
enum class ErrorKind {
  General,
  RangeCheck,  // a number or an index outside what it may be
};

struct UnhandledError : std::runtime_error {
  explicit UnhandledError(const std::string &text, ErrorKind error_kind = ErrorKind::General)
      : std::runtime_error(text), kind(error_kind) {}
  // "Range check error", of kind RangeCheck.
  static UnhandledError RangeCheck() { return UnhandledError("Range check error", ErrorKind::RangeCheck); }

  ErrorKind kind;
};

}  // namespace tarnwell
