// The exported C interface. Every body runs inside Guard, which turns an
// exception into a result code: nothing throws across the C boundary.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <system_error>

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

template <typename Body>
auto Guard(Body body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return FTP4W_ERR_NO_MEMORY;
  } catch (const std::system_error &) {
    return FTP4W_ERR_NO_THREAD;
  } catch (...) {
    return FTP4W_ERR_UNEXPECTED_REPLY;
  }
}

// A text argument that may be sent to the server: not null, no CR or LF
// (a name must never become a second command).
bool GoodText(const char *text) {
  return text != nullptr && std::strpbrk(text, "\r\n") == nullptr;
}

bool UsableSink(const FtpSink *sink) { return sink != nullptr && sink->post != nullptr; }

// Runs an operation that needs an open connection, on the caller's thread.
int OnConnection(const std::function<int(Session &, Connection &)> &operation) {
  const std::shared_ptr<Session> session = CurrentSession();
  if (!session) return FTP4W_ERR_NOT_INITIALISED;
  OperationScope scope(*session);
  if (!scope.ok()) return FTP4W_ERR_BUSY;
  const std::shared_ptr<Connection> connection = session->connection();
  if (!connection || connection->closed()) return FTP4W_ERR_NOT_CONNECTED;
  return operation(*session, *connection);
}

// Runs a listing or transfer: on a worker that posts the end to the sink in
// asynchronous mode, on this thread otherwise (the end is posted as well
// when a sink is given).
int RunOperation(bool wants_worker, const FtpSink *sink, unsigned message,
                 const std::function<int(Session &, Connection &)> &operation) {
  const std::shared_ptr<Session> session = CurrentSession();
  if (!session) return FTP4W_ERR_NOT_INITIALISED;
  OperationScope scope(*session);
  if (!scope.ok()) return FTP4W_ERR_BUSY;
  const std::shared_ptr<Connection> connection = session->connection();
  if (!connection || connection->closed()) return FTP4W_ERR_NOT_CONNECTED;
  if (wants_worker && session->asynchronous.load() && UsableSink(sink)) {
    Session *s = session.get();
    const int started = session->StartWorker([s, connection, operation] { return operation(*s, *connection); },
                                             *sink, message);
    if (started == 0) scope.HandOver();
    return started;
  }
  const int result = operation(*session, *connection);
  if (wants_worker && UsableSink(sink)) session->Post(*sink, message, 1, static_cast<intptr_t>(result));
  return result;
}

int SetSetting(const std::function<int(Session &)> &apply) {
  const std::shared_ptr<Session> session = CurrentSession();
  if (!session) return FTP4W_ERR_NOT_INITIALISED;
  return apply(*session);
}

char NormalType(char type) { return type == 'a' ? 'A' : type == 'i' ? 'I' : type; }

// A file sent or fetched: the four file calls differ only in direction,
// command and whether the local file is appended to.
int FileTransfer(TransferDirection direction, const char *command, const char *local, const char *remote, char type,
                 bool append_local, int notify, const FtpSink *sink, unsigned message) {
  if (!CurrentSession()) return FTP4W_ERR_NOT_INITIALISED;
  if (local == nullptr || local[0] == '\0' || !GoodText(remote) || remote[0] == '\0') return FTP4W_ERR_BAD_PARAMETER;
  const char normal_type = NormalType(type);
  if (normal_type != 'A' && normal_type != 'I') return FTP4W_ERR_BAD_PARAMETER;
  TransferRequest request;
  request.direction = direction;
  request.command = command;
  request.argument = remote;
  request.type = normal_type;
  request.local_path = local;
  request.append_local = append_local;
  const bool with_sink = notify != 0 && UsableSink(sink);
  if (with_sink) {
    request.sink = *sink;
    request.message = message;
    request.notify = true;
  }
  return RunOperation(with_sink, sink, message, [request](Session &s, Connection &c) {
    return ftp4w::detail::RunTransfer(s, c, request);
  });
}

}  // namespace

