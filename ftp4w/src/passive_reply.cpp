#include "passive_reply.h"

namespace ftp4w::detail {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number of at most max_digits digits at text[*pos].
std::optional<int> ReadNumber(std::string_view text, std::size_t *pos, int max_digits) {
  int value = 0;
  int digits = 0;
  while (*pos < text.size() && IsDigit(text[*pos])) {
    if (++digits > max_digits) return std::nullopt;
    value = value * 10 + (text[*pos] - '0');
    ++*pos;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int> ParsePasvPort(std::string_view text) {
  // RFC 1123 section 4.1.2.6: the numbers may appear without parentheses, so
  // scan for the first digit rather than for '('.
  std::size_t pos = 0;
  while (pos < text.size() && !IsDigit(text[pos])) ++pos;
  int numbers[6];
  for (int i = 0; i < 6; ++i) {
    auto n = ReadNumber(text, &pos, 3);
    if (!n || *n > 255) return std::nullopt;
    numbers[i] = *n;
    if (i < 5) {
      if (pos >= text.size() || text[pos] != ',') return std::nullopt;
      ++pos;
    }
  }
  const int port = numbers[4] * 256 + numbers[5];
  if (port == 0) return std::nullopt;
  return port;
}

std::optional<int> ParseEpsvPort(std::string_view text) {
  const auto open = text.find('(');
  if (open == std::string_view::npos || open + 1 >= text.size()) return std::nullopt;
  const char delimiter = text[open + 1];
  // RFC 2428 allows any delimiter in the range 33..126 except digits.
  if (delimiter < 33 || delimiter > 126 || IsDigit(delimiter)) return std::nullopt;
  std::size_t pos = open + 1;
  for (int i = 0; i < 3; ++i) {
    if (pos >= text.size() || text[pos] != delimiter) return std::nullopt;
    ++pos;
  }
  auto port = ReadNumber(text, &pos, 5);
  if (!port || *port == 0 || *port > 65535) return std::nullopt;
  if (pos >= text.size() || text[pos] != delimiter) return std::nullopt;
  ++pos;
  if (pos >= text.size() || text[pos] != ')') return std::nullopt;
  return port;
}

}  // namespace ftp4w::detail
