/*
 * Loops around write, advancing a pointer by what each call accepted; an empty string returns true
 * without touching the descriptor.
 */
#include "engine/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace tarnwell {

bool WriteAll(int fd, const std::string &bytes) {
  const char *p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace tarnwell
