// The certificate a server showed on a secured connection, as both programs
// show it to the user before the user decides to trust it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ftplib {

struct ServerCertificate {
  std::string subject;
  std::string issuer;
  std::string not_before;
  std::string not_after;
  std::string fingerprint;  // "SHA256:" + hex: what a pin holds
  std::string problem;      // why the system's trust store refused it
  bool trusted = false;
};

// The certificate of the last secured connection of the loaded library;
// nullopt when none was seen (or the library offers no TLS).
std::optional<ServerCertificate> LastServerCertificate();

// The lines that show it: subject, issuer, validity, fingerprint, and the
// problem when there is one.
std::vector<std::string> CertificateLines(const ServerCertificate &certificate);

// "SHA256:" + 64 upper-case hex digits from a fingerprint as typed or
// pasted (colons between pairs, either case, the prefix optional); empty
// when the text is none.
std::string NormalFingerprint(const std::string &text);

}  // namespace ftplib
