/*
 * Negotiates TLS on the control connection, decides whether the peer's certificate is accepted,
 * and ties the data connections to that verdict. Explicit TLS enters through RequestTls, which
 * ends in SecureControl; ProtectData acts only once the control connection is encrypted, and
 * SecureData only once ProtectData has set c.protect_data. The Connection carries what these steps
 * share: the TLS client that makes both streams, the accepted fingerprint and that flag.
 * Handshakes and the closing shutdown advance in steps, with Session::Wait between them.
 */
#include "secure_channel.h"

#include <poll.h>

namespace ftp4w::detail {
namespace {

// Runs the handshake of socket's stream, waiting with the caller's pump.
int Handshake(Session &s, Connection &c, Socket &socket) {
  // Taken once, before the loop, so a peer that sends its handshake in small pieces cannot extend
  // the time-out.
  const auto deadline = s.Deadline();
  for (;;) {
    short events = 0;
    switch (socket.Tls()->Handshake()) {
      case TlsStep::Done: return 0;
      case TlsStep::Failed: return FTP4W_ERR_TLS_FAILED;
      case TlsStep::WantRead: events = POLLIN; break;
      case TlsStep::WantWrite: events = POLLOUT; break;
    }
    switch (s.Wait(c, socket.Fd(), events, deadline)) {
      case WaitResult::Ready: break;
      case WaitResult::TimedOut: return FTP4W_ERR_TIMEOUT;
      case WaitResult::Aborted: return FTP4W_ABORTED;
      case WaitResult::Closed: return FTP4W_ERR_NOT_CONNECTED;
    }
  }
}

std::string TlsFailureText(const Socket &socket) {
  const std::string &why = socket.Tls()->Failure();
  return "(TLS handshake failed" + (why.empty() ? std::string() : ": " + why) + ")";
}

}  // namespace

int RequestTls(Session &s, Connection &c) {
  Reply reply;
  const int rc = s.Exchange(c, "AUTH TLS", &reply);
  // rc covers only sending and receiving: a refusal such as 502 arrives with rc 0 and is caught by
  // the test of the code.
  if (rc != 0) return rc;
  // 234: go ahead (RFC 4217 section 4); anything else means no TLS here.
  if (reply.code != 234) return FTP4W_ERR_NO_TLS;
  return SecureControl(s, c);
}

int SecureControl(Session &s, Connection &c) {
  std::string error;
  c.tls_client = TlsClient::Create(c.host_name, &error);
  if (!c.tls_client) {
    s.Trace("(TLS cannot start: " + error + ")");
    return FTP4W_ERR_TLS_FAILED;
  }
  auto stream = c.tls_client->NewStream(c.control.Fd(), nullptr);
  if (!stream) return FTP4W_ERR_TLS_FAILED;
  // Must come before Handshake, which drives the stream through socket.Tls().
  c.control.AttachTls(std::move(stream));
  const int rc = Handshake(s, c, c.control);
  if (rc != 0) {
    if (rc == FTP4W_ERR_TLS_FAILED) s.Trace(TlsFailureText(c.control));
    return rc;
  }

  SeenCertificate seen;
  seen.seen = c.control.Tls()->PeerCertificate(&seen.details);
  const std::string pin = s.Pin();
  // A pin replaces the system's check: a matching fingerprint is enough, and a different one is
  // refused even if the system would accept the certificate.
  if (!pin.empty()) {
    seen.trusted = seen.seen && seen.details.fingerprint == pin;
    if (!seen.trusted) seen.problem = "fingerprint differs from the pinned one";
  } else {
    seen.trusted = seen.seen && c.control.Tls()->TrustedBySystem(&seen.problem);
  }
  // Copied out because seen is moved from next. The certificate is recorded before the verdict is
  // acted on, so LastSeenCertificate also returns a refused one.
  const bool trusted = seen.trusted;
  const std::string fingerprint = seen.details.fingerprint;
  const std::string problem = seen.problem;
  s.SetSeenCertificate(std::move(seen));
  if (!trusted) {
    s.Trace("(certificate not trusted: " + problem + ")");
    return FTP4W_ERR_NOT_TRUSTED;
  }
  // Reached only by an accepted certificate; SecureData compares against this value.
  c.fingerprint = fingerprint;
  c.security_text = c.control.Tls()->Description();
  s.Trace("(" + c.security_text + ")");
  return 0;
}

int ProtectData(Session &s, Connection &c) {
  if (!c.control.Encrypted()) return 0;
  // RFC 4217 section 9: PBSZ 0 before PROT; PROT P encrypts the data.
  Reply reply;
  int rc = s.Exchange(c, "PBSZ 0", &reply);
  if (rc != 0) return rc;
  // Integer division keeps the first digit: 200 gives 2 and passes, 536 gives 5 and is refused.
  if (reply.code / 100 != 2) return FTP4W_ERR_NO_TLS;
  rc = s.Exchange(c, "PROT P", &reply);
  if (rc != 0) return rc;
  if (reply.code / 100 != 2) return FTP4W_ERR_NO_TLS;
  c.protect_data = true;
  return 0;
}

int SecureData(Session &s, Connection &c) {
  if (!c.protect_data || !c.tls_client || !c.control.Encrypted()) return 0;
  auto stream = c.tls_client->NewStream(c.data.Fd(), c.control.Tls());
  if (!stream) return FTP4W_ERR_TLS_FAILED;
  c.data.AttachTls(std::move(stream));
  const int rc = Handshake(s, c, c.data);
  if (rc != 0) {
    if (rc == FTP4W_ERR_TLS_FAILED) s.Trace(TlsFailureText(c.data));
    return rc;
  }
  // A resumed session continues the control connection's, whose certificate was already judged, so
  // there is nothing to compare.
  if (c.data.Tls()->Resumed()) return 0;
  // A fresh handshake: the data connection must show the certificate that
  // the control connection accepted, or anyone could take the port.
  CertificateDetails details;
  if (!c.data.Tls()->PeerCertificate(&details) || details.fingerprint != c.fingerprint) {
    s.Trace("(data connection certificate differs from the control connection's)");
    return FTP4W_ERR_NOT_TRUSTED;
  }
  return 0;
}

int EndSecureData(Session &s, Connection &c) {
  if (!c.data.Encrypted()) return 0;
  // As in Handshake, a single deadline spans all rounds of the shutdown.
  const auto deadline = s.Deadline();
  for (;;) {
    short events = 0;
    switch (c.data.Tls()->Shutdown()) {
      case TlsStep::Done: return 0;
      case TlsStep::Failed: return FTP4W_ERR_UNEXPECTED_REPLY;
      case TlsStep::WantRead: events = POLLIN; break;
      case TlsStep::WantWrite: events = POLLOUT; break;
    }
    switch (s.Wait(c, c.data.Fd(), events, deadline)) {
      case WaitResult::Ready: break;
      case WaitResult::TimedOut: return FTP4W_ERR_TIMEOUT;
      case WaitResult::Aborted: return FTP4W_ABORTED;
      case WaitResult::Closed: return FTP4W_ERR_NOT_CONNECTED;
    }
  }
}

}  // namespace ftp4w::detail
