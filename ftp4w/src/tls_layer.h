// TLS on a connected socket (OpenSSL 3). The rest of the library sees it
// only through Socket: SendSome and ReceiveSome encrypt when the socket
// carries a TlsStream. The library is always the TLS client (RFC 4217
// section 4: also on data connections that the server opens in active mode).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace ftp4w::detail {

enum class TlsStep { Done, WantRead, WantWrite, Failed };

struct CertificateDetails {
  std::string subject;
  std::string issuer;
  std::string not_before;  // "2026-12-23 22:33:19 UTC"
  std::string not_after;
  std::string fingerprint;  // "SHA256:" + 64 upper-case hex digits
};

class TlsStream;

// What the TLS connections of one control connection share: the system's
// trust store, TLS 1.2 at least, the host name the user gave.
class TlsClient {
 public:
  // nullptr when OpenSSL cannot be set up (error says why).
  static std::shared_ptr<TlsClient> Create(const std::string &host, std::string *error);
  ~TlsClient();
  TlsClient(const TlsClient &) = delete;
  TlsClient &operator=(const TlsClient &) = delete;

  // A client end on the connected socket fd. A data connection passes the
  // control connection's stream: its TLS session is offered for resumption
  // (servers may refuse data connections that do not resume it).
  std::unique_ptr<TlsStream> NewStream(int fd, const TlsStream *resume_from) const;

 private:
  TlsClient() = default;
  void *ctx_ = nullptr;  // SSL_CTX
  std::string host_;
};

class TlsStream {
 public:
  ~TlsStream();
  TlsStream(const TlsStream &) = delete;
  TlsStream &operator=(const TlsStream &) = delete;

  // One step of the handshake on the non-blocking socket.
  TlsStep Handshake();
  // Like recv and send: a byte count, 0 for the end of the stream, -1 with
  // errno (EAGAIN while TLS waits for the socket, ECONNRESET on a TLS error).
  long Read(char *buffer, std::size_t size);
  long Write(const char *data, std::size_t size);
  // Sends close_notify: Done once it is handed to the socket.
  TlsStep Shutdown();
  // Decrypted or received bytes that poll on the socket would not show.
  bool HasBufferedInput() const;
  // The poll events that the last call that had to wait needs (a read may
  // need the socket writable and the other way round); wanted otherwise.
  short PollEvents(short wanted) const;

  // Whether the system's trust store and the host name vouch for the peer's
  // certificate; problem says why not.
  bool TrustedBySystem(std::string *problem) const;
  bool PeerCertificate(CertificateDetails *details) const;
  // "TLSv1.3, TLS_AES_256_GCM_SHA384"
  std::string Description() const;
  bool Resumed() const;
  // The last OpenSSL error of a failed handshake, for the trace.
  const std::string &Failure() const { return failure_; }

 private:
  friend class TlsClient;
  explicit TlsStream(void *ssl) : ssl_(ssl) {}
  long Outcome(int rc);

  void *ssl_ = nullptr;  // SSL
  short want_ = 0;
  std::string failure_;
};

}  // namespace ftp4w::detail
