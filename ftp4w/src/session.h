// One program's use of the library (from FtpInit to FtpRelease): settings,
// the control connection, the dialogue trace, waiting with the caller's pump,
// abort, and the worker thread of asynchronous operations.
//
// Every exported call holds a shared_ptr to the session (and to its
// connection) for as long as it runs, so that the caller's pump may close
// the connection or release the library in the middle of a call: the
// interrupted call finds the connection marked closed and returns without
// touching anything that was released.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ftp4w/ftp4w.h"
#include "reply_reader.h"
#include "result_table.h"
#include "socket_layer.h"
#include "tls_layer.h"

namespace ftp4w::detail {

using Clock = std::chrono::steady_clock;

// Atomic: the caller may change a setting while a worker reads it.
struct Settings {
  std::atomic<int> timeout_seconds{30};
  std::atomic<int> default_port{21};
  std::atomic<bool> passive{true};
  std::atomic<int> delay_ms{100};  // pump interval and poll slice
  // An upload is read and sent this much at a time: small enough that the
  // bytes are still in the CPU caches when the receiver copies them out.
  std::atomic<std::size_t> send_slice{64 * 1024};
  std::atomic<std::size_t> receive_slice{1024 * 1024};
  // FTP4W_SECURITY_NONE, _EXPLICIT or _IMPLICIT, for the next connection.
  std::atomic<int> security{FTP4W_SECURITY_NONE};
};

// The certificate that the server of the last secured connection showed.
struct SeenCertificate {
  bool seen = false;
  CertificateDetails details;
  bool trusted = false;
  std::string problem;  // why it was not trusted
};

// One control connection and what belongs to it.
class Connection {
 public:
  Socket control;
  ReplyReader reader;
  SocketAddress peer;   // the server; every data connection goes to this host
  SocketAddress local;  // our end; active mode listens here
  char type = 0;        // the TYPE last set, 0 before the first
  bool epsv_refused = false;
  bool eprt_refused = false;
  // An RNFR sent unchanged (FtpQuote) may have left the server waiting for
  // its RNTO, and some servers keep that source through a later refused
  // RNFR: a rename then must not send its RNTO before RNFR is answered.
  bool rename_pending = false;
  // A passive port asked for ahead of the next transfer, in the round trip
  // of the command before it (0: none). Any other command sent drops it.
  int prepared_port = 0;
  Clock::time_point prepared_at{};
  // An abort sent ABOR and then NOOP, whose 200 marks the end of the
  // replies that the abort left behind (the transfer's end, ABOR's answer:
  // one or two, late or not). Until it has been read, nothing else is sent.
  bool awaiting_marker = false;
  Socket data;                            // the data connection of the transfer in progress
  Socket listener;                        // active mode: waits for the server's data connection
  std::string host_name;                  // as the caller gave it: the certificate must name it
  std::shared_ptr<TlsClient> tls_client;  // set once the control connection is secured
  std::string fingerprint;                // of the certificate the control connection accepted
  bool protect_data = false;              // PROT P accepted: every data connection is secured
  std::string security_text;              // "TLSv1.3, TLS_AES_256_GCM_SHA384" once secured

  bool Closed() const { return closed_.load(); }
  // Closes every socket; the connection is dead from then on.
  void Close();

 private:
  std::atomic<bool> closed_{false};
};

enum class WaitResult { Ready, TimedOut, Aborted, Closed };

class Session : public std::enable_shared_from_this<Session> {
 public:
  // extra: a session of FtpNewSession beside the one of FtpInit; it never
  // appears in the FtpDataPtr record.
  explicit Session(const FtpSink *sink, bool extra = false);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  Settings settings;
  std::atomic<bool> asynchronous{true};
  std::atomic<int64_t> bytes_done{0};
  std::atomic<int64_t> bytes_total{0};
  // The size of the file that the last transfer sent whole (the server
  // confirmed it), -1 when the last transfer was no such upload.
  std::atomic<int64_t> confirmed_upload{-1};

  // The dialogue: written to the trace descriptor and posted as verbose
  // messages, the password already masked by the caller.
  void SetLogFd(int fd);
  // Writes the trace lines not yet written (done at the end of every
  // operation and when a wait lasts).
  void FlushTrace();
  void SetVerbose(bool on, const FtpSink *sink, unsigned message);
  void Trace(const std::string &line);

  std::shared_ptr<Connection> CurrentConnection() const;
  void SetConnection(std::shared_ptr<Connection> connection);
  // Closes the connection on this side (no command is sent).
  void DropConnection();
  bool Extra() const { return extra_; }
  // Settings, mode and trace of another session (a new extra session
  // starts as the session it is made beside).
  void CopySettingsFrom(Session &other);
  // Ends the session for good: aborts, closes, never pumps or posts again.
  void Retire();

  // One operation at a time: false when another runs (on a worker, or an
  // outer call of this thread that is in the pump).
  bool BeginOperation();
  void EndOperation();

  // The pinned fingerprint (canonical form, empty for the system's trust).
  void SetPin(std::string pin);
  std::string Pin() const;
  void SetSeenCertificate(SeenCertificate seen);
  SeenCertificate LastSeenCertificate() const;

