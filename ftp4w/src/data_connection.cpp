#include "data_connection.h"

#include <netinet/in.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "passive_reply.h"

namespace ftp4w::detail {
namespace {

// Asks for a passive port: 0 and *port, or a result code.
int AskPassivePort(Session &s, Connection &c, int *port) {
  if (!c.epsv_refused) {
    // RFC 2428 section 3: EPSV works for IPv4 and IPv6 alike.
    Reply reply;
    const int rc = s.Command(c, "EPSV", ReplyTo::Passive, &reply);
    if (rc == 0 && reply.code == 229) {
      const auto parsed = ParseEpsvPort(reply.FirstLineText());
      if (!parsed) return FTP4W_ERR_UNEXPECTED_REPLY;
      *port = *parsed;
      return 0;
    }
    if (rc != kFallBack) return rc == 0 ? FTP4W_ERR_UNEXPECTED_REPLY : rc;
    // A server without EPSV says so with a 5xx: no need to ask again on this
    // connection. A 4xx is a passing failure (no port free just now): PASV
    // this time, EPSV again next time (the only way over IPv6).
    if (reply.code >= 500) c.epsv_refused = true;
  }
  if (c.peer.Family() != AF_INET) return FTP4W_ERR_NO_PASSIVE;  // PASV has no form for IPv6
  Reply reply;
  const int rc = s.Command(c, "PASV", ReplyTo::Passive, &reply);
  if (rc == kFallBack) return FTP4W_ERR_NO_PASSIVE;
  if (rc != 0) return rc;
  if (reply.code != 227) return FTP4W_ERR_UNEXPECTED_REPLY;
  const auto parsed = ParsePasvPort(reply.FirstLineText());
  if (!parsed) return FTP4W_ERR_UNEXPECTED_REPLY;
  *port = *parsed;
  return 0;
}

// A prepared port is used only this soon after it was given: a server may
// stop waiting on it (some answer 421 on the control connection then).
constexpr auto kPreparedPortLife = std::chrono::seconds(5);

int ConnectData(Session &s, Connection &c, int port);

}  // namespace

std::string PassivePortCommand(const Connection &c) {
  if (!c.epsv_refused) return "EPSV";
  return c.peer.Family() == AF_INET ? "PASV" : "";
}

void KeepPreparedPort(Connection &c, const std::string &command, const Reply &reply) {
  c.prepared_port = 0;
  const int rc = MapReply(ReplyTo::Passive, reply.code);
  if (command == "EPSV" && rc == kFallBack && reply.code >= 500) c.epsv_refused = true;
  if (rc != 0) return;
  std::optional<int> port;
  if (command == "EPSV" && reply.code == 229) port = ParseEpsvPort(reply.FirstLineText());
  if (command == "PASV" && reply.code == 227) port = ParsePasvPort(reply.FirstLineText());
  if (!port) return;
  c.prepared_port = *port;
  c.prepared_at = Clock::now();
}

int OpenPassiveData(Session &s, Connection &c) {
  const int prepared = c.prepared_port;
  const bool fresh = Clock::now() - c.prepared_at < kPreparedPortLife;
  c.prepared_port = 0;
  if (prepared != 0 && fresh) {
    const int rc = ConnectData(s, c, prepared);
    if (rc != FTP4W_ERR_DATA_CONNECTION) return rc;
    // Nobody waits on that port any more: ask for another.
  }
  int port = 0;
  const int asked = AskPassivePort(s, c, &port);
  if (asked != 0) return asked;
  return ConnectData(s, c, port);
}

namespace {

int ConnectData(Session &s, Connection &c, int port) {
  SocketAddress target = c.peer;  // never the address in the reply
  target.SetPort(port);
  c.data = NewStreamSocket(target.Family());
  if (!c.data.Valid()) return FTP4W_ERR_NO_SOCKET;
  const int started = StartConnect(c.data, target);
  if (started == EINPROGRESS) {
    switch (s.Wait(c, c.data.Fd(), POLLOUT, s.Deadline())) {
      case WaitResult::Ready: break;
      case WaitResult::TimedOut: c.data.Close(); return FTP4W_ERR_DATA_CONNECTION;
      case WaitResult::Aborted: c.data.Close(); return FTP4W_ABORTED;
      case WaitResult::Closed: return FTP4W_ERR_NOT_CONNECTED;
    }
    if (ConnectOutcome(c.data) != 0) {
      c.data.Close();
      return FTP4W_ERR_DATA_CONNECTION;
    }
  } else if (started != 0) {
    c.data.Close();
    return FTP4W_ERR_DATA_CONNECTION;
  }
  return 0;
}

}  // namespace

int OpenActiveListener(Session &s, Connection &c) {
  c.listener = ListenOn(c.local);
  if (!c.listener.Valid()) return FTP4W_ERR_BIND_FAILED;
  SocketAddress bound;
  if (!LocalAddressOf(c.listener, &bound)) return FTP4W_ERR_BIND_FAILED;
  const std::string host = c.local.HostText();
  const int port = bound.Port();
  if (!c.eprt_refused) {
    // RFC 2428 section 2: EPRT |family|address|port|
    const std::string line = "EPRT |" + std::string(c.local.Family() == AF_INET6 ? "2" : "1") + "|" + host + "|" +
                             std::to_string(port) + "|";
    const int rc = s.Command(c, line, ReplyTo::Active);
    if (rc == 0) return 0;
    if (rc != kFallBack) return rc;
    c.eprt_refused = true;
  }
  unsigned char bytes[4];
  if (!c.local.Ipv4Bytes(bytes)) return FTP4W_ERR_CANNOT_ACT;
  const std::string line = "PORT " + std::to_string(bytes[0]) + "," + std::to_string(bytes[1]) + "," +
                           std::to_string(bytes[2]) + "," + std::to_string(bytes[3]) + "," +
                           std::to_string(port / 256) + "," + std::to_string(port % 256);
  const int rc = s.Command(c, line, ReplyTo::Active);
  return rc == kFallBack ? FTP4W_ERR_CANNOT_ACT : rc;
}

WaitResult AcceptActiveData(Session &s, Connection &c, Clock::time_point deadline) {
  for (;;) {
    const WaitResult waited = s.Wait(c, c.listener.Fd(), POLLIN, deadline);
    if (waited != WaitResult::Ready) return waited;
    SocketAddress peer;
    Socket accepted = AcceptFrom(c.listener, &peer);
    if (!accepted.Valid()) continue;
    if (!peer.SameHost(c.peer)) continue;  // someone else: dropped as it goes out of scope
    c.data = std::move(accepted);
    c.listener.Close();
    return WaitResult::Ready;
  }
}

}  // namespace ftp4w::detail
