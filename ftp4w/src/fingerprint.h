// Certificate fingerprints as users type, paste and store them.
#pragma once

#include <string>

namespace ftp4w::detail {

// "SHA256:AB:CD:...", "sha256:abcd..." or the 64 hex digits alone, as typed
// or pasted from a tool's output: the canonical "SHA256:" + 64 upper-case
// hex digits; empty when the text is no SHA-256 fingerprint.
std::string CanonicalFingerprint(const std::string &text);

}  // namespace ftp4w::detail
