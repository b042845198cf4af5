/*
 * Asks the loaded library for the last certificate it saw, copies the answer into strings of its
 * own, and lays those out as labelled lines for the user.
 */
#include "ftplib/server_certificate.h"

#include "fingerprint.h"
#include "ftplib/ftp_binding.h"

namespace ftplib {

std::optional<ServerCertificate> LastServerCertificate() {
  Ftp4wCertificate info{};
  info.struct_size = sizeof info;
  // No field is copied unless the call returned 0.
  if (CallFtp(Ftp().FtpGetServerCertificate, &info) != 0) return std::nullopt;
  ServerCertificate c;
  c.subject = info.subject;
  c.issuer = info.issuer;
  c.not_before = info.not_before;
  c.not_after = info.not_after;
  c.fingerprint = info.fingerprint;
  c.problem = info.problem;
  c.trusted = info.trusted != 0;
  return c;
}

std::vector<std::string> CertificateLines(const ServerCertificate &c) {
  // Each label is padded to 13 characters so that the values line up; the problem line below keeps
  // the same width.
  std::vector<std::string> lines = {
      "Subject:     " + c.subject,   "Issuer:      " + c.issuer,      "Valid from:  " + c.not_before,
      "Valid until: " + c.not_after, "Fingerprint: " + c.fingerprint,
  };
  if (!c.problem.empty()) lines.push_back("Problem:     " + c.problem);
  return lines;
}

std::string NormalFingerprint(const std::string &text) { return ftp4w::detail::CanonicalFingerprint(text); }

}  // namespace ftplib
