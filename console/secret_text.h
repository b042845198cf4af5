// Gannet's copies of a password: wiped once used, never in a core file.
#pragma once

#include <string>
#include <vector>

#include "ftp4w/secret_memory.h"

namespace gannet {

// The wiping, the core-file guard and the PASS line test are the library's
// own (header-only): a password is handled alike on both sides of the call.
using ftp4w::secret::ForbidCoreDumps;
using ftp4w::secret::IsPassCommand;
using ftp4w::secret::MaskedPassCommand;
using ftp4w::secret::WipeBytes;
using ftp4w::secret::WipeText;

// Wipes the strings it names when it goes out of scope.
class WipeOnExit {
 public:
  template <typename... Texts>
  explicit WipeOnExit(Texts &...texts) : texts_{&texts...} {}
  ~WipeOnExit() {
    for (std::string *text : texts_) WipeText(*text);
  }
  WipeOnExit(const WipeOnExit &) = delete;
  WipeOnExit &operator=(const WipeOnExit &) = delete;

 private:
  std::vector<std::string *> texts_;
};

}  // namespace gannet
