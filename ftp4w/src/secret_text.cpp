#include "secret_text.h"

#include <string.h>
#include <sys/resource.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cctype>

namespace ftp4w::detail {

void WipeText(std::string &text) {
  text.resize(text.capacity());  // the bytes past the end may hold an older copy
  explicit_bzero(text.data(), text.size());
  text.clear();
}

void ForbidCoreDumps() {
#if defined(__linux__)
  // Not dumpable: no core file, whatever the core limit or the core pattern
  // (a pipe to a crash collector ignores the limit).
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

std::string ShownCommand(const std::string &line) {
  if (line.size() < 4) return line;
  std::string verb;
  for (std::size_t i = 0; i < 4; ++i) verb += static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
  if (verb != "PASS" || (line.size() > 4 && line[4] != ' ')) return line;
  return line.size() > 4 ? line.substr(0, 4) + " ****" : line;
}

}  // namespace ftp4w::detail
