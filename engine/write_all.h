// Writing a whole buffer to a file descriptor, as the logs and the profile
// file do.
#pragma once

#include <string>

namespace tarnwell {

// Writes every byte, going on after a short write or an interrupted call.
// False on any other failure (errno tells which).
bool WriteAll(int fd, const std::string &bytes);

}  // namespace tarnwell
