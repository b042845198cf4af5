#include "session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "exception_result.h"
#include "library_state.h"
#include "secret_text.h"

namespace ftp4w::detail {
namespace {

// True on the library's worker threads: they never call the caller's pump.
// Initial-exec: a small static TLS slot even though the library is loaded
// with dlopen. With the general dynamic model, LeakSanitizer's check at exit
// crashed in processes that had loaded OpenSSL with this library.
thread_local bool t_on_worker __attribute__((tls_model("initial-exec"))) = false;

void WriteAll(int fd, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a broken trace file must not break the transfer
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void Connection::Close() {
  closed_.store(true);
  data.Close();
  listener.Close();
  control.Close();
}

Session::Session(const FtpSink *sink, bool extra) : extra_(extra) {
  if (sink != nullptr) init_sink_ = *sink;
}

void Session::CopySettingsFrom(Session &other) {
  settings.timeout_seconds = other.settings.timeout_seconds.load();
  settings.default_port = other.settings.default_port.load();
  settings.passive = other.settings.passive.load();
  settings.delay_ms = other.settings.delay_ms.load();
  settings.send_slice = other.settings.send_slice.load();
  settings.receive_slice = other.settings.receive_slice.load();
  settings.security = other.settings.security.load();
  asynchronous = other.asynchronous.load();
  int fd;
  std::string pin;
  {
    std::lock_guard lock(other.post_mutex_);
    fd = other.log_fd_;
  }
  {
    std::lock_guard lock(other.mutex_);
    pin = other.pin_;
  }
  SetLogFd(fd);
  SetPin(std::move(pin));
}

void Session::Retire() {
  RequestAbort();
  StopWorker();
  DropConnection();
  MarkReleased();
}

Session::~Session() {
  if (worker_.joinable()) {
    // The last owner may be the worker itself, on its way out.
    if (worker_.get_id() == std::this_thread::get_id()) {
      worker_.detach();
    } else {
      abort_.store(true);
      worker_.join();
    }
  }
  if (connection_) connection_->Close();
  FlushTrace();
}

void Session::SetLogFd(int fd) {
  std::lock_guard lock(post_mutex_);
  FlushTraceLocked();  // what was written for the old descriptor goes there
  log_fd_ = fd;
}

void Session::FlushTrace() {
  std::lock_guard lock(post_mutex_);
  FlushTraceLocked();
}

void Session::FlushTraceLocked() {
  if (log_fd_ >= 0 && !trace_buffer_.empty()) WriteAll(log_fd_, trace_buffer_);
  trace_buffer_.clear();
}

void Session::SetVerbose(bool on, const FtpSink *sink, unsigned message) {
  std::lock_guard lock(post_mutex_);
  verbose_ = on && sink != nullptr && sink->post != nullptr;
  verbose_sink_ = sink != nullptr ? *sink : FtpSink{};
  verbose_message_ = message;
}

void Session::SetPin(std::string pin) {
  std::lock_guard lock(mutex_);
  pin_ = std::move(pin);
}

std::string Session::Pin() const {
  std::lock_guard lock(mutex_);
  return pin_;
}

void Session::SetSeenCertificate(SeenCertificate seen) {
  std::lock_guard lock(mutex_);
  seen_ = std::move(seen);
}

SeenCertificate Session::LastSeenCertificate() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void Session::MarkReleased() {
  std::lock_guard lock(post_mutex_);
  FlushTraceLocked();
  released_.store(true);
}

void Session::Trace(const std::string &line) {
  std::lock_guard lock(post_mutex_);
  // Looked at again for every line: a post may have withdrawn either.
  // The lines of an operation are written together, when it ends or
  // waits for long (a write per line was a fifth of the system calls of a
  // small upload).
  if (log_fd_ >= 0) {
    trace_buffer_ += line;
    trace_buffer_ += '\n';
    if (trace_buffer_.size() >= kTraceBufferBytes) FlushTraceLocked();
  }
  if (verbose_ && !released_.load()) Post(verbose_sink_, verbose_message_, 0, reinterpret_cast<intptr_t>(line.c_str()));
}

std::shared_ptr<Connection> Session::CurrentConnection() const {
  std::lock_guard lock(mutex_);
  return connection_;
}

void Session::SetConnection(std::shared_ptr<Connection> connection) {
  std::lock_guard lock(mutex_);
  connection_ = std::move(connection);
}

void Session::DropConnection() {
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(mutex_);
    connection = std::move(connection_);
  }
  if (connection) {
    connection->Close();
    if (!extra_) PublishClosed();
  }
}

bool Session::BeginOperation() {
  bool expected = false;
  if (!busy_.compare_exchange_strong(expected, true)) return false;
  abort_.store(false);
  return true;
}

void Session::EndOperation() {
  FlushTrace();
  busy_.store(false);
}

Clock::time_point Session::Deadline() const {
  return Clock::now() + std::chrono::seconds(std::max(1, settings.timeout_seconds.load()));
}

char *Session::TransferBuffer(std::size_t size) {
  if (size > transfer_buffer_size_) {
    transfer_buffer_ = std::make_unique_for_overwrite<char[]>(size);
    transfer_buffer_size_ = size;
  }
  return transfer_buffer_.get();
}

void Session::PumpIfDue() {
  if (t_on_worker || released_.load() || init_sink_.pump == nullptr) return;
  if (std::this_thread::get_id() != pump_thread_) return;
  const auto now = Clock::now();
  if (now - last_pump_ < std::chrono::milliseconds(settings.delay_ms.load())) return;
  last_pump_ = now;
  init_sink_.pump(init_sink_.context);
}

WaitResult Session::Wait(Connection &c, int fd, short events, Clock::time_point deadline, bool abortable) {
  for (bool first = true;; first = false) {
    // A wait past its first slice may be a long one: the trace shows what
    // it waits for.
    if (!first) FlushTrace();
    if (c.Closed() || fd < 0) return WaitResult::Closed;
    if (abortable && abort_.load()) return WaitResult::Aborted;
    const auto now = Clock::now();
    if (now >= deadline) return WaitResult::TimedOut;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    const int slice = static_cast<int>(std::min<long long>(left, settings.delay_ms.load()));
    // Over TLS a receive may need the socket writable (and a send readable),
    // and bytes may already wait inside TLS where poll cannot see them.
    short wanted = events;
    const Socket *socket = fd == c.control.Fd() ? &c.control : fd == c.data.Fd() ? &c.data : nullptr;
    if (socket != nullptr) {
      bool ready = false;
      wanted = socket->PollEvents(events, &ready);
      if (ready) return WaitResult::Ready;
    }
    pollfd p{fd, wanted, 0};
    const int n = ::poll(&p, 1, slice);
    PumpIfDue();
    // The pump may have closed the connection or asked for an abort.
    if (c.Closed()) return WaitResult::Closed;
    if (abortable && abort_.load()) return WaitResult::Aborted;
    if (n > 0) return WaitResult::Ready;
    if (n < 0 && errno != EINTR) return WaitResult::Ready;  // the next call reports the error
  }
}

int Session::SendLine(Connection &c, const std::string &line, const std::string &shown, bool abortable) {
  return SendLine(c, line, shown, abortable, Deadline());
}

int Session::SendLine(Connection &c, const std::string &line, const std::string &shown, bool abortable,
                      Clock::time_point deadline) {
  return SendLines(c, {{line, shown}}, abortable, deadline);
}

int Session::SendLines(Connection &c, const std::vector<std::pair<std::string, std::string>> &lines, bool abortable,
                       Clock::time_point deadline) {
  if (c.Closed()) return FTP4W_ERR_NOT_CONNECTED;
  c.prepared_port = 0;  // it was for a transfer that came next, and this is no transfer of it
  DiscardPending(c);
  if (c.awaiting_marker) {
    const int rc = AwaitMarker(c, deadline, abortable);
    if (rc != 0) return rc;
  }
  // One allocation, wiped when done: a line may hold a password.
  std::size_t length = 0;
  for (const auto &line : lines) length += line.first.size() + 2;
  std::string wire;
  wire.reserve(length);
  struct WipeOnReturn {
    std::string &text;
    ~WipeOnReturn() { WipeText(text); }
  } wipe{wire};
  for (const auto &[line, shown] : lines) {
    Trace(ShownCommand(shown));
    wire += line;
    wire += "\r\n";
  }
  std::size_t done = 0;
  while (done < wire.size()) {
    const long n = SendSome(c.control, wire.data() + done, wire.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && WouldBlock(errno)) {
      switch (Wait(c, c.control.Fd(), POLLOUT, deadline, abortable)) {
        case WaitResult::Ready: continue;
        case WaitResult::TimedOut: return FTP4W_ERR_TIMEOUT;
        case WaitResult::Aborted: return FTP4W_ABORTED;
        case WaitResult::Closed: return FTP4W_ERR_NOT_CONNECTED;
      }
    }
    return FTP4W_ERR_SEND_FAILED;
  }
  return 0;
}

int Session::ReadReply(Connection &c, Reply *reply, Clock::time_point deadline, bool abortable) {
  char buffer[4096];
  for (;;) {
    if (c.reader.Next(reply)) {
      for (const auto &line : reply->lines) Trace(line);
      return 0;
    }
    if (c.reader.CurrentState() != ReplyReader::State::Ok) {
      // The stream can no longer be trusted to stay in step with our commands.
      Trace(c.reader.CurrentState() == ReplyReader::State::TooLong ? "(reply too long)" : "(malformed reply)");
      DropConnection();
      return FTP4W_ERR_UNEXPECTED_REPLY;
    }
    switch (Wait(c, c.control.Fd(), POLLIN, deadline, abortable)) {
      case WaitResult::Ready: break;
      case WaitResult::TimedOut: return FTP4W_ERR_TIMEOUT;
      case WaitResult::Aborted: return FTP4W_ABORTED;
      case WaitResult::Closed: return FTP4W_ERR_NOT_CONNECTED;
    }
    const long n = ReceiveSome(c.control, buffer, sizeof buffer);
    if (n > 0) {
      c.reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    } else if (n == 0 || !WouldBlock(errno)) {
      DropConnection();
      return FTP4W_ERR_CONNECTION_CLOSED;
    }
  }
}

int Session::Exchange(Connection &c, const std::string &line, Reply *reply) { return Exchange(c, line, line, reply); }

int Session::Exchange(Connection &c, const std::string &line, const std::string &shown, Reply *reply) {
  // The whole reply is due within the time-out counted from the command.
  const auto deadline = Deadline();
  const int sent = SendLine(c, line, shown, true, deadline);
  if (sent != 0) return sent;
  return ReadReply(c, reply, deadline);
}

int Session::ExchangeInOrder(Connection &c, const std::vector<std::string> &lines, std::vector<Reply> *replies) {
  const auto deadline = Deadline();
  std::vector<std::pair<std::string, std::string>> shown;
  shown.reserve(lines.size());
  for (const auto &line : lines) shown.emplace_back(line, line);
  replies->assign(lines.size(), Reply{});
  const int sent = SendLines(c, shown, true, deadline);
  if (sent != 0) return sent;
  for (auto &reply : *replies) {
    const int rc = ReadReply(c, &reply, deadline);
    if (rc != 0) return rc;
  }
  return 0;
}

int Session::Command(Connection &c, const std::string &line, ReplyTo to, Reply *reply) {
  Reply local;
  Reply *r = reply != nullptr ? reply : &local;
  const int rc = Exchange(c, line, r);
  if (rc != 0) return rc;
  return MapReply(to, r->code);
}

void Session::DiscardPending(Connection &c) {
  char buffer[4096];
  for (int rounds = 0; rounds < 64 && !c.Closed(); ++rounds) {
    const long n = ReceiveSome(c.control, buffer, sizeof buffer);
    if (n <= 0) break;  // nothing waiting (or the end, which the next read reports)
    c.reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  Reply stale;
  while (c.reader.Next(&stale)) {
    for (const auto &line : stale.lines) Trace(line);
    if (c.awaiting_marker && stale.code == 200) c.awaiting_marker = false;
  }
}

int Session::AwaitMarker(Connection &c, Clock::time_point deadline, bool abortable) {
  while (c.awaiting_marker) {
    Reply reply;
    const int rc = ReadReply(c, &reply, deadline, abortable);
    if (rc != 0) return rc;
    if (reply.code == 200) c.awaiting_marker = false;
  }
  return 0;
}

void Session::Post(const FtpSink &sink, unsigned message, uintptr_t wparam, intptr_t lparam) {
  std::lock_guard lock(post_mutex_);
  if (released_.load() || sink.post == nullptr) return;
  // A copy: the post may change what the reference points at.
  const FtpSink target = sink;
  target.post(target.context, message, wparam, lparam);
}

int Session::StartWorker(std::function<int()> body, FtpSink sink, unsigned message) {
  if (worker_.joinable()) worker_.join();  // the previous one has finished its work
  auto self = shared_from_this();
  worker_active_.store(true);
  try {
    worker_ = std::thread([self, body = std::move(body), sink, message] {
      t_on_worker = true;
      int result;
      try {
        result = body();
      } catch (...) {
        result = ResultOfCurrentException(self.get());
      }
      self->worker_active_.store(false);
      self->EndOperation();
      // After EndOperation: the caller may start its next call on receipt.
      self->Post(sink, message, 1, result);
    });
  } catch (const std::system_error &) {
    worker_active_.store(false);
    return FTP4W_ERR_NO_THREAD;
  }
  return 0;
}

void Session::StopWorker() {
  if (!worker_.joinable() || worker_.get_id() == std::this_thread::get_id()) return;
  if (worker_active_.load()) abort_.store(true);
  worker_.join();
}

int ResultOfCurrentException(Session *session) noexcept {
  const ExceptionResult result = DescribeCurrentException();
  if (session != nullptr) {
    try {
      session->Trace("(library fault: " + result.what + ")");
    } catch (...) {
      // Out of memory again: the code still tells the caller.
    }
  }
  return result.code;
}

}  // namespace ftp4w::detail
