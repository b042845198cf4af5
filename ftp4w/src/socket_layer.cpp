/*
 * Wraps the POSIX calls for addresses, connecting, listening and moving bytes, so that callers
 * deal in Socket and SocketAddress alone. An outgoing connection goes through Resolve,
 * NewStreamSocket and StartConnect; when that is still in progress, ConnectOutcome gives the
 * verdict once poll has shown the socket writable. Active mode uses ListenOn and AcceptFrom
 * instead. SendSome and ReceiveSome go through the TlsStream when one is attached and straight to
 * the descriptor otherwise, with a wait reported through errno in both cases.
 */
#include "socket_layer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/sockios.h>
#endif

#include <cerrno>
#include <cstring>

#include "tls_layer.h"

namespace ftp4w::detail {

// The text stays empty for any other family, such as an address that was never filled in (family
// 0).
std::string SocketAddress::HostText() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (Family() == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(storage).sin_addr, text, sizeof text);
  } else if (Family() == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 &>(storage).sin6_addr, text, sizeof text);
  }
  return text;
}

int SocketAddress::Port() const {
  if (Family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in &>(storage).sin_port);
  if (Family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 &>(storage).sin6_port);
  return 0;
}

// Ports are stored in network byte order: 21 becomes the bytes 0 and 21 on every machine. An
// address of another family is left unchanged.
void SocketAddress::SetPort(int port) {
  if (Family() == AF_INET) {
    reinterpret_cast<sockaddr_in &>(storage).sin_port = htons(static_cast<uint16_t>(port));
  } else if (Family() == AF_INET6) {
    reinterpret_cast<sockaddr_in6 &>(storage).sin6_port = htons(static_cast<uint16_t>(port));
  }
}

bool SocketAddress::SameHost(const SocketAddress &other) const {
  if (Family() != other.Family()) return false;
  if (Family() == AF_INET) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in &>(storage).sin_addr,
                       &reinterpret_cast<const sockaddr_in &>(other.storage).sin_addr, sizeof(in_addr)) == 0;
  }
  if (Family() == AF_INET6) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in6 &>(storage).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6 &>(other.storage).sin6_addr, sizeof(in6_addr)) == 0;
  }
  return false;
}

bool SocketAddress::Ipv4Bytes(unsigned char bytes[4]) const {
  if (Family() != AF_INET) return false;
  std::memcpy(bytes, &reinterpret_cast<const sockaddr_in &>(storage).sin_addr, 4);
  return true;
}

Socket::Socket() = default;
Socket::Socket(int fd) : fd_(fd) {}
Socket::~Socket() { Close(); }
// The source is left with -1, or its destructor would close the descriptor that now belongs to
// this object.
Socket::Socket(Socket &&other) noexcept : fd_(other.fd_), tls_(std::move(other.tls_)) { other.fd_ = -1; }

Socket &Socket::operator=(Socket &&other) noexcept {
  // Without this test a self-assignment would close the very descriptor it is meant to keep.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    tls_ = std::move(other.tls_);
    other.fd_ = -1;
  }
  return *this;
}

void Socket::AttachTls(std::unique_ptr<TlsStream> tls) { tls_ = std::move(tls); }

short Socket::PollEvents(short wanted, bool *ready) const {
  *ready = false;
  if (!tls_) return wanted;
  // Bytes that OpenSSL has already taken off the socket no longer wake poll, so a caller that only
  // polled could wait until its deadline for data that is here.
  if ((wanted & POLLIN) != 0 && tls_->HasBufferedInput()) *ready = true;
  return tls_->PollEvents(wanted);
}

void Socket::Close() {
  // The stream goes first, while the descriptor it works on is still open. Setting fd_ to -1
  // afterwards makes a second Close do nothing, which matters because the kernel may already have
  // given the same number to another file.
  tls_.reset();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool Resolve(const std::string &host, int port, std::vector<SocketAddress> *addresses, bool numeric_only) {
  addrinfo hints{};
  if (numeric_only) hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr) return false;
  for (addrinfo *a = list; a != nullptr; a = a->ai_next) {
    // The length test keeps the copy below within storage; families that the methods above cannot
    // read are passed over.
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage)) {
      continue;
    }
    SocketAddress address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    addresses->push_back(address);
  }
  freeaddrinfo(list);
  return !addresses->empty();
}

