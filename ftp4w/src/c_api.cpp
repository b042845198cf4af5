// The exported C interface. Every body runs inside Guard, which turns an
// exception into a result code (and a trace line): nothing throws across the
// C boundary.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "fingerprint.h"
#include "ftp4w/ftp4w.h"
#include "library_state.h"
#include "operations.h"
#include "secret_text.h"
#include "session.h"
#include "transfer.h"

using ftp4w::detail::Connection;
using ftp4w::detail::CurrentSession;
using ftp4w::detail::OperationScope;
using ftp4w::detail::Session;
using ftp4w::detail::TransferDirection;
using ftp4w::detail::TransferRequest;

namespace {

constexpr const char *kVersionText = "FTP4W library 4.1 (Linux, RFC 959/2428/3659/4217)";

// Runs body and hands back its result, in body's own return type: int for most entries, int64_t
// for the byte counters, to which an error code from the handler converts. As the function is
// noexcept, an exception leaving the handler would end the process.
template <typename Body>
auto Guard(Body body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    std::shared_ptr<Session> session;
    // Looking up the session may throw as well. Without this inner try such an exception would
    // escape a noexcept function; here it just leaves session null, and the fault is still turned
    // into a code.
    try {
      session = CurrentSession();
    } catch (...) {
    }
    // Called inside the outer handler, where the first exception is again the current one after
    // the inner try has ended. The session may be null here.
    return ftp4w::detail::ResultOfCurrentException(session.get());
  }
}

// A text argument that may be sent to the server: not null, no CR or LF
// (a name must never become a second command).
bool GoodText(const char *text) { return text != nullptr && std::strpbrk(text, "\r\n") == nullptr; }

// A sink counts as usable by its post callback alone: a null context or a null pump does not rule
// it out.
bool UsableSink(const FtpSink *sink) { return sink != nullptr && sink->post != nullptr; }

// What a call needs, checked by Run in this order: the library is
// initialised, the arguments are good, no other call runs, a connection is
// open. Then it runs on this thread, or on a worker that posts the end.
struct Call {
  bool arguments_ok = true;
  bool exclusive = true;        // no other call may be running (a settings change may)
  bool connected = true;        // needs an open control connection
  // A wish, not a promise: in synchronous mode, or without a usable sink, Run ignores it and stays
  // on the caller's thread.
  bool on_worker = false;       // in asynchronous mode with a usable sink: on a worker
  // FtpLogin leaves this off, so a login run on the caller's thread reports by its return value
  // alone.
  bool posts_end = false;       // run on this thread, it posts its end to a usable sink too
  bool holds_password = false;  // the process becomes undumpable before it runs
  // May be null: Run asks UsableSink before it dereferences it.
  const FtpSink *sink = nullptr;
  unsigned message = 0;
};

using Body = std::function<int(Session &, Connection *)>;

// The gate most entries pass through. The order of the checks decides which code wins: a null name
// given before FtpInit yields 1002, not 1000, and a command during a transfer yields 1013 before
// anyone looks at the connection. These refusals are returned but not posted, so a caller that
// waits for an end message must look at the return value first.
int Run(const Call &call, const Body &body) {
  // This share keeps the session alive for the whole call, even when the pump runs FtpRelease in
  // the middle of it and the library lets go of its own share.
  const std::shared_ptr<Session> session = CurrentSession();
  if (!session) return FTP4W_ERR_NOT_INITIALISED;
  if (!call.arguments_ok) return FTP4W_ERR_BAD_PARAMETER;
  // Leaves before the busy check, so a setting can be changed while a transfer runs or from inside
  // the pump. The body gets a null connection and must not use it.
  if (!call.exclusive) return body(*session, nullptr);
  // Claims the session for this call until scope ends. One claim at a time keeps two calls from
  // mixing their commands and replies on one control connection.
  OperationScope scope(*session);
  if (!scope.Ok()) return FTP4W_ERR_BUSY;
  // Held as a share of its own: the pump may drop the session's connection while the body is still
  // using it. It stays null for calls that need no connection, such as FtpOpenConnection.
  std::shared_ptr<Connection> connection;
  if (call.connected) {
    connection = session->CurrentConnection();
    if (!connection || connection->Closed()) return FTP4W_ERR_NOT_CONNECTED;
  }
  // Done before the body runs or is copied to a worker, but after the checks: a call that was
  // refused leaves the process as it was.
  if (call.holds_password) ftp4w::detail::ForbidCoreDumps();
  if (call.on_worker && session->asynchronous.load() && UsableSink(call.sink)) {
    // The worker's task holds body and connection by value, because Run's own locals and the
    // caller's reference to body are gone once Run returns. Whatever body captures must therefore
    // outlive the exported call too, which is why the bodies for workers capture copies.
    Session *s = session.get();
    const int started =
        session->StartWorker([s, connection, body] { return body(*s, connection.get()); }, *call.sink, call.message);
    // With the worker started, the claim on the session goes over to it, so that leaving Run does
    // not free the session for another call while the worker still uses it. After a failed start
    // the claim stays with scope and ends here.
    if (started == 0) scope.HandOver();
    return started;
  }
  // On the caller's thread the call waits for the body, and the result is both returned and, if
  // asked for, posted.
  const int result = body(*session, connection.get());
  // Same form as the end of a worker's run (wparam 1, lparam the code), so a caller's message
  // handler works in both modes. A listing that ends well in synchronous mode posts 1 and 0 and
  // then returns 0.
  if (call.posts_end && UsableSink(call.sink))
    session->Post(*call.sink, call.message, 1, static_cast<intptr_t>(result));
  return result;
}

