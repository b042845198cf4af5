/*
 * Builds the socket line from the system name and release that uname reports.
 */
#include "console/socket_info.h"

#include <sys/utsname.h>

namespace gannet {

std::string SocketLayerDescription() {
  utsname name{};
  if (uname(&name) != 0) return std::string();
  return std::string(name.sysname) + " " + name.release + " BSD sockets";
}

}  // namespace gannet
