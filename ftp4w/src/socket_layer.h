// The one place that speaks to the operating system's sockets (POSIX here).
// Every socket is non-blocking; the session waits for it with poll.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ftp4w::detail {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  int Family() const { return storage.ss_family; }  // AF_INET or AF_INET6
  std::string HostText() const;                     // "127.0.0.1", "::1"
  int Port() const;
  void SetPort(int port);
  bool SameHost(const SocketAddress &other) const;
  // The four address bytes for IPv4 (false for IPv6).
  bool Ipv4Bytes(unsigned char bytes[4]) const;
};

class TlsStream;  // tls_layer.h

// A socket, possibly carrying TLS: then every send and receive below goes
// through it, and callers do not need to know.
class Socket {
 public:
  Socket();
  explicit Socket(int fd);
  ~Socket();
  Socket(Socket &&other) noexcept;
  Socket &operator=(Socket &&other) noexcept;
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;

  int Fd() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Closes without a TLS close_notify (ShutdownSending sends one).
  void Close();

  // From now on the socket speaks through this stream (its handshake may
  // still be under way).
  void AttachTls(std::unique_ptr<TlsStream> tls);
  TlsStream *Tls() const { return tls_.get(); }
  bool Encrypted() const { return tls_ != nullptr; }
  // What poll must wait for so that the caller's next send or receive can
  // progress; true in *ready when bytes are already waiting inside TLS.
  short PollEvents(short wanted, bool *ready) const;

 private:
  int fd_ = -1;
  std::unique_ptr<TlsStream> tls_;
};

// Resolves a host name or address for a stream connection. False when it
// does not resolve.
// numeric_only: only an address in numeric form (never asks a name server).
bool Resolve(const std::string &host, int port, std::vector<SocketAddress> *addresses, bool numeric_only = false);

// A new non-blocking stream socket (invalid on failure, errno set).
Socket NewStreamSocket(int family);

// Starts a connection: 0 when connected at once, EINPROGRESS while it is
// being made, another errno value when it failed.
int StartConnect(const Socket &socket, const SocketAddress &address);
// The outcome of a connection that was in progress: 0 or an errno value.
int ConnectOutcome(const Socket &socket);

// Commands are small and wait for their reply: no Nagle delay on the
// control connection. (Data connections keep Nagle: full segments.)
void SendWithoutDelay(const Socket &socket);

bool LocalAddressOf(const Socket &socket, SocketAddress *address);

// A listening socket on the given local address with a port of the system's
// choice (active mode).
Socket ListenOn(const SocketAddress &local);
// Accepts one connection (non-blocking); invalid when none is waiting.
Socket AcceptFrom(const Socket &listener, SocketAddress *peer);

// Send and receive what the socket takes or has now: the byte count, 0 for
// an orderly end (receive), -1 with errno (EAGAIN when it would block).
// Sending never raises SIGPIPE.
long SendSome(const Socket &socket, const char *data, std::size_t size);
long ReceiveSome(const Socket &socket, char *buffer, std::size_t size);
// Sends with the TCP urgent mark on the last byte (the Telnet Synch). Not
// on a TLS connection: urgent bytes would bypass it.
long SendUrgent(const Socket &socket, const char *data, std::size_t size);
// Ends our direction of the connection (the end of an upload; over TLS
// after EndTls has sent close_notify).
bool ShutdownSending(const Socket &socket);  // false when the connection is no longer whole
// Bytes handed to the socket that the peer has not yet acknowledged (still
// in our send queue). 0 where the system cannot tell: callers then count
// what they handed over as gone.
long UnacknowledgedBytes(const Socket &socket);

// True when errno says that the call would have blocked.
bool WouldBlock(int error);

}  // namespace ftp4w::detail
