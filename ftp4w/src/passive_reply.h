// Parsing of the replies that announce a passive data port.
#pragma once

#include <optional>
#include <string_view>

namespace ftp4w::detail {

// 227 text "Entering Passive Mode (h1,h2,h3,h4,p1,p2)": the port p1*256+p2.
// The address part is checked for form only: the data connection always goes
// to the control connection's peer (a PASV reply must not be able to send us
// elsewhere).
std::optional<int> ParsePasvPort(std::string_view text);

// 229 text "Entering Extended Passive Mode (|||port|)" (RFC 2428 section 3):
// the port. The delimiter is whatever character follows '('.
std::optional<int> ParseEpsvPort(std::string_view text);

}  // namespace ftp4w::detail