// A command on the open connection, on the caller's thread.
int OnConnection(bool arguments_ok, const std::function<int(Session &, Connection &)> &operation) {
  // Capturing operation by reference is sound only because on_worker stays false: the body has
  // finished before this function returns. Making such a command asynchronous would need a copy.
  // Run has already refused a missing connection, so c can be dereferenced.
  return Run({.arguments_ok = arguments_ok}, [&operation](Session &s, Connection *c) { return operation(s, *c); });
}

// A listing or transfer: on a worker in asynchronous mode when it has a
// sink, otherwise on this thread (posting the end as well when it has one).
int StartTransfer(bool arguments_ok, bool with_sink, const FtpSink *sink, unsigned message,
                  const TransferRequest &request) {
  // One flag feeds both on_worker and posts_end, and the mode then picks which of them takes
  // effect, so the end is announced either way. The request is captured by value because the
  // worker may still read it after the caller's frame is gone.
  return Run(
      {.arguments_ok = arguments_ok, .on_worker = with_sink, .posts_end = with_sink, .sink = sink, .message = message},
      [request](Session &s, Connection *c) { return ftp4w::detail::RunTransfer(s, *c, request); });
}

// A setting, or a look at the session: needs the library initialised and
// good arguments only.
int OnSession(bool arguments_ok, const std::function<int(Session &)> &apply) {
  // With exclusive off, Run calls apply at once on this thread, so the reference to it stays
  // valid.
  return Run({.arguments_ok = arguments_ok, .exclusive = false, .connected = false},
             [&apply](Session &s, Connection *) { return apply(s); });
}

// Lets lower-case types through as their upper-case form. Any other character is returned
// unchanged for the caller to refuse: 'i' becomes 'I', while 'E' stays 'E' and ends in 1000.
char NormalType(char type) { return type == 'a' ? 'A' : type == 'i' ? 'I' : type; }

// A file sent or fetched: the four file calls differ only in direction,
// command and whether the local file is appended to.
int FileTransfer(TransferDirection direction, const char *command, const char *local, const char *remote, char type,
                 bool append_local, int notify, const FtpSink *sink, unsigned message) {
  const char normal_type = NormalType(type);
  // The local path must be there and not empty, but is not searched for CR or LF, since it names a
  // file on this machine and is no part of a command. GoodText comes before remote[0] because it
  // also rules out null.
  const bool good = local != nullptr && local[0] != '\0' && GoodText(remote) && remote[0] != '\0' &&
                    (normal_type == 'A' || normal_type == 'I');
  // Both are needed. With notify 0 a transfer runs on the caller's thread even in asynchronous
  // mode, whatever sink was passed.
  const bool with_sink = notify != 0 && UsableSink(sink);
  TransferRequest request;
  // Filled only from checked arguments, as local or remote may be null otherwise. The request then
  // stays unfilled, and Run refuses the call before using it.
  if (good) {
    request.direction = direction;
    request.command = command;
    request.argument = remote;
    request.type = normal_type;
    request.local_path = local;
    request.append_local = append_local;
  }
  // Copies the sink structure itself, so that the request does not depend on the caller's FtpSink
  // still existing when a worker posts.
  if (with_sink) {
    request.sink = *sink;
    request.message = message;
    request.notify = true;
  }
  return StartTransfer(good, with_sink, sink, message, request);
}