// Both flags are set as the socket is created, so a fork and exec on another thread cannot inherit
// the descriptor in between.
Socket NewStreamSocket(int family) { return Socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)); }

int StartConnect(const Socket &socket, const SocketAddress &address) {
  if (::connect(socket.Fd(), reinterpret_cast<const sockaddr *>(&address.storage), address.length) == 0) return 0;
  return errno == EINPROGRESS ? EINPROGRESS : errno;
}

int ConnectOutcome(const Socket &socket) {
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it: a second call after a failed connection would return 0, so
  // the first result has to be kept.
  if (getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

void SendWithoutDelay(const Socket &socket) {
  const int one = 1;
  setsockopt(socket.Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool LocalAddressOf(const Socket &socket, SocketAddress *address) {
  // The length goes in as the room available and comes back as the size of the address, so it must
  // be set before each call.
  address->length = sizeof address->storage;
  return getsockname(socket.Fd(), reinterpret_cast<sockaddr *>(&address->storage), &address->length) == 0;
}

Socket ListenOn(const SocketAddress &local) {
  Socket socket = NewStreamSocket(local.Family());
  if (!socket.Valid()) return socket;
  SocketAddress any_port = local;
  // Port 0 asks the system for a free port; LocalAddressOf on the listener then tells which one it
  // chose.
  any_port.SetPort(0);
  if (bind(socket.Fd(), reinterpret_cast<const sockaddr *>(&any_port.storage), any_port.length) != 0 ||
      listen(socket.Fd(), 1) != 0) {
    socket.Close();
  }
  return socket;
}

Socket AcceptFrom(const Socket &listener, SocketAddress *peer) {
  peer->length = sizeof peer->storage;
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both flags
  // are asked for again here.
  Socket socket(accept4(listener.Fd(), reinterpret_cast<sockaddr *>(&peer->storage), &peer->length,
                        SOCK_CLOEXEC | SOCK_NONBLOCK));
  return socket;
}

long SendSome(const Socket &socket, const char *data, std::size_t size) {
  if (socket.Tls() != nullptr) return socket.Tls()->Write(data, size);
  return static_cast<long>(::send(socket.Fd(), data, size, MSG_NOSIGNAL));
}

long SendUrgent(const Socket &socket, const char *data, std::size_t size) {
  if (socket.Encrypted()) {
    // WouldBlock is false for EPROTO, so a caller that tests errno with it does not take this
    // refusal for a wait.
    errno = EPROTO;
    return -1;
  }
  return static_cast<long>(::send(socket.Fd(), data, size, MSG_OOB | MSG_NOSIGNAL));
}

long ReceiveSome(const Socket &socket, char *buffer, std::size_t size) {
  if (socket.Tls() != nullptr) return socket.Tls()->Read(buffer, size);
  return static_cast<long>(::recv(socket.Fd(), buffer, size, 0));
}

bool ShutdownSending(const Socket &socket) { return ::shutdown(socket.Fd(), SHUT_WR) == 0; }

long UnacknowledgedBytes(const Socket &socket) {
#if defined(SIOCOUTQ)
  // Linux, TCP: bytes in the send queue not yet acknowledged by the peer
  // (sent or not), a FIN that is not acknowledged counting as one.
  int queued = 0;
  // A failed query and an empty queue both come out as 0. If 100000 bytes were handed over and
  // 30000 are returned, the peer has acknowledged the other 70000.
  if (::ioctl(socket.Fd(), SIOCOUTQ, &queued) == 0 && queued > 0) return queued;
#else
  (void)socket;
#endif
  return 0;
}

// EINTR counts too: the interrupted call moved no bytes, so it can be repeated like one that found
// the socket not ready.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace ftp4w::detail
