#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "host_address.h"
#include "library_state.h"
#include "operations.h"
#include "secret_text.h"
#include "secure_channel.h"

namespace ftp4w::detail {
namespace {

// Makes the TCP connection: 0, or FTP4W_ERR_CONNECT_FAILED (refused, unreachable), FTP4W_ERR_TIMEOUT (no
// answer in time), FTP4W_ABORTED, FTP4W_ERR_NO_SOCKET (no socket).
int ConnectTo(Session &s, Connection &c, const std::vector<SocketAddress> &addresses) {
  int failure = FTP4W_ERR_CONNECT_FAILED;
  const auto deadline = s.Deadline();
  for (const SocketAddress &address : addresses) {
    Socket socket = NewStreamSocket(address.Family());
    if (!socket.Valid()) {
      failure = FTP4W_ERR_NO_SOCKET;
      continue;
    }
    int rc = StartConnect(socket, address);
    if (rc == EINPROGRESS) {
      c.control = std::move(socket);
      const WaitResult waited = s.Wait(c, c.control.Fd(), POLLOUT, deadline);
      if (waited == WaitResult::Aborted) return FTP4W_ABORTED;
      if (waited == WaitResult::Closed) return FTP4W_ERR_NOT_CONNECTED;
      if (waited == WaitResult::TimedOut) return FTP4W_ERR_TIMEOUT;
      rc = ConnectOutcome(c.control);
      socket = std::move(c.control);
    }
    if (rc == 0) {
      c.control = std::move(socket);
      SendWithoutDelay(c.control);
      c.peer = address;
      LocalAddressOf(c.control, &c.local);
      return 0;
    }
    failure = FTP4W_ERR_CONNECT_FAILED;
  }
  return failure;
}

// A name lookup can take seconds; it runs on a thread of its own so that the
// caller's pump keeps running and an abort or close acts at once. The
// lookup cannot be cancelled: an abandoned one ends by itself and drops its
// result.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  bool found = false;
  std::vector<SocketAddress> addresses;
};

int ResolveWhilePumping(Session &s, const std::string &host, int port, std::vector<SocketAddress> *addresses) {
  if (Resolve(host, port, addresses, true)) return 0;
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host, port] {
      std::vector<SocketAddress> found;
      const bool ok = Resolve(host, port, &found);
      std::lock_guard lock(lookup->mutex);
      lookup->addresses = std::move(found);
      lookup->found = ok;
      lookup->done = true;
      lookup->done_changed.notify_all();
    }).detach();
  } catch (const std::system_error &) {
    return Resolve(host, port, addresses) ? 0 : FTP4W_ERR_UNKNOWN_HOST;
  }
  const auto deadline = s.Deadline();
  for (;;) {
    {
      std::unique_lock lock(lookup->mutex);
      lookup->done_changed.wait_for(lock, std::chrono::milliseconds(s.settings.delay_ms.load()),
                                    [&] { return lookup->done; });
      if (lookup->done) {
        if (!lookup->found) return FTP4W_ERR_UNKNOWN_HOST;
        *addresses = std::move(lookup->addresses);
        return 0;
      }
    }
    s.PumpIfDue();
    if (s.AbortRequested()) return FTP4W_ABORTED;
    if (s.Released()) return FTP4W_ERR_NOT_CONNECTED;
    if (Clock::now() >= deadline) return FTP4W_ERR_TIMEOUT;
  }
}

bool ListsUtf8(const Reply &feat) {
  // RFC 2389: one feature per line, each indented by a space.
  for (std::size_t i = 1; i + 1 <= feat.lines.size(); ++i) {
    std::string word;
    for (char ch : feat.lines[i]) {
      if (ch == ' ' && word.empty()) continue;
      if (ch == ' ') break;
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    if (word == "UTF8") return true;
  }
  return false;
}

// After a successful login: on a secured connection the data connections
// are protected (a server that refuses ends the session: nothing may then
// travel in clear). Names outside ASCII should arrive as they are on disk,
// so UTF-8 is switched on where the server offers it; failures there do not
// undo the login.
int AfterLogin(Session &s, Connection &c) {
  const int protect = ProtectData(s, c);
  if (protect != 0) {
    s.DropConnection();
    return protect;
  }
  Reply feat;
  if (s.Exchange(c, "FEAT", &feat) != 0 || feat.code != 211) return 0;
  if (!ListsUtf8(feat)) return 0;
  Reply opts;
  s.Exchange(c, "OPTS UTF8 ON", &opts);
  return 0;
}

}  // namespace

