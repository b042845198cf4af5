// Splits a host argument into name and port: "host", "host:port",
// "[IPv6 address]:port", "[IPv6 address]" or a bare IPv6 address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ftp4w::detail {

struct HostAndPort {
  std::string host;
  int port = 0;
};

// nullopt when the text cannot be a host (empty, a bad port, an unclosed '[').
std::optional<HostAndPort> SplitHostAndPort(std::string_view text, int default_port);

}  // namespace ftp4w::detail