// Fills the caller's record from the certificate last seen.
int CopyCertificate(const ftp4w::detail::SeenCertificate &seen, Ftp4wCertificate &out) {
  // Returns before anything is written, so the caller's record is unchanged when there is no
  // certificate to show.
  if (!seen.seen) return FTP4W_ERR_NOT_CONNECTED;
  using ftp4w::detail::CopyOut;
  out.trusted = seen.trusted ? 1 : 0;
  // Each copy is given the size of its own field, so changing a field's length in the header needs
  // no change here.
  CopyOut(seen.details.subject, out.subject, static_cast<int>(sizeof out.subject));
  CopyOut(seen.details.issuer, out.issuer, static_cast<int>(sizeof out.issuer));
  CopyOut(seen.details.not_before, out.not_before, static_cast<int>(sizeof out.not_before));
  CopyOut(seen.details.not_after, out.not_after, static_cast<int>(sizeof out.not_after));
  CopyOut(seen.details.fingerprint, out.fingerprint, static_cast<int>(sizeof out.fingerprint));
  // An accepted certificate shows no problem, even if the record kept a text about it, as it may
  // when a pin accepted what the system's trust store refused.
  CopyOut(seen.trusted ? std::string() : seen.problem, out.problem, static_cast<int>(sizeof out.problem));
  return 0;
}

}  // namespace