extern "C" {

FTP4W_API int FtpInit(const FtpSink *sink) {
  return Guard([&] {
    if (auto old = ftp4w::detail::RemoveSession()) {
      // A second FtpInit starts afresh.
      old->StopWorker();
      old->DropConnection();
      old->MarkReleased();
    }
    ftp4w::detail::InstallSession(std::make_shared<Session>(sink));
    return 0;
  });
}

FTP4W_API int FtpRelease(void) {
  return Guard([&] {
    const std::shared_ptr<Session> session = ftp4w::detail::RemoveSession();
    if (!session) return FTP4W_ERR_RELEASE_WITHOUT_INIT;
    session->StopWorker();
    const auto connection = session->connection();
    const bool was_open = connection && !connection->closed();
    session->DropConnection();
    session->MarkReleased();
    return was_open ? FTP4W_ERR_RELEASE_WHILE_OPEN : 0;
  });
}

FTP4W_API Ftp4wSession *FtpNewSession(void) {
  try {
    const std::shared_ptr<Session> beside = ftp4w::detail::MainSession();
    if (!beside) return nullptr;
    auto session = std::make_shared<Session>(nullptr, true);
    session->CopySettingsFrom(*beside);
    Ftp4wSession *handle = reinterpret_cast<Ftp4wSession *>(session.get());
    ftp4w::detail::AddExtraSession(std::move(session));
    return handle;
  } catch (...) {
    return nullptr;
  }
}

FTP4W_API int FtpUseSession(Ftp4wSession *handle) {
  return Guard([&] {
    if (handle == nullptr) {
      ftp4w::detail::SelectSession(nullptr);
      return 0;
    }
    const std::shared_ptr<Session> session = ftp4w::detail::FindExtraSession(handle);
    if (!session) return 1000;
    ftp4w::detail::SelectSession(session);
    return 0;
  });
}

FTP4W_API int FtpFreeSession(Ftp4wSession *handle) {
  return Guard([&] {
    const std::shared_ptr<Session> session = ftp4w::detail::RemoveExtraSession(handle);
    if (!session) return 1000;
    // A call of another thread that still runs on it ends with -1 or 1003.
    session->Retire();
    return 0;
  });
}

FTP4W_API int WEP(int) {
  Guard([&] {
    FtpRelease();
    return 0;
  });
  return 1;
}

FTP4W_API int Ftp4wVer(char *buffer, int size) {
  return Guard([&] {
    if (buffer == nullptr || size < 1) return FTP4W_ERR_BAD_PARAMETER;
    ftp4w::detail::CopyOut(kVersionText, buffer, size);
    return 0;
  });
}

FTP4W_API const Ftp4wData *FtpDataPtr(void) { return ftp4w::detail::DataRecord(); }

FTP4W_API int FtpOpenConnection(const char *host) {
  return Guard([&] {
    const std::shared_ptr<Session> session = CurrentSession();
    if (!session) return FTP4W_ERR_NOT_INITIALISED;
    if (!GoodText(host)) return FTP4W_ERR_BAD_PARAMETER;
    OperationScope scope(*session);
    if (!scope.ok()) return FTP4W_ERR_BUSY;
    return ftp4w::detail::OpenConnection(*session, host);
  });
}

FTP4W_API int FtpSendUserName(const char *user) {
  return Guard([&] {
    if (!GoodText(user)) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return OnConnection([&](Session &s, Connection &c) { return ftp4w::detail::SendUserName(s, c, user); });
  });
}

FTP4W_API int FtpSendPasswd(const char *password) {
  return Guard([&] {
    if (!GoodText(password)) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return OnConnection([&](Session &s, Connection &c) { return ftp4w::detail::SendPasswd(s, c, password); });
  });
}

FTP4W_API int FtpLogin(const char *host, const char *user, const char *password, const FtpSink *sink,
                       unsigned message) {
  return Guard([&] {
    const std::shared_ptr<Session> session = CurrentSession();
    if (!session) return FTP4W_ERR_NOT_INITIALISED;
    if (!GoodText(host) || !GoodText(user) || !GoodText(password)) return FTP4W_ERR_BAD_PARAMETER;
    OperationScope scope(*session);
    if (!scope.ok()) return FTP4W_ERR_BUSY;
    ftp4w::detail::ForbidCoreDumps();
    const std::string h = host, u = user;
    // The one copy of the password, wiped when the login is done.
    auto p = std::make_shared<ftp4w::detail::SecretText>(password);
    if (session->asynchronous.load() && UsableSink(sink)) {
      Session *s = session.get();
      const int started = session->StartWorker(
          [s, h, u, p]() mutable {
            const int rc = ftp4w::detail::Login(*s, h, u, p->c_str());
            p.reset();
            return rc;
          },
          *sink, message);
      if (started == 0) scope.HandOver();
      return started;
    }
    return ftp4w::detail::Login(*session, h, u, p->c_str());
  });
}

FTP4W_API int FtpCloseConnection(void) {
  // FTP4W_ERR_BUSY while a command or an asynchronous transfer is running.
  return Guard([&] { return OnConnection([](Session &s, Connection &c) { return ftp4w::detail::Quit(s, c); }); });
}

FTP4W_API int FtpLocalClose(void) {
  return Guard([&] {
    const std::shared_ptr<Session> session = CurrentSession();
    if (!session) return FTP4W_ERR_NOT_INITIALISED;
    session->StopWorker();
    const auto connection = session->connection();
    if (!connection || connection->closed()) return FTP4W_ERR_NOT_CONNECTED;
    // Also from inside the pump of a running call: that call finds the
    // connection closed when the pump returns.
    session->DropConnection();
    return 0;
  });
}

FTP4W_API int FtpHelp(const char *argument, char *reply, int size) {
  return Guard([&] {
    const char *arg = argument != nullptr ? argument : "";
    if (!GoodText(arg) || size < 0) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return OnConnection([&](Session &s, Connection &c) { return ftp4w::detail::Help(s, c, arg, reply, size); });
  });
}

FTP4W_API int FtpDeleteFile(const char *path) {
  return Guard([&] {
    if (!GoodText(path)) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return OnConnection([&](Session &s, Connection &c) { return ftp4w::detail::DeleteFile(s, c, path); });
  });
}

FTP4W_API int FtpRenameFile(const char *from, const char *to) {
  return Guard([&] {
    if (!GoodText(from) || !GoodText(to)) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return OnConnection([&](Session &s, Connection &c) { return ftp4w::detail::RenameFile(s, c, from, to); });
  });
}

FTP4W_API int FtpSyst(const char *const *names) {
  return Guard([&] {
    return OnConnection([&](Session &s, Connection &c) { return ftp4w::detail::System(s, c, names); });
  });
}

FTP4W_API int FtpCWD(const char *directory) {
  return Guard([&] {
    if (!GoodText(directory)) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return OnConnection([&](Session &s, Connection &c) { return ftp4w::detail::ChangeDir(s, c, directory); });
  });
}

FTP4W_API int FtpCDUP(void) {
  return Guard([&] {
    return OnConnection([&](Session &s, Connection &c) { return ftp4w::detail::ChangeDirUp(s, c); });
  });
}

FTP4W_API int FtpQuote(const char *command, char *reply, int size) {
  return Guard([&] {
    if (!GoodText(command) || command[0] == '\0' || size < 0) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return OnConnection([&](Session &s, Connection &c) {
      // The line may be a PASS of the caller's own: wiped like the library's.
      std::string line(command);
      if (ftp4w::detail::ShownCommand(line) != line) ftp4w::detail::ForbidCoreDumps();
      const int rc = ftp4w::detail::Quote(s, c, line, reply, size);
      ftp4w::detail::WipeText(line);
      return rc;
    });
  });
}

FTP4W_API int FtpSetType(char type) {
  return Guard([&] {
    const char t = NormalType(type);
    if (t != 'A' && t != 'I') return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return OnConnection([&](Session &s, Connection &c) { return ftp4w::detail::SetType(s, c, t); });
  });
}

FTP4W_API int FtpPWD(char *buffer, int size) {
  return Guard([&] {
    if (size < 0) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return OnConnection([&](Session &s, Connection &c) { return ftp4w::detail::PrintDir(s, c, buffer, size); });
  });
}

FTP4W_API int FtpMKD(const char *directory, char *buffer, int size) {
  return Guard([&] {
    if (!GoodText(directory) || size < 0) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return OnConnection(
        [&](Session &s, Connection &c) { return ftp4w::detail::MakeDir(s, c, directory, buffer, size); });
  });
}

FTP4W_API int FtpRMD(const char *directory) {
  return Guard([&] {
    if (!GoodText(directory)) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return OnConnection([&](Session &s, Connection &c) { return ftp4w::detail::RemoveDir(s, c, directory); });
  });
}

FTP4W_API int FtpAbort(void) {
  return Guard([&] {
    const std::shared_ptr<Session> session = CurrentSession();
    if (!session) return FTP4W_ERR_NOT_INITIALISED;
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
    OperationScope scope(*session);
    if (!scope.ok()) return 0;  // a running call owns the connection; nothing to discard now
    const auto connection = session->connection();
    if (!connection || connection->closed()) return FTP4W_ERR_NOT_CONNECTED;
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

FTP4W_API int FtpAppendToRemoteFile(const char *local, const char *remote, char type, int notify,
                                    const FtpSink *sink, unsigned message) {
  return Guard([&] {
    return FileTransfer(TransferDirection::Upload, "APPE", local, remote, type, false, notify, sink, message);
  });
}

FTP4W_API int FtpAppendToLocalFile(const char *remote, const char *local, char type, int notify,
                                   const FtpSink *sink, unsigned message) {
  return Guard([&] {
    return FileTransfer(TransferDirection::Download, "RETR", local, remote, type, true, notify, sink, message);
  });
}

FTP4W_API int FtpGetFileSize(const char *remote, int64_t *size) {
  return Guard([&] {
    if (!GoodText(remote) || size == nullptr) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return OnConnection([&](Session &s, Connection &c) { return ftp4w::detail::FileSize(s, c, remote, size); });
  });
}

FTP4W_API int FtpDir(const char *argument, const char *local_file, int long_form, const FtpSink *sink,
                     unsigned message) {
  return Guard([&] {
    if (!CurrentSession()) return FTP4W_ERR_NOT_INITIALISED;
    const char *arg = argument != nullptr ? argument : "";
    if (!GoodText(arg)) return FTP4W_ERR_BAD_PARAMETER;
    const bool to_file = local_file != nullptr && local_file[0] != '\0';
    const bool with_sink = UsableSink(sink);
    if (!to_file && !with_sink) return FTP4W_ERR_BAD_PARAMETER;  // the lines would go nowhere
    TransferRequest request;
    request.direction = TransferDirection::Listing;
    request.command = long_form != 0 ? "LIST" : "NLST";
    request.argument = arg;
    request.type = 'A';
    if (to_file) request.local_path = local_file;
    if (with_sink) {
      request.sink = *sink;
      request.message = message;
    }
    return RunOperation(with_sink, sink, message, [request](Session &s, Connection &c) {
      return ftp4w::detail::RunTransfer(s, c, request);
    });
  });
}

FTP4W_API int FtpListToFile(const char *command, const char *argument, const char *local_file, int64_t max_bytes) {
  return Guard([&] {
    if (!CurrentSession()) return FTP4W_ERR_NOT_INITIALISED;
    const char *arg = argument != nullptr ? argument : "";
    if (command == nullptr || !GoodText(arg) || local_file == nullptr || local_file[0] == '\0' || max_bytes < 0)
      return FTP4W_ERR_BAD_PARAMETER;
    const std::string verb = command;
    if (verb != "LIST" && verb != "NLST" && verb != "MLSD") return FTP4W_ERR_BAD_PARAMETER;
    TransferRequest request;
    request.direction = TransferDirection::Listing;
    request.command = verb;
    request.argument = arg;
    request.type = 'A';
    request.local_path = local_file;
    request.max_bytes = max_bytes;
    request.report_truncation = true;
    return RunOperation(false, nullptr, 0, [request](Session &s, Connection &c) {
      return ftp4w::detail::RunTransfer(s, c, request);
    });
  });
}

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

FTP4W_API int FtpSetDefaultTimeOut(int seconds) {
  return Guard([&] {
    if (seconds < 1) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return SetSetting([&](Session &s) {
      s.settings.timeout_seconds = seconds;
      return 0;
    });
  });
}

FTP4W_API int FtpSetDefaultPort(int port) {
  return Guard([&] {
    if (port < 1 || port > 65535) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return SetSetting([&](Session &s) {
      s.settings.default_port = port;
      return 0;
    });
  });
}

FTP4W_API int FtpSetAsynchronousMode(void) {
  return Guard([&] {
    return SetSetting([](Session &s) {
      s.asynchronous.store(true);
      return 0;
    });
  });
}

FTP4W_API int FtpSetSynchronousMode(void) {
  return Guard([&] {
    return SetSetting([](Session &s) {
      s.asynchronous.store(false);
      return 0;
    });
  });
}

FTP4W_API int FtpIsAsynchronousMode(void) {
  return Guard([&] {
    const auto session = CurrentSession();
    return session && session->asynchronous.load() ? 1 : 0;
  });
}

FTP4W_API int FtpSetNewDelay(int milliseconds) {
  return Guard([&] {
    if (milliseconds < 10 || milliseconds > 100) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return SetSetting([&](Session &s) {
      s.settings.delay_ms = milliseconds;
      return 0;
    });
  });
}

FTP4W_API int FtpSetNewSlices(int send_bytes, int receive_bytes) {
  return Guard([&] {
    if (send_bytes < 0 || receive_bytes < 0) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    return SetSetting([&](Session &s) {
      if (send_bytes > 0) s.settings.send_slice = static_cast<std::size_t>(send_bytes);
      if (receive_bytes > 0) s.settings.receive_slice = static_cast<std::size_t>(receive_bytes);
      return 0;
    });
  });
}

FTP4W_API int FtpSetPassiveMode(int passive) {
  return Guard([&] {
    return SetSetting([&](Session &s) {
      s.settings.passive = passive != 0;
      return 0;
    });
  });
}

FTP4W_API int FtpLogTo(int fd) {
  return Guard([&] {
    return SetSetting([&](Session &s) {
      s.SetLogFd(fd < 0 ? -1 : fd);
      return 0;
    });
  });
}

FTP4W_API int FtpSetVerboseMode(int on, const FtpSink *sink, unsigned message) {
  return Guard([&] {
    return SetSetting([&](Session &s) {
      s.SetVerbose(on != 0, sink, message);
      return 0;
    });
  });
}

FTP4W_API int FtpSetSecurityMode(int mode) {
  return Guard([&] {
    if (mode != FTP4W_SECURITY_NONE && mode != FTP4W_SECURITY_EXPLICIT && mode != FTP4W_SECURITY_IMPLICIT) {
      return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    }
    return SetSetting([&](Session &s) {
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
      if (pin.empty()) return CurrentSession() ? FTP4W_ERR_BAD_PARAMETER : FTP4W_ERR_NOT_INITIALISED;
    }
    return SetSetting([&](Session &s) {
      s.SetPin(pin);
      return 0;
    });
  });
}

FTP4W_API int FtpGetServerCertificate(Ftp4wCertificate *info) {
  return Guard([&] {
    const std::shared_ptr<Session> session = CurrentSession();
    if (!session) return FTP4W_ERR_NOT_INITIALISED;
    if (info == nullptr || info->struct_size < sizeof(Ftp4wCertificate)) return FTP4W_ERR_BAD_PARAMETER;
    const ftp4w::detail::SeenCertificate seen = session->seen_certificate();
    if (!seen.seen) return FTP4W_ERR_NOT_CONNECTED;
    using ftp4w::detail::CopyOut;
    info->trusted = seen.trusted ? 1 : 0;
    CopyOut(seen.details.subject, info->subject, static_cast<int>(sizeof info->subject));
    CopyOut(seen.details.issuer, info->issuer, static_cast<int>(sizeof info->issuer));
    CopyOut(seen.details.not_before, info->not_before, static_cast<int>(sizeof info->not_before));
    CopyOut(seen.details.not_after, info->not_after, static_cast<int>(sizeof info->not_after));
    CopyOut(seen.details.fingerprint, info->fingerprint, static_cast<int>(sizeof info->fingerprint));
    CopyOut(seen.trusted ? std::string() : seen.problem, info->problem, static_cast<int>(sizeof info->problem));
    return 0;
  });
}

FTP4W_API int FtpGetSecurityState(char *buffer, int size) {
  return Guard([&] {
    const std::shared_ptr<Session> session = CurrentSession();
    const auto connection = session ? session->connection() : nullptr;
    // Read while no call runs: a worker may be using the stream.
    std::string text;
    bool encrypted = false;
    if (connection && !connection->closed() && connection->control.encrypted()) {
      encrypted = true;
      text = connection->security_text;
    }
    ftp4w::detail::CopyOut(text, buffer, size);
    return encrypted ? 1 : 0;
  });
}

}  // extern "C"
