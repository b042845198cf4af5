#include "console/secret_text.h"

#include <string.h>
#include <sys/resource.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cctype>

namespace gannet {

void WipeText(std::string &text) {
  text.resize(text.capacity());  // the bytes past the end may hold an older copy
  explicit_bzero(text.data(), text.size());
  text.clear();
}

void WipeBytes(void *text, std::size_t size) {
  if (text != nullptr && size > 0) explicit_bzero(text, size);
}

void ForbidCoreDumps() {
#if defined(__linux__)
  // Not dumpable: no core file, whatever the core limit or the core pattern.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

bool IsPassLine(const std::string &line) {
  if (line.size() < 5 || line[4] != ' ') return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::toupper(static_cast<unsigned char>(line[i])) != "PASS"[i]) return false;
  }
  return true;
}

std::string MaskedPassLine(const std::string &line) {
  return IsPassLine(line) ? line.substr(0, 4) + " ****" : line;
}

}  // namespace gannet