int OpenConnection(Session &s, const std::string &host) {
  if (auto existing = s.CurrentConnection(); existing && !existing->Closed()) return FTP4W_ERR_ALREADY_CONNECTED;
  const int security = s.settings.security.load();
  // RFC 4217 section 1 (and common use): implicit TLS listens on 990.
  const auto target =
      SplitHostAndPort(host, security == FTP4W_SECURITY_IMPLICIT ? 990 : s.settings.default_port.load());
  if (!target) return FTP4W_ERR_BAD_PARAMETER;
  std::vector<SocketAddress> addresses;
  const int resolved = ResolveWhilePumping(s, target->host, target->port, &addresses);
  if (resolved != 0) return resolved;

  auto c = std::make_shared<Connection>();
  c->host_name = target->host;
  // Installed before connecting, so that a local close from the pump reaches it.
  s.SetConnection(c);
  int rc = ConnectTo(s, *c, addresses);
  if (rc == 0 && !s.Extra()) PublishConnected(c->peer);
  if (rc == 0 && security == FTP4W_SECURITY_IMPLICIT) rc = SecureControl(s, *c);
  if (rc == 0) {
    // One time-out for the whole greeting: a server that keeps sending 120
    // ("ready in a while") must not hold the caller beyond it.
    const auto deadline = s.Deadline();
    for (;;) {
      Reply greeting;
      rc = s.ReadReply(*c, &greeting, deadline);
      if (rc != 0) break;
      rc = MapReply(ReplyTo::Greeting, greeting.code);
      if (rc != kPreliminary) break;
    }
  }
  if (rc == 0 && security == FTP4W_SECURITY_EXPLICIT) rc = RequestTls(s, *c);
  // Any failure closes at once: after a refused AUTH TLS, a failed handshake
  // or an untrusted certificate nothing more may be sent (no USER, no PASS).
  if (rc != 0) {
    if (s.CurrentConnection() == c) s.DropConnection();
    c->Close();
  }
  return rc;
}

int SendUserName(Session &s, Connection &c, const std::string &user) {
  const int rc = s.Command(c, "USER " + user, ReplyTo::User);
  if (rc == 0) return AfterLogin(s, c);
  return rc;
}

int SendPasswd(Session &s, Connection &c, const char *password) {
  ForbidCoreDumps();
  std::string line;
  const std::size_t length = std::strlen(password);
  line.reserve(5 + length);  // one allocation: no copy is left behind unwiped
  line += "PASS ";
  line.append(password, length);
  Reply reply;
  int rc = s.Exchange(c, line, "PASS ****", &reply);
  WipeText(line);
  if (rc != 0) return rc;
  rc = MapReply(ReplyTo::Pass, reply.code);
  if (rc == 0) return AfterLogin(s, c);
  return rc;
}

int Login(Session &s, const std::string &host, const std::string &user, const char *password) {
  int rc = OpenConnection(s, host);
  if (rc != 0) return rc;
  auto c = s.CurrentConnection();
  if (!c) return FTP4W_ERR_NOT_CONNECTED;
  rc = SendUserName(s, *c, user);
  if (rc == 1) rc = SendPasswd(s, *c, password);
  return rc;
}

int Quit(Session &s, Connection &c) {
  Reply reply;
  // The answer to QUIT is a courtesy: a server that is gone or silent must
  // not hold the caller for the full time-out.
  const auto deadline = Clock::now() + std::chrono::seconds(std::min(2, s.settings.timeout_seconds.load()));
  if (s.SendLine(c, "QUIT", "QUIT", true, deadline) == 0) s.ReadReply(c, &reply, deadline);
  s.DropConnection();
  return 0;
}

}  // namespace ftp4w::detail
