// Gannet's copies of a password: wiped once used, never in a core file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace gannet {

// Overwrites every byte the string owns (its whole capacity) and empties it.
void WipeText(std::string &text);
// Overwrites size bytes at text (a buffer owned elsewhere, such as readline's).
void WipeBytes(void *text, std::size_t size);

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

// The process holds passwords (typed or in a script): no core file, ever.
void ForbidCoreDumps();

// A raw "PASS password" line (any letter case).
bool IsPassLine(const std::string &line);
// The argument of a PASS line masked: "PASS ****"; other lines unchanged.
std::string MaskedPassLine(const std::string &line);

}  // namespace gannet
