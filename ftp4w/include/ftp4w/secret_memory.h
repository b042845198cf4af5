// Passwords in memory, for the library and for the programs that hand it
// passwords alike: header-only C++ that each of them compiles for itself.
// It is no part of the library's C interface, and nothing here is exported.
#pragma once

#include <string.h>  // explicit_bzero
#include <sys/resource.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cctype>
#include <cstddef>
#include <string>

namespace ftp4w::secret {

// Overwrites size bytes at bytes (memory owned elsewhere, such as a line
// buffer of readline's).
inline void WipeBytes(void *bytes, std::size_t size) {
  if (bytes != nullptr && size > 0) explicit_bzero(bytes, size);
}

// Overwrites every byte the string owns (its whole capacity) and empties it.
inline void WipeText(std::string &text) {
  text.resize(text.capacity());  // the bytes past the end may hold an older copy
  WipeBytes(text.data(), text.size());
  text.clear();
}

// Keeps the process from dumping core from now on: a core file would hold
// every password in the clear.
inline void ForbidCoreDumps() {
#if defined(__linux__)
  // Not dumpable: no core file, whatever the core limit or the core pattern
  // (a pipe to a crash collector ignores the limit).
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

// A "PASS password" command line: the verb in any letter case, a space.
inline bool IsPassCommand(const std::string &line) {
  if (line.size() < 5 || line[4] != ' ') return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::toupper(static_cast<unsigned char>(line[i])) != "PASS"[i]) return false;
  }
  return true;
}

// The form in which a command line is traced or shown: the argument of a
// PASS command becomes "****"; any other line stays as it is.
inline std::string MaskedPassCommand(const std::string &line) {
  return IsPassCommand(line) ? line.substr(0, 4) + " ****" : line;
}

}  // namespace ftp4w::secret
