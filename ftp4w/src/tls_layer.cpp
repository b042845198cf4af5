/*
 * Runs the client side of TLS on non-blocking descriptors. TlsClient holds the shared context and
 * the host name, and its NewStream makes one TlsStream for each connection, whose Handshake is
 * repeated after every wait until it returns Done or Failed. Read and Write then follow the recv
 * and send convention, with want_ remembering which readiness the last blocked call needs. The
 * handshake does not judge the certificate, so the caller must consult TrustedBySystem or the
 * fingerprint from PeerCertificate before it sends anything.
 */
#include "tls_layer.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace ftp4w::detail {
namespace {

SSL_CTX *Ctx(void *p) { return static_cast<SSL_CTX *>(p); }
SSL *Ssl(void *p) { return static_cast<SSL *>(p); }

// Returns the oldest queued error, usually the nearest to the cause, and drops the rest so that
// they are not blamed on a later call. Empty when nothing is queued.
std::string OpenSslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return {};
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

bool IsIpAddress(const std::string &host) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

std::string NameText(const X509_NAME *name) {
  if (name == nullptr) return {};
  BIO *bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  // "CN=example.org, O=Example" (RFC 2253 order reversed reads naturally).
  X509_NAME_print_ex(bio, name, 0,
                     (XN_FLAG_ONELINE & ~XN_FLAG_SPC_EQ & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT);
  char *data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // The BIO owns these bytes and does not end them with a zero, so they are copied by length
  // before it is freed.
  std::string text(data != nullptr && size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string());
  BIO_free(bio);
  return text;
}

std::string TimeText(const ASN1_TIME *time) {
  std::tm tm{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return {};
  char text[40];
  // tm counts years from 1900 and months from 0: 126 and 11 print as 2026-12.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

}  // namespace

std::shared_ptr<TlsClient> TlsClient::Create(const std::string &host, std::string *error) {
  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) {
    *error = OpenSslError();
    return nullptr;
  }
  std::shared_ptr<TlsClient> client(new TlsClient);
  // From here the client owns the context and its destructor frees it.
  client->ctx_ = ctx;
  client->host_ = host;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // The trust store is OpenSSL's default, so SSL_CERT_FILE and SSL_CERT_DIR
  // are honoured.
  SSL_CTX_set_default_verify_paths(ctx);
  // The handshake runs to its end whatever the verdict on the certificate:
  // the caller decides (system trust or a pinned fingerprint) and can show
  // the certificate it refused. Nothing is sent before that decision.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  // A partial write lets Write return as soon as one record is out: a TLS record carries at most
  // 16384 bytes, so a 65536-byte call may report 16384. The moving buffer lets a blocked write be
  // repeated from another address, but the repeat must still offer the same bytes.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Many servers end a data connection without close_notify; the end of a
  // transfer is confirmed by the reply on the protected control connection
  // (and a download's length by its announced size).
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  return client;
}

// The context is reference-counted and each SSL made from it holds a reference, so streams may
// outlive the client.
TlsClient::~TlsClient() { SSL_CTX_free(Ctx(ctx_)); }

std::unique_ptr<TlsStream> TlsClient::NewStream(int fd, const TlsStream *resume_from) const {
  SSL *ssl = SSL_new(Ctx(ctx_));
  if (ssl == nullptr) return nullptr;
  std::unique_ptr<TlsStream> stream(new TlsStream(ssl));
  // SSL_set_fd does not take over the descriptor: freeing the stream leaves it open, and closing
  // it stays with its owner.
  if (SSL_set_fd(ssl, fd) != 1) return nullptr;
  // An address is matched against the certificate's IP entries and is not sent as SNI, which
  // carries DNS names only. A name is both sent as SNI, so that the server can pick its
  // certificate, and set as the name to check. Either way a mismatch shows up in the verify result
  // that TrustedBySystem reads.
  if (IsIpAddress(host_)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host_.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, host_.c_str());
    SSL_set1_host(ssl, host_.c_str());
  }
  if (resume_from != nullptr) {
    // SSL_get1_session gives us a reference of our own and SSL_set_session takes another, so ours
    // is released here. If the server declines the session, a full handshake follows.
    if (SSL_SESSION *session = SSL_get1_session(Ssl(resume_from->ssl_))) {
      SSL_set_session(ssl, session);
      SSL_SESSION_free(session);
    }
  }
  return stream;
}

TlsStream::~TlsStream() { SSL_free(Ssl(ssl_)); }

// Translates a failed SSL call into the recv and send convention. A TLS wait becomes EAGAIN, so
// WouldBlock treats it like a wait on a plain socket, and want_ keeps the direction for
// PollEvents. Must directly follow the SSL call, because SSL_get_error depends on the state that
// call left.
long TlsStream::Outcome(int rc) {
  const int error = SSL_get_error(Ssl(ssl_), rc);
  switch (error) {
    case SSL_ERROR_WANT_READ:
      want_ = POLLIN;
      errno = EAGAIN;
      return -1;
    case SSL_ERROR_WANT_WRITE:
      want_ = POLLOUT;
      errno = EAGAIN;
      return -1;
    case SSL_ERROR_ZERO_RETURN: return 0;
    case SSL_ERROR_SYSCALL:
      // OpenSSL can report this case without an errno; a value is filled in so that -1 does not
      // come with errno 0.
      if (errno == 0) errno = ECONNRESET;
      ERR_clear_error();
      return -1;
    default:
      failure_ = OpenSslError();
      errno = ECONNRESET;
      return -1;
  }
}

TlsStep TlsStream::Handshake() {
  // SSL_get_error looks at the thread's error queue, so an old entry left there could make a mere
  // wait look like a failure. Read, Write and Shutdown clear it for the same reason.
  ERR_clear_error();
  const int rc = SSL_connect(Ssl(ssl_));
  if (rc == 1) {
    want_ = 0;
    return TlsStep::Done;
  }
  const int error = SSL_get_error(Ssl(ssl_), rc);
  // A wait is told by the returned step and not through want_, so the caller takes its poll events
  // from the step.
  if (error == SSL_ERROR_WANT_READ) return TlsStep::WantRead;
  if (error == SSL_ERROR_WANT_WRITE) return TlsStep::WantWrite;
  failure_ = OpenSslError();
  if (failure_.empty()) failure_ = error == SSL_ERROR_SYSCALL ? "connection closed" : "handshake refused";
  return TlsStep::Failed;
}

long TlsStream::Read(char *buffer, std::size_t size) {
  ERR_clear_error();
  std::size_t got = 0;
  const int rc = SSL_read_ex(Ssl(ssl_), buffer, size, &got);
  if (rc == 1) {
    // Progress ends any earlier wait, and PollEvents goes back to what the caller asks for.
    want_ = 0;
    return static_cast<long>(got);
  }
  return Outcome(rc);
}

long TlsStream::Write(const char *data, std::size_t size) {
  ERR_clear_error();
  std::size_t sent = 0;
  const int rc = SSL_write_ex(Ssl(ssl_), data, size, &sent);
  if (rc == 1) {
    want_ = 0;
    return static_cast<long>(sent);
  }
  return Outcome(rc);
}

TlsStep TlsStream::Shutdown() {
  ERR_clear_error();
  const int rc = SSL_shutdown(Ssl(ssl_));
  if (rc >= 0) return TlsStep::Done;  // 0: ours is sent; the peer's is not awaited
  const int error = SSL_get_error(Ssl(ssl_), rc);
  ERR_clear_error();
  if (error == SSL_ERROR_WANT_WRITE) return TlsStep::WantWrite;
  if (error == SSL_ERROR_WANT_READ) return TlsStep::WantRead;
  return TlsStep::Failed;
}

// SSL_has_pending also counts bytes of a record that is not yet complete, so a Read after true may
// still end in EAGAIN.
bool TlsStream::HasBufferedInput() const { return SSL_has_pending(Ssl(ssl_)) == 1; }

short TlsStream::PollEvents(short wanted) const { return want_ != 0 ? want_ : wanted; }

bool TlsStream::TrustedBySystem(std::string *problem) const {
  const long result = SSL_get_verify_result(Ssl(ssl_));
  // This test is needed because OpenSSL also reports X509_V_OK when the peer sent no certificate
  // at all.
  if (SSL_get0_peer_certificate(Ssl(ssl_)) == nullptr) {
    *problem = "no certificate";
    return false;
  }
  if (result == X509_V_OK) return true;
  *problem = X509_verify_cert_error_string(result);
  return false;
}

bool TlsStream::PeerCertificate(CertificateDetails *details) const {
  // The certificate is borrowed from the SSL object and must not be freed here.
  X509 *cert = SSL_get0_peer_certificate(Ssl(ssl_));
  if (cert == nullptr) return false;
  details->subject = NameText(X509_get_subject_name(cert));
  details->issuer = NameText(X509_get_issuer_name(cert));
  details->not_before = TimeText(X509_get0_notBefore(cert));
  details->not_after = TimeText(X509_get0_notAfter(cert));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert, EVP_sha256(), digest, &length) != 1) return false;
  static constexpr char kHex[] = "0123456789ABCDEF";
  details->fingerprint = "SHA256:";
  // Each byte gives two digits, high half first: 0xA7 adds "A7", and the 32 bytes of SHA-256 make
  // 64 digits.
  for (unsigned i = 0; i < length; ++i) {
    details->fingerprint += kHex[digest[i] >> 4];
    details->fingerprint += kHex[digest[i] & 15];
  }
  return true;
}

std::string TlsStream::Description() const {
  const char *version = SSL_get_version(Ssl(ssl_));
  const char *cipher = SSL_get_cipher_name(Ssl(ssl_));
  return std::string(version != nullptr ? version : "?") + ", " + (cipher != nullptr ? cipher : "?");
}

// Meaningful only once the handshake is done, since the server decides during it whether to accept
// the offered session.
bool TlsStream::Resumed() const { return SSL_session_reused(Ssl(ssl_)) == 1; }

}  // namespace ftp4w::detail