  void RequestAbort() { abort_.store(true); }
  bool AbortRequested() const { return abort_.load(); }

  // FtpRelease ran: the caller's sink may be gone, the pump is not called
  // again and nothing more is posted. Waits for a post in flight on another
  // thread.
  void MarkReleased();
  bool Released() const { return released_.load(); }

  // Waits until fd is ready for events, calling the pump meanwhile.
  WaitResult Wait(Connection &c, int fd, short events, Clock::time_point deadline, bool abortable = true);
  // Calls the pump when its interval has passed; only on the thread that
  // made the session (another thread of the caller may use it without
  // running the caller's event handling).
  void PumpIfDue();
  Clock::time_point Deadline() const;

  // The control dialogue. Each returns 0 or a result code.
  // Sends one command line. Replies left behind by an abort are read first
  // (up to the marker); the whole send is over by the deadline.
  int SendLine(Connection &c, const std::string &line, const std::string &shown, bool abortable = true);
  int SendLine(Connection &c, const std::string &line, const std::string &shown, bool abortable,
               Clock::time_point deadline);
  int ReadReply(Connection &c, Reply *reply, Clock::time_point deadline, bool abortable = true);
  // Sends several command lines at once (each shown as it stands) and reads
  // one reply to each, in order, within one time-out counted from the send:
  // 0 when every reply was read (whatever its code), or the failure of the
  // first reply that could not be read (those before it are in *replies).
  int ExchangeInOrder(Connection &c, const std::vector<std::string> &lines, std::vector<Reply> *replies);
  int Exchange(Connection &c, const std::string &line, Reply *reply);
  int Exchange(Connection &c, const std::string &line, const std::string &shown, Reply *reply);
  // A command whose result comes from the reply table.
  int Command(Connection &c, const std::string &line, ReplyTo to, Reply *reply = nullptr);
  // Discards replies that nobody waits for (late ones after an abort).
  void DiscardPending(Connection &c);
  // Reads and drops replies until the marker that follows an abort: 0, or
  // the failure of the read (the marker is then still awaited).
  int AwaitMarker(Connection &c, Clock::time_point deadline, bool abortable);

  // A buffer of at least `size` bytes for the transfer that runs (one at a
  // time on a session), kept for the next one: filling a fresh one with
  // zeros cost more than a small file's whole transfer.
  char *TransferBuffer(std::size_t size);

  // Runs body on a worker thread and posts its result (wparam 1) to the sink.
  // The operation begun by the caller passes to the worker.
  int StartWorker(std::function<int()> body, FtpSink sink, unsigned message);
  // Aborts a running worker and waits for it (not from the worker itself).
  void StopWorker();

  // Posts to a caller's sink unless the session has been released. Posts
  // and trace writes run one at a time under post_mutex_, so that a caller
  // who withdraws a sink or the trace file (or releases the library) is
  // back only when no post to the old one is still running; from inside a
  // post (the same thread) withdrawing does not wait for itself.
  void Post(const FtpSink &sink, unsigned message, uintptr_t wparam, intptr_t lparam);

 private:
  // Sends lines (each with its text for the trace) in one piece.
  int SendLines(Connection &c, const std::vector<std::pair<std::string, std::string>> &lines, bool abortable,
                Clock::time_point deadline);

  FtpSink init_sink_{};
  const bool extra_;
  std::unique_ptr<char[]> transfer_buffer_;
  std::size_t transfer_buffer_size_ = 0;
  const std::thread::id pump_thread_ = std::this_thread::get_id();
  mutable std::mutex mutex_;         // connection_, pin_, seen_
  std::recursive_mutex post_mutex_;  // log_fd_, verbose_*, released_ changes, every post
  std::shared_ptr<Connection> connection_;
  void FlushTraceLocked();
  static constexpr std::size_t kTraceBufferBytes = 64 * 1024;
  int log_fd_ = -1;
  std::string trace_buffer_;  // trace lines not yet written to log_fd_
  bool verbose_ = false;
  FtpSink verbose_sink_{};
  unsigned verbose_message_ = 0;
  std::string pin_;
  SeenCertificate seen_;

  std::atomic<bool> busy_{false};
  std::atomic<bool> abort_{false};
  std::atomic<bool> released_{false};
  std::atomic<bool> worker_active_{false};
  std::thread worker_;
  Clock::time_point last_pump_ = Clock::now();
};

// Holds the operation of one exported call; a worker may take it over.
class OperationScope {
 public:
  explicit OperationScope(Session &session) : session_(session), ok_(session.BeginOperation()) {}
  ~OperationScope() {
    if (ok_ && !handed_over_) session_.EndOperation();
  }
  OperationScope(const OperationScope &) = delete;
  OperationScope &operator=(const OperationScope &) = delete;
  bool Ok() const { return ok_; }
  void HandOver() { handed_over_ = true; }

 private:
  Session &session_;
  bool ok_;
  bool handed_over_ = false;
};

// The result code for the exception being handled (call only inside a catch
// block): out of memory, out of thread resources, or an internal fault,
// which is written to the session's trace, when there is one, so that it is
// not taken for the server's doing.
int ResultOfCurrentException(Session *session) noexcept;

}  // namespace ftp4w::detail