extern "C" {

// Also serves as a restart: the old session is taken out and shut down before the new one is made.
// If making the new one fails, no session of FtpInit is left and the caller has to call FtpInit
// again. The sink is not checked here, and null is accepted.
FTP4W_API int FtpInit(const FtpSink *sink) {
  return Guard([&] {
    if (auto old = ftp4w::detail::RemoveSession()) {
      // A second FtpInit starts afresh.
      old->StopWorker();
      // Only after the worker was stopped, since a running transfer would still be using the
      // connection.
      old->DropConnection();
      old->MarkReleased();
    }
    ftp4w::detail::InstallSession(std::make_shared<Session>(sink));
    return 0;
  });
}

// Takes the session out of the library first and shuts it down afterwards, so a second FtpRelease
// gets 1006 instead of tearing down the same session twice. The local share keeps the object alive
// until the end.
FTP4W_API int FtpRelease(void) {
  return Guard([&] {
    const std::shared_ptr<Session> session = ftp4w::detail::RemoveSession();
    if (!session) return FTP4W_ERR_RELEASE_WITHOUT_INIT;
    session->StopWorker();
    const auto connection = session->CurrentConnection();
    // Has to be read before DropConnection, after which the connection would count as closed and
    // 1007 could not be told from 0. The release is carried out in both cases.
    const bool was_open = connection && !connection->Closed();
    session->DropConnection();
    session->MarkReleased();
    return was_open ? FTP4W_ERR_RELEASE_WHILE_OPEN : 0;
  });
}

// Does its own catching instead of using Guard, whose handler yields a number: here the result is
// a pointer, and null stands for every failure.
FTP4W_API Ftp4wSession *FtpNewSession(void) {
  try {
    // The session of FtpInit, not the one this thread has chosen: settings are copied from there
    // even while another extra session is selected.
    const std::shared_ptr<Session> beside = ftp4w::detail::MainSession();
    if (!beside) return nullptr;
    auto session = std::make_shared<Session>(nullptr, true);
    session->CopySettingsFrom(*beside);
    // Taken before the move below, which leaves session empty. The handle is just the object's
    // address in another type: it serves to find the session again and owns nothing. The share
    // that keeps the session alive goes to AddExtraSession.
    Ftp4wSession *handle = reinterpret_cast<Ftp4wSession *>(session.get());
    ftp4w::detail::AddExtraSession(std::move(session));
    return handle;
  } catch (...) {
    return nullptr;
  }
}

// Changes the choice only after the handle was found: with an unknown one the thread keeps the
// session it had.
FTP4W_API int FtpUseSession(Ftp4wSession *handle) {
  return Guard([&] {
    if (handle == nullptr) {
      ftp4w::detail::SelectSession(nullptr);
      return 0;
    }
    const std::shared_ptr<Session> session = ftp4w::detail::FindExtraSession(handle);
    if (!session) return FTP4W_ERR_BAD_PARAMETER;
    ftp4w::detail::SelectSession(session);
    return 0;
  });
}

FTP4W_API int FtpFreeSession(Ftp4wSession *handle) {
  return Guard([&] {
    // Removing comes first, so that the handle is no longer found while the session is being
    // retired; the local share keeps the object alive during Retire.
    const std::shared_ptr<Session> session = ftp4w::detail::RemoveExtraSession(handle);
    if (!session) return FTP4W_ERR_BAD_PARAMETER;
    // A call of another thread that still runs on it ends with -1 or 1003.
    session->Retire();
    return 0;
  });
}

// Drops the code of FtpRelease, so 1006 (nothing to release) and 1007 (a connection was open) both
// come out as 1.
FTP4W_API int WEP(int) {
  Guard([&] {
    FtpRelease();
    return 0;
  });
  return 1;
}

FTP4W_API int Ftp4wVer(char *buffer, int size) {
  return Guard([&] {
    // Needs no session, so the version can be asked for before FtpInit. A size below 1 has no room
    // even for the terminating zero.
    if (buffer == nullptr || size < 1) return FTP4W_ERR_BAD_PARAMETER;
    ftp4w::detail::CopyOut(kVersionText, buffer, size);
    return 0;
  });
}

FTP4W_API const Ftp4wData *FtpDataPtr(void) { return ftp4w::detail::DataRecord(); }

FTP4W_API int FtpOpenConnection(const char *host) {
  return Guard([&] {
    // Run does not look for a connection here, so refusing a second open with 1001 is left to
    // OpenConnection. Without on_worker the call waits for its result in both modes.
    return Run({.arguments_ok = GoodText(host), .connected = false},
               [&](Session &s, Connection *) { return ftp4w::detail::OpenConnection(s, host); });
  });
}

FTP4W_API int FtpSendUserName(const char *user) {
  return Guard([&] {
    return OnConnection(GoodText(user),
                        [&](Session &s, Connection &c) { return ftp4w::detail::SendUserName(s, c, user); });
  });
}

// Passes the caller's own pointer down; no copy of the password is made at this level.
FTP4W_API int FtpSendPasswd(const char *password) {
  return Guard([&] {
    return OnConnection(GoodText(password),
                        [&](Session &s, Connection &c) { return ftp4w::detail::SendPasswd(s, c, password); });
  });
}

FTP4W_API int FtpLogin(const char *host, const char *user, const char *password, const FtpSink *sink,
                       unsigned message) {
  return Guard([&] {
    // All three texts are checked before any of them is copied, so a line break in the password is
    // refused before a connection is made.
    const bool good = GoodText(host) && GoodText(user) && GoodText(password);
    const Call call{.arguments_ok = good,
                    .connected = false,
                    .on_worker = true,
                    .holds_password = true,
                    .sink = sink,
                    .message = message};
    // Copies, because a worker may run after the caller's buffers are gone. The empty texts stand
    // in for arguments that were refused, as building a string from null is undefined; Run returns
    // 1000 before they are used.
    const std::string h = good ? host : "", u = good ? user : "";
    // The one copy of the password, wiped when the login is done.
    auto p = std::make_shared<ftp4w::detail::SecretText>(good ? password : "");
    // A std::function must be copyable, and Run copies it for a worker, so the password sits
    // behind a shared pointer: copies of the lambda share one buffer instead of multiplying the
    // text. The connection argument is null here, as Login opens its own.
    return Run(call, [h, u, p](Session &s, Connection *) mutable {
      const int rc = ftp4w::detail::Login(s, h, u, p->c_str());
      p.reset();
      return rc;
    });
  });
}

FTP4W_API int FtpCloseConnection(void) {
  // FTP4W_ERR_BUSY while a command or an asynchronous transfer is running.
  return Guard([&] { return OnConnection(true, [](Session &s, Connection &c) { return ftp4w::detail::Quit(s, c); }); });
}

// Does not go through Run, whose busy check would answer 1013 in just the case this call is for:
// closing while another call is still running.
FTP4W_API int FtpLocalClose(void) {
  return Guard([&] {
    const std::shared_ptr<Session> session = CurrentSession();
    if (!session) return FTP4W_ERR_NOT_INITIALISED;
    // The connection is looked up only after this, so the check below sees the state the worker
    // left behind.
    session->StopWorker();
    const auto connection = session->CurrentConnection();
    if (!connection || connection->Closed()) return FTP4W_ERR_NOT_CONNECTED;
    // Also from inside the pump of a running call: that call finds the
    // connection closed when the pump returns.
    session->DropConnection();
    return 0;
  });
}

FTP4W_API int FtpHelp(const char *argument, char *reply, int size) {
  return Guard([&] {
    // A missing argument is the same as an empty one here, unlike in the commands that need a
    // name, where null is refused.
    const char *arg = argument != nullptr ? argument : "";
    return OnConnection(GoodText(arg) && size >= 0,
                        [&](Session &s, Connection &c) { return ftp4w::detail::Help(s, c, arg, reply, size); });
  });
}

FTP4W_API int FtpDeleteFile(const char *path) {
  return Guard([&] {
    return OnConnection(GoodText(path),
                        [&](Session &s, Connection &c) { return ftp4w::detail::DeleteFile(s, c, path); });
  });
}

FTP4W_API int FtpRenameFile(const char *from, const char *to) {
  return Guard([&] {
    return OnConnection(GoodText(from) && GoodText(to),
                        [&](Session &s, Connection &c) { return ftp4w::detail::RenameFile(s, c, from, to); });
  });
}

FTP4W_API int FtpRenameFileBeforeTransfer(const char *from, const char *to) {
  return Guard([&] {
    // The last argument is the sole difference from FtpRenameFile: it asks for the next transfer's
    // data port along with the rename.
    return OnConnection(GoodText(from) && GoodText(to),
                        [&](Session &s, Connection &c) { return ftp4w::detail::RenameFile(s, c, from, to, true); });
  });
}

FTP4W_API int FtpSyst(const char *const *names) {
  return Guard([&] {
    return OnConnection(true, [&](Session &s, Connection &c) { return ftp4w::detail::System(s, c, names); });
  });
}

FTP4W_API int FtpCWD(const char *directory) {
  return Guard([&] {
    return OnConnection(GoodText(directory),
                        [&](Session &s, Connection &c) { return ftp4w::detail::ChangeDir(s, c, directory); });
  });
}

FTP4W_API int FtpCWDBeforeListing(const char *directory) {
  return Guard([&] {
    return OnConnection(GoodText(directory), [&](Session &s, Connection &c) {
      return ftp4w::detail::ChangeDirBeforeListing(s, c, directory);
    });
  });
}

FTP4W_API int FtpCDUP(void) {
  return Guard(
      [&] { return OnConnection(true, [&](Session &s, Connection &c) { return ftp4w::detail::ChangeDirUp(s, c); }); });
}

FTP4W_API int FtpQuote(const char *command, char *reply, int size) {
  return Guard([&] {
    return OnConnection(GoodText(command) && command[0] != '\0' && size >= 0, [&](Session &s, Connection &c) {
      // The line may be a PASS of the caller's own: wiped like the library's.
      std::string line(command);
      // The masked form differs from the line when there is a password to hide, so this comparison
      // finds a PASS command in any letter case without parsing it again. It has to come before
      // the line is sent.
      if (ftp4w::detail::ShownCommand(line) != line) ftp4w::detail::ForbidCoreDumps();
      // The result is kept in a variable so that the line can be wiped before returning.
      const int rc = ftp4w::detail::Quote(s, c, line, reply, size);
      ftp4w::detail::WipeText(line);
      return rc;
    });
  });
}

FTP4W_API int FtpSetType(char type) {
  return Guard([&] {
    const char t = NormalType(type);
    return OnConnection(t == 'A' || t == 'I',
                        [&](Session &s, Connection &c) { return ftp4w::detail::SetType(s, c, t); });
  });
}

FTP4W_API int FtpPWD(char *buffer, int size) {
  return Guard([&] {
    return OnConnection(size >= 0,
                        [&](Session &s, Connection &c) { return ftp4w::detail::PrintDir(s, c, buffer, size); });
  });
}

FTP4W_API int FtpMKD(const char *directory, char *buffer, int size) {
  return Guard([&] {
    // Size 0 is accepted and a negative size refused, as in the other calls that fill a reply
    // buffer.
    return OnConnection(GoodText(directory) && size >= 0, [&](Session &s, Connection &c) {
      return ftp4w::detail::MakeDir(s, c, directory, buffer, size);
    });
  });
}

FTP4W_API int FtpMKDMany(const char *const *directories, int count, int *results) {
  return Guard([&] {
    const bool good = directories != nullptr && results != nullptr && count >= 0 && count <= FTP4W_MKD_MANY_MAX;
    // A name that cannot travel in one line is not sent: it gets its own refusal.
    std::vector<std::optional<std::string>> names;
    // Neither the array nor count may be used before the check: count could be negative, and the
    // array null.
    if (good) {
      names.reserve(static_cast<std::size_t>(count));
      // A refused name still takes its place in the vector, so that position i keeps meaning
      // directories[i] and results[i]. For "a", null, "b" the vector holds "a", an empty optional
      // and "b", and the result for "b" lands in results[2].
      for (int i = 0; i < count; ++i)
        names.push_back(GoodText(directories[i]) ? std::optional<std::string>(directories[i]) : std::nullopt);
    }
    return OnConnection(good, [&](Session &s, Connection &c) { return ftp4w::detail::MakeDirs(s, c, names, results); });
  });
}

FTP4W_API int FtpRMD(const char *directory) {
  return Guard([&] {
    return OnConnection(GoodText(directory),
                        [&](Session &s, Connection &c) { return ftp4w::detail::RemoveDir(s, c, directory); });
  });
}

// Bypasses Run, since it has to work exactly when another call holds the session. Without anything
// running it still returns 0.
FTP4W_API int FtpAbort(void) {
  return Guard([&] {
    const std::shared_ptr<Session> session = CurrentSession();
    if (!session) return FTP4W_ERR_NOT_INITIALISED;
    // The request is set before waiting for the worker. For a synchronous call there is no worker
    // to wait for: the mark alone ends it once its pump has returned.
    session->RequestAbort();
    // An asynchronous transfer ends before this returns (within a second);
    // a synchronous one ends when its pump returns.
    session->StopWorker();
    return 0;
  });
}

FTP4W_API int FtpFlush(void) {
  return Guard([&] {
    const std::shared_ptr<Session> session = CurrentSession();
    if (!session) return FTP4W_ERR_NOT_INITIALISED;
    // Claims the session itself instead of using Run, because a running call means 0 here and not
    // 1013.
    OperationScope scope(*session);
    if (!scope.Ok()) return 0;  // a running call owns the connection; nothing to discard now
    const auto connection = session->CurrentConnection();
    if (!connection || connection->Closed()) return FTP4W_ERR_NOT_CONNECTED;
    session->DiscardPending(*connection);
    return 0;
  });
}

FTP4W_API int FtpSendFile(const char *local, const char *remote, char type, int notify, const FtpSink *sink,
                          unsigned message) {
  return Guard([&] {
    return FileTransfer(TransferDirection::Upload, "STOR", local, remote, type, false, notify, sink, message);
  });
}

FTP4W_API int FtpRecvFile(const char *remote, const char *local, char type, int notify, const FtpSink *sink,
                          unsigned message) {
  return Guard([&] {
    return FileTransfer(TransferDirection::Download, "RETR", local, remote, type, false, notify, sink, message);
  });
}

FTP4W_API int FtpAppendToRemoteFile(const char *local, const char *remote, char type, int notify, const FtpSink *sink,
                                    unsigned message) {
  return Guard([&] {
    // The server does the appending, through APPE. The append flag stays false because it concerns
    // the local file, which is only read.
    return FileTransfer(TransferDirection::Upload, "APPE", local, remote, type, false, notify, sink, message);
  });
}

FTP4W_API int FtpAppendToLocalFile(const char *remote, const char *local, char type, int notify, const FtpSink *sink,
                                   unsigned message) {
  return Guard([&] {
    // Sends the same RETR as FtpRecvFile; the true makes the difference, by having the local file
    // appended to.
    return FileTransfer(TransferDirection::Download, "RETR", local, remote, type, true, notify, sink, message);
  });
}

FTP4W_API int FtpGetFileSize(const char *remote, int64_t *size) {
  return Guard([&] {
    return OnConnection(GoodText(remote) && size != nullptr,
                        [&](Session &s, Connection &c) { return ftp4w::detail::FileSize(s, c, remote, size); });
  });
}

FTP4W_API int FtpDir(const char *argument, const char *local_file, int long_form, const FtpSink *sink,
                     unsigned message) {
  return Guard([&] {
    const char *arg = argument != nullptr ? argument : "";
    const bool to_file = local_file != nullptr && local_file[0] != '\0';
    // There is no notify flag here: a usable sink alone is enough to move the listing to a worker
    // in asynchronous mode, also when the lines go to a file.
    const bool with_sink = UsableSink(sink);
    TransferRequest request;
    request.direction = TransferDirection::Listing;
    request.command = long_form != 0 ? "LIST" : "NLST";
    request.argument = arg;
    request.type = 'A';
    // Left unset when there is no file, which sends the lines to the sink.
    if (to_file) request.local_path = local_file;
    if (with_sink) {
      request.sink = *sink;
      request.message = message;
    }
    // Without a file or a sink the lines would go nowhere.
    return StartTransfer(GoodText(arg) && (to_file || with_sink), with_sink, sink, message, request);
  });
}

FTP4W_API int FtpListToFile(const char *command, const char *argument, const char *local_file, int64_t max_bytes) {
  return Guard([&] {
    const char *arg = argument != nullptr ? argument : "";
    const std::string verb = command != nullptr ? command : "";
    // Compared exactly, so "list" in lower case is refused like an unknown command, and so is a
    // null command, which became an empty text above. A negative max_bytes is refused too, while 0
    // passes and means no bound.
    const bool good = (verb == "LIST" || verb == "NLST" || verb == "MLSD") && GoodText(arg) && local_file != nullptr &&
                      local_file[0] != '\0' && max_bytes >= 0;
    TransferRequest request;
    request.direction = TransferDirection::Listing;
    request.command = verb;
    request.argument = arg;
    request.type = 'A';
    if (good) request.local_path = local_file;
    request.max_bytes = max_bytes;
    request.report_truncation = true;
    // Passing no sink keeps this on the caller's thread in asynchronous mode as well, so the file
    // is finished when the call returns.
    return StartTransfer(good, false, nullptr, 0, request);
  });
}

// Reads an atomic counter without claiming the session, so it can be asked from the pump or
// another thread while a transfer runs. Before FtpInit it gives 0, not an error code, which would
// look like a byte count.
FTP4W_API int64_t FtpBytesTransferred(void) {
  return Guard([&]() -> int64_t {
    const auto session = CurrentSession();
    return session ? session->bytes_done.load() : 0;
  });
}

FTP4W_API int64_t FtpBytesToBeTransferred(void) {
  return Guard([&]() -> int64_t {
    const auto session = CurrentSession();
    return session ? session->bytes_total.load() : 0;
  });
}

FTP4W_API int64_t FtpConfirmedUploadSize(void) {
  return Guard([&]() -> int64_t {
    const auto session = CurrentSession();
    // Without a session the answer is -1 and not 0, since 0 is a real size: that of an empty file
    // sent whole.
    return session ? session->confirmed_upload.load() : -1;
  });
}

FTP4W_API int FtpSetDefaultTimeOut(int seconds) {
  return Guard([&] {
    return OnSession(seconds >= 1, [&](Session &s) {
      s.settings.timeout_seconds = seconds;
      return 0;
    });
  });
}

FTP4W_API int FtpSetDefaultPort(int port) {
  return Guard([&] {
    return OnSession(port >= 1 && port <= 65535, [&](Session &s) {
      s.settings.default_port = port;
      return 0;
    });
  });
}

FTP4W_API int FtpSetAsynchronousMode(void) {
  return Guard([&] {
    return OnSession(true, [](Session &s) {
      s.asynchronous.store(true);
      return 0;
    });
  });
}

FTP4W_API int FtpSetSynchronousMode(void) {
  return Guard([&] {
    return OnSession(true, [](Session &s) {
      s.asynchronous.store(false);
      return 0;
    });
  });
}

FTP4W_API int FtpIsAsynchronousMode(void) {
  return Guard([&] {
    const auto session = CurrentSession();
    // Before FtpInit this gives 0, the same as in synchronous mode, not 1002.
    return session && session->asynchronous.load() ? 1 : 0;
  });
}

FTP4W_API int FtpSetNewDelay(int milliseconds) {
  return Guard([&] {
    return OnSession(milliseconds >= 10 && milliseconds <= 100, [&](Session &s) {
      s.settings.delay_ms = milliseconds;
      return 0;
    });
  });
}

FTP4W_API int FtpSetNewSlices(int send_bytes, int receive_bytes) {
  return Guard([&] {
    // Both sizes are checked before either is stored: -1 and 4096 change nothing, while 0 and 4096
    // change the receive size alone.
    return OnSession(send_bytes >= 0 && receive_bytes >= 0, [&](Session &s) {
      if (send_bytes > 0) s.settings.send_slice = static_cast<std::size_t>(send_bytes);
      if (receive_bytes > 0) s.settings.receive_slice = static_cast<std::size_t>(receive_bytes);
      return 0;
    });
  });
}

FTP4W_API int FtpSetPassiveMode(int passive) {
  return Guard([&] {
    return OnSession(true, [&](Session &s) {
      s.settings.passive = passive != 0;
      return 0;
    });
  });
}

FTP4W_API int FtpLogTo(int fd) {
  return Guard([&] {
    return OnSession(true, [&](Session &s) {
      // Any negative descriptor is brought to -1, the one value that stands for no trace.
      s.SetLogFd(fd < 0 ? -1 : fd);
      return 0;
    });
  });
}

FTP4W_API int FtpSetVerboseMode(int on, const FtpSink *sink, unsigned message) {
  return Guard([&] {
    return OnSession(true, [&](Session &s) {
      s.SetVerbose(on != 0, sink, message);
      return 0;
    });
  });
}

FTP4W_API int FtpSetSecurityMode(int mode) {
  return Guard([&] {
    const bool known =
        mode == FTP4W_SECURITY_NONE || mode == FTP4W_SECURITY_EXPLICIT || mode == FTP4W_SECURITY_IMPLICIT;
    return OnSession(known, [&](Session &s) {
      s.settings.security = mode;
      return 0;
    });
  });
}

FTP4W_API int FtpSetCertificatePin(const char *fingerprint) {
  return Guard([&] {
    std::string pin;
    if (fingerprint != nullptr && fingerprint[0] != '\0') {
      pin = ftp4w::detail::CanonicalFingerprint(fingerprint);
    }
    // An empty pin has two meanings at this point: the caller asked for none, or the text was no
    // fingerprint. This flag tells them apart, so that a mistyped fingerprint is refused with 1000
    // instead of silently removing the pin.
    const bool cleared = fingerprint == nullptr || fingerprint[0] == '\0';
    return OnSession(cleared || !pin.empty(), [&](Session &s) {
      s.SetPin(pin);
      return 0;
    });
  });
}

FTP4W_API int FtpGetServerCertificate(Ftp4wCertificate *info) {
  return Guard([&] {
    // A larger struct_size is accepted, so a caller built with a longer record still works; the
    // fields known here are filled and struct_size itself is left alone.
    const bool good = info != nullptr && info->struct_size >= sizeof(Ftp4wCertificate);
    return OnSession(good, [&](Session &s) { return CopyCertificate(s.LastSeenCertificate(), *info); });
  });
}

FTP4W_API int FtpGetSecurityState(char *buffer, int size) {
  return Guard([&] {
    // Without a session or an open connection the answer is 0 and an empty text, the same as for
    // plain FTP, not 1002 or 1003.
    const std::shared_ptr<Session> session = CurrentSession();
    const auto connection = session ? session->CurrentConnection() : nullptr;
    // Read while no call runs: a worker may be using the stream.
    std::string text;
    bool encrypted = false;
    if (connection && !connection->Closed() && connection->control.Encrypted()) {
      encrypted = true;
      text = connection->security_text;
    }
    ftp4w::detail::CopyOut(text, buffer, size);
    return encrypted ? 1 : 0;
  });
}

}  // extern "C"
