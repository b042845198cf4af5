// Passwords in memory: the library's copies are wiped before their memory
// is given back, and a process that has handed the library a password does
// not dump core (a core file would hold it in the clear).
#pragma once

#include <string>

#include "ftp4w/secret_memory.h"

namespace ftp4w::detail {

using secret::ForbidCoreDumps;
using secret::WipeText;

// One copy of a secret that wipes itself when it goes; shared rather than
// copied where it must travel (to a worker thread).
class SecretText {
 public:
  explicit SecretText(const char *text) : text_(text != nullptr ? text : "") {}
  ~SecretText() { WipeText(text_); }
  SecretText(const SecretText &) = delete;
  SecretText &operator=(const SecretText &) = delete;
  const char *c_str() const { return text_.c_str(); }

 private:
  std::string text_;
};

// The form in which a command line is traced or shown: the argument of
// PASS (in any letter case) becomes "****".
inline std::string ShownCommand(const std::string &line) { return secret::MaskedPassCommand(line); }

}  // namespace ftp4w::detail
