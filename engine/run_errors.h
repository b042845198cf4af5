// Errors that a phase does not handle: they stop the run where it is, and
// the view shows their text in the platform's error box.
#pragma once

#include <stdexcept>
#include <string>

namespace tarnwell {

struct UnhandledError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tarnwell
