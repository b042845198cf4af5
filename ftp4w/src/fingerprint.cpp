/*
 * Brings the accepted spellings of a fingerprint to one string, so equal digests compare equal; a
 * failed check gives an empty string.
 */
#include "fingerprint.h"

#include <cctype>

namespace ftp4w::detail {

std::string CanonicalFingerprint(const std::string &text) {
  std::string rest = text;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.erase(0, 1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
  if (rest.size() >= 7) {
    std::string prefix = rest.substr(0, 7);
    for (char &ch : prefix) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Without the prefix the text is taken as bare digits.
    if (prefix == "SHA256:") rest.erase(0, 7);
  }
  std::string hex;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char ch = rest[i];
    if (ch == ':') {
      // Colons only between pairs of digits.
      if (hex.empty() || hex.size() % 2 != 0 || i + 1 == rest.size()) return {};
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return {};
    hex += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  // 64 digits are 32 bytes; colons were not copied, so both spellings reach the same count.
  if (hex.size() != 64) return {};
  return "SHA256:" + hex;
}

}  // namespace ftp4w::detail
