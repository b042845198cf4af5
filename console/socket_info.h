// The line that describes the system's socket layer at start.
#pragma once

#include <string>

namespace gannet {

// For example "Linux 6.1.0-18-amd64 BSD sockets"; empty when the system
// cannot tell (the line is then left out).
std::string SocketLayerDescription();

}  // namespace gannet
