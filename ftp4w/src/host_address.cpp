/*
 * Splits by the first character and the number of colons: brackets first, then no colon, several,
 * or exactly one. The name is not checked as an address, and default_port is handed back unchecked
 * when the text gives no port.
 */
#include "host_address.h"

namespace ftp4w::detail {
namespace {

std::optional<int> ParsePort(std::string_view text) {
  // Five digits stay below 100000, so the sum cannot overflow before the range check; "00021"
  // gives 21.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::optional<HostAndPort> SplitHostAndPort(std::string_view text, int default_port) {
  // Surrounding blanks come from hand-edited settings; they are never part of a name.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;

  if (text.front() == '[') {
    const auto close = text.find(']');
    // A close at 1 is "[]", an empty name.
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    HostAndPort result{std::string(text.substr(1, close - 1)), default_port};
    std::string_view rest = text.substr(close + 1);
    if (rest.empty()) return result;
    if (rest.front() != ':') return std::nullopt;
    // "[::1]:2121" gives ::1 and 2121; "[::1]:" passes empty text and is refused, not given the
    // default.
    auto port = ParsePort(rest.substr(1));
    if (!port) return std::nullopt;
    result.port = *port;
    return result;
  }

  const auto first = text.find(':');
  if (first == std::string_view::npos) return HostAndPort{std::string(text), default_port};
  if (text.find(':', first + 1) != std::string_view::npos) {
    // More than one colon: a bare IPv6 address, which cannot carry a port.
    return HostAndPort{std::string(text), default_port};
  }
  if (first == 0) return std::nullopt;
  auto port = ParsePort(text.substr(first + 1));
  if (!port) return std::nullopt;
  return HostAndPort{std::string(text.substr(0, first)), *port};
}

}  // namespace ftp4w::detail
