#include "transfer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <string_view>

#include "data_connection.h"
#include "line_ends.h"
#include "operations.h"
#include "secure_channel.h"

namespace ftp4w::detail {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(200);
constexpr auto kTraceFlushAfter = std::chrono::milliseconds(100);
constexpr std::size_t kMaxListingLine = 64 * 1024;
constexpr std::size_t kTextChunk = 256 * 1024;
// After an abort the server's replies are collected for at most this long,
// so that FtpAbort ends the transfer within a second.
constexpr auto kAbortDrain = std::chrono::milliseconds(700);
// A listing may pause for up to the time-out between its bytes, but it must
// also end within a bound of its own, or a server that sends a byte now and
// then would hold the caller for ever: this many time-outs, plus a second for
// every KiB that has arrived (a long listing on a slow link keeps going).
constexpr int kListingTimeOuts = 4;
constexpr int64_t kListingBytesPerSecond = 1024;
// How often the progress of an upload's last queued bytes is looked at
// while the server takes them.
constexpr auto kQueueLook = std::chrono::milliseconds(50);
// Sends of a full queue take small parts: the queue is looked at once per
// this many bytes handed over.
constexpr int64_t kLookEvery = 64 * 1024;

bool MentionsTruncation(const std::string &text) {
  std::string lower = text;
  for (char &c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("truncat") != std::string::npos;
}

class Transfer {
 public:
  Transfer(Session &s, Connection &c, const TransferRequest &r) : s_(s), c_(c), r_(r) {}
  ~Transfer() {
    if (file_fd_ >= 0) ::close(file_fd_);
  }
  Transfer(const Transfer &) = delete;
  Transfer &operator=(const Transfer &) = delete;

  int Run() {
    s_.bytes_done.store(0);
    s_.bytes_total.store(0);
    s_.confirmed_upload.store(-1);
    Step step = Step::OpenLocal;
    while (step != Step::Done) step = Advance(step);
    c_.data.Close();
    c_.listener.Close();
    s_.bytes_total.store(0);
    return result_;
  }

 private:
  enum class Step {
    OpenLocal,
    SetType,
    OpenData,
    SendCommand,
    AwaitStart,
    AcceptData,
    SecureData,
    OpenTarget,
    MoveData,
    AwaitEnd,
    Abort,
    Done
  };

  Step Advance(Step step) {
    switch (step) {
      case Step::OpenLocal: return OpenLocal();
      case Step::SetType: return SetTransferType();
      case Step::OpenData: return OpenData();
      case Step::SendCommand: return SendCommand();
      case Step::AwaitStart: return AwaitStart();
      case Step::AcceptData: return AcceptData();
      case Step::SecureData: return Secure();
      case Step::OpenTarget: return OpenTarget();
      case Step::MoveData: return r_.direction == TransferDirection::Upload ? SendData() : ReceiveData();
      case Step::AwaitEnd: return AwaitEnd();
      case Step::Abort: return Abort();
      case Step::Done: break;
    }
    return Step::Done;
  }

  Step Finish(int code) {
    result_ = code;
    return Step::Done;
  }

  Step OpenLocal() {
    if (r_.direction != TransferDirection::Upload) return Step::SetType;
    // Opened without waiting: a named pipe or a device put in a file's place
    // would otherwise hold the open until a writer comes. Only a regular
    // file is read, and it is read in blocking mode.
    file_fd_ = ::open(r_.local_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (file_fd_ < 0 || ::fstat(file_fd_, &st) != 0 || !S_ISREG(st.st_mode)) return Finish(FTP4W_ERR_LOCAL_READ);
    const int flags = ::fcntl(file_fd_, F_GETFL);
    if (flags < 0 || ::fcntl(file_fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return Finish(FTP4W_ERR_LOCAL_READ);
    s_.bytes_total.store(static_cast<int64_t>(st.st_size));
    return Step::SetType;
  }

  Step SetTransferType() {
    // Listings travel in whatever type is set; their line ends are converted anyway.
    if (r_.direction == TransferDirection::Listing || c_.type == r_.type) return Step::OpenData;
    const int rc = SetType(s_, c_, r_.type);
    return rc == 0 ? Step::OpenData : Finish(rc);
  }

  Step OpenData() {
    const int rc = passive_ ? OpenPassiveData(s_, c_) : OpenActiveListener(s_, c_);
    return rc == 0 ? Step::SendCommand : Finish(rc);
  }

  Step SendCommand() {
    const std::string line = r_.argument.empty() ? r_.command : r_.command + " " + r_.argument;
    const int rc = s_.SendLine(c_, line, line);
    if (rc == -1) return Finish(-1);
    return rc == 0 ? Step::AwaitStart : Finish(rc);
  }

  Step AwaitStart() {
    Reply reply;
    const int rc = s_.ReadReply(c_, &reply, s_.Deadline());
    if (rc == -1) {
      result_ = FTP4W_ABORTED;
      return Step::Abort;
    }
    if (rc != 0) return Finish(rc);
    const int mapped = MapReply(ReplyTo::TransferStart, reply.code);
    if (mapped != kPreliminary) return Finish(mapped);
    if (r_.direction == TransferDirection::Download) ReadAnnouncedSize(reply.FirstLineText());
    if (!passive_) return Step::AcceptData;
    return Step::SecureData;
  }

  // "150 Opening BINARY mode data connection for x (1234 bytes)."
  void ReadAnnouncedSize(std::string_view text) {
    const auto bytes = text.rfind(" bytes)");
    const auto open = text.rfind('(', bytes);
    if (bytes == std::string_view::npos || open == std::string_view::npos || open + 1 >= bytes) return;
    int64_t value = 0;
    for (std::size_t i = open + 1; i < bytes; ++i) {
      if (text[i] < '0' || text[i] > '9' || i - open > 18) return;
      value = value * 10 + (text[i] - '0');
    }
    expected_size_ = value;
    s_.bytes_total.store(value);
  }

  Step AcceptData() {
    const WaitResult waited = AcceptActiveData(s_, c_, s_.Deadline());
    if (waited == WaitResult::Ready) return Step::SecureData;
    return NotReady(waited, FTP4W_ERR_DATA_CONNECTION);
  }

  // Protected data connections start TLS once the server has taken the
  // command (servers accept the handshake only then).
  Step Secure() {
    const int rc = SecureData(s_, c_);
    if (rc == FTP4W_ERR_NOT_CONNECTED) return Finish(s_.AbortRequested() ? FTP4W_ABORTED : FTP4W_ERR_NOT_CONNECTED);
    if (rc != 0) {
      result_ = rc;
      return Step::Abort;
    }
    return r_.direction == TransferDirection::Download ? Step::OpenTarget : Step::MoveData;
  }

  Step OpenTarget() {
    // Opened only now that the server sends the file: a refused RETR must not
    // leave an emptied local file behind.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (r_.append_local ? O_APPEND : O_TRUNC);
    file_fd_ = ::open(r_.local_path.c_str(), flags, 0666);
    if (file_fd_ < 0) {
      result_ = FTP4W_ERR_LOCAL_WRITE;
      return Step::Abort;
    }
    return Step::MoveData;
  }

  // A wait that did not end with the socket ready.
  Step NotReady(WaitResult waited, int timeout_code) {
    switch (waited) {
      case WaitResult::Aborted: result_ = FTP4W_ABORTED; return Step::Abort;
      case WaitResult::TimedOut: result_ = timeout_code; return Step::Abort;
      case WaitResult::Closed: return Finish(s_.AbortRequested() ? FTP4W_ABORTED : FTP4W_ERR_NOT_CONNECTED);
      case WaitResult::Ready: break;
    }
    return Step::MoveData;
  }

  // Gives the caller's pump its turn while data flows without waiting.
  std::optional<Step> Interrupted() {
    s_.PumpIfDue();
    if (!trace_flushed_) {
      // A transfer that takes a while shows its command in the trace while it runs.
      const auto now = Clock::now();
      if (moving_since_ == Clock::time_point{}) moving_since_ = now;
      if (now - moving_since_ >= kTraceFlushAfter) {
        s_.FlushTrace();
        trace_flushed_ = true;
      }
    }
    if (c_.Closed()) return Finish(s_.AbortRequested() ? FTP4W_ABORTED : FTP4W_ERR_NOT_CONNECTED);
    if (s_.AbortRequested()) {
      result_ = FTP4W_ABORTED;
      return Step::Abort;
    }
    return std::nullopt;
  }

  void Progress(long n) {
    s_.bytes_done.fetch_add(n);
    Notify();
  }

  void Notify() {
    if (!r_.notify) return;
    const auto now = Clock::now();
    if (now - last_progress_ < kProgressInterval) return;
    last_progress_ = now;
    s_.Post(r_.sink, r_.message, 0, 0);
  }

  Step Broken() {
    broken_ = true;
    c_.data.Close();
    return Step::AwaitEnd;
  }

  // An upload counts as done what has left this machine as far as the
  // kernel can tell: the bytes handed to the socket minus those still queued
  // in it for want of the server's acknowledgement. (The send queue holds
  // several MB on a fast link, so counting bytes as the socket takes them ran
  // far ahead of a slow server.) Text goes in converted form, so its pieces
  // count in bytes of the file once all their converted bytes are gone.
  // Returns the bytes gone (as sent, converted text included).
  int64_t CountSent() {
    looked_at_ = handed_;
    const int64_t gone = std::max<int64_t>(handed_ - UnacknowledgedBytes(c_.data), 0);
    int64_t done = gone;
    if (r_.type == 'A') {
      while (!text_pieces_.empty() && text_pieces_.front().wire_end <= gone) {
        text_done_ = text_pieces_.front().file_end;
        text_pieces_.pop_front();
      }
      done = text_done_;
    }
    if (done > shown_) {  // never goes back
      shown_ = done;
      s_.bytes_done.store(done);
    }
    Notify();
    return gone;
  }

  // Sends bytes from memory; nullopt when all went.
  std::optional<Step> SendAll(std::string_view bytes) {
    auto deadline = s_.Deadline();
    while (!bytes.empty()) {
      if (auto stop = Interrupted()) return stop;
      const long n = SendSome(c_.data, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        handed_ += n;
        if (handed_ - looked_at_ >= kLookEvery) CountSent();
        deadline = s_.Deadline();
        continue;
      }
      if (n < 0 && WouldBlock(errno)) {
        // A full queue makes room only once a good part of it is gone, which
        // takes seconds with a slow server: the count follows it meanwhile,
        // and a server that takes bytes is not timed out.
        const WaitResult waited = s_.Wait(c_, c_.data.Fd(), POLLOUT, std::min(deadline, Clock::now() + kQueueLook));
        if (waited == WaitResult::TimedOut && Clock::now() < deadline) {
          const int64_t before = gone_;
          gone_ = CountSent();
          if (gone_ > before) deadline = s_.Deadline();
          continue;
        }
        if (waited != WaitResult::Ready) return NotReady(waited, FTP4W_ERR_TIMEOUT);
        continue;
      }
      return Broken();
    }
    return std::nullopt;
  }

  // Uploads are read into our own buffer and sent from it, not handed to
  // sendfile(2) or splice(2). Measured on loopback, those left the receiving
  // server more work per byte (its receive then copies from page-cache pages
  // that left the CPU caches long ago) and made whole uploads 10-30% slower
  // than reading 64 KiB and sending it at once, whose bytes the receiver
  // still finds cached. So there is one copy in user space, a send_slice
  // buffer at a time; larger buffers measured slower, not faster.
  Step SendData() {
    const bool text = r_.type == 'A';
    const std::size_t buffer_size = text ? kTextChunk : std::max<std::size_t>(s_.settings.send_slice.load(), 1);
    char *buffer = s_.TransferBuffer(buffer_size);
    std::string converted;
    ToNetworkLineEnds to_network;
    for (;;) {
      if (auto stop = Interrupted()) return *stop;
      const ssize_t got = ::read(file_fd_, buffer, buffer_size);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        result_ = FTP4W_ERR_LOCAL_READ;
        return Step::Abort;
      }
      if (got == 0) break;
      const std::string_view chunk(buffer, static_cast<std::size_t>(got));
      file_handed_ += got;
      if (text) {
        to_network.Convert(chunk, &converted);
        text_pieces_.push_back({handed_ + static_cast<int64_t>(converted.size()), file_handed_});
        if (auto stop = SendAll(converted)) return *stop;
        continue;
      }
      if (auto stop = SendAll(chunk)) return *stop;
    }
    // The end of our direction tells the server that the file is complete.
    // The socket stays open while the server takes what is still queued, so
    // that progress follows it to the end.
    const int ended = EndSecureData(s_, c_);
    if (ended == FTP4W_ABORTED || ended == FTP4W_ERR_TIMEOUT) {
      result_ = ended;
      return Step::Abort;
    }
    if (ended == FTP4W_ERR_NOT_CONNECTED) return Finish(s_.AbortRequested() ? FTP4W_ABORTED : FTP4W_ERR_NOT_CONNECTED);
    if (ended != 0) return Broken();
    const bool ended_cleanly = ShutdownSending(c_.data);
    if (auto stop = FollowQueuedBytes()) return *stop;
    c_.data.Close();
    sent_whole_ = ended_cleanly;
    return Step::AwaitEnd;
  }

  // Counts the queued bytes of an upload as the server acknowledges them,
  // until none is left or the server replies (it has them all then).
  std::optional<Step> FollowQueuedBytes() {
    auto deadline = s_.Deadline();
    long queued = UnacknowledgedBytes(c_.data);
    // A reply that came with an earlier one is read already: it ends the
    // wait as one still on its way does.
    while (queued > 0 && !c_.reader.HasReply()) {
      const WaitResult waited = s_.Wait(c_, c_.control.Fd(), POLLIN, std::min(deadline, Clock::now() + kQueueLook));
      if (waited == WaitResult::Ready) break;  // the reply, read by AwaitEnd
      if (waited != WaitResult::TimedOut) return NotReady(waited, FTP4W_ERR_TIMEOUT);
      CountSent();
      const long now_queued = UnacknowledgedBytes(c_.data);
      if (now_queued < queued) {
        deadline = s_.Deadline();
      } else if (Clock::now() >= deadline) {
        result_ = FTP4W_ERR_TIMEOUT;
        return Step::Abort;
      }
      queued = now_queued;
    }
    return std::nullopt;
  }

  bool Deliver(std::string_view bytes) {
    std::string_view out = bytes;
    if (r_.type == 'A' || r_.direction == TransferDirection::Listing) {
      to_local_.Convert(bytes, &converted_);
      out = converted_;
    }
    if (r_.direction == TransferDirection::Listing && file_fd_ < 0) {
      PostLines(out);
      return true;
    }
    return WriteToFile(out);
  }

  bool WriteToFile(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(file_fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void PostLines(std::string_view text) {
    for (char ch : text) {
      if (ch == '\n') {
        s_.Post(r_.sink, r_.message, 0, reinterpret_cast<intptr_t>(line_.c_str()));
        line_.clear();
        continue;
      }
      // A line without end is handed on in pieces rather than held without bound.
      if (line_.size() >= kMaxListingLine) {
        s_.Post(r_.sink, r_.message, 0, reinterpret_cast<intptr_t>(line_.c_str()));
        line_.clear();
      }
      line_ += ch;
    }
  }

  Step ReceiveData() {
    if (r_.direction == TransferDirection::Listing && !r_.local_path.empty() && file_fd_ < 0) {
      file_fd_ = ::open(r_.local_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (file_fd_ < 0) {
        result_ = FTP4W_ERR_LOCAL_WRITE;
        return Step::Abort;
      }
    }
    const std::size_t buffer_size = std::max<std::size_t>(s_.settings.receive_slice.load(), 1);
    char *buffer = s_.TransferBuffer(buffer_size);
    const bool listing = r_.direction == TransferDirection::Listing;
    const auto started = Clock::now();
    const auto listing_base = std::chrono::seconds(kListingTimeOuts * std::max(1, s_.settings.timeout_seconds.load()));
    auto deadline = s_.Deadline();
    for (;;) {
      if (auto stop = Interrupted()) return *stop;
      if (listing) {
        const auto bound = started + listing_base + std::chrono::seconds(received_ / kListingBytesPerSecond);
        if (Clock::now() >= bound) {
          result_ = FTP4W_ERR_TIMEOUT;
          return Step::Abort;
        }
        deadline = std::min(deadline, bound);
      }
      const long n = ReceiveSome(c_.data, buffer, buffer_size);
      if (n > 0) {
        deadline = s_.Deadline();
        if (r_.max_bytes > 0 && received_ + n > r_.max_bytes) {
          // A listing beyond its bound: what fits is kept, the rest is not
          // waited for (a server may send without end).
          const auto fits = static_cast<std::size_t>(r_.max_bytes - received_);
          if (!Deliver(std::string_view(buffer, fits))) result_ = FTP4W_ERR_LOCAL_WRITE;
          else result_ = FTP4W_ERR_LISTING_TOO_LONG;
          return Step::Abort;
        }
        received_ += n;
        if (!Deliver(std::string_view(buffer, static_cast<std::size_t>(n)))) {
          result_ = FTP4W_ERR_LOCAL_WRITE;
          return Step::Abort;
        }
        Progress(n);
        continue;
      }
      if (n == 0) break;
      if (WouldBlock(errno)) {
        const WaitResult waited = s_.Wait(c_, c_.data.Fd(), POLLIN, deadline);
        if (waited != WaitResult::Ready) return NotReady(waited, FTP4W_ERR_TIMEOUT);
        continue;
      }
      return Broken();
    }
    c_.data.Close();
    std::string rest;
    to_local_.Finish(&rest);
    if (r_.direction == TransferDirection::Listing && file_fd_ < 0) {
      PostLines(rest);
      if (!line_.empty()) s_.Post(r_.sink, r_.message, 0, reinterpret_cast<intptr_t>(line_.c_str()));
    } else if (!WriteToFile(rest)) {
      result_ = FTP4W_ERR_LOCAL_WRITE;
      return Step::Abort;
    }
    // A binary file that arrives shorter than announced is a broken transfer.
    if (r_.type == 'I' && r_.direction == TransferDirection::Download && expected_size_ >= 0 &&
        received_ < expected_size_) {
      broken_ = true;
    }
    return Step::AwaitEnd;
  }

  Step AwaitEnd() {
    Reply reply;
    // After a break the server's 426 is welcome but not worth a long wait.
    const auto deadline =
        broken_ ? Clock::now() + std::chrono::seconds(std::min(5, s_.settings.timeout_seconds.load())) : s_.Deadline();
    const int rc = s_.ReadReply(c_, &reply, deadline);
    if (rc == -1) {
      result_ = FTP4W_ABORTED;
      return Step::Abort;
    }
    if (broken_) return Finish(FTP4W_ERR_UNEXPECTED_REPLY);
    if (rc != 0) return Finish(rc);
    const int mapped = MapReply(ReplyTo::TransferEnd, reply.code);
    // "226 Output truncated to 2000 matches": the listing is not whole.
    if (mapped == 0 && r_.report_truncation && MentionsTruncation(reply.Text()))
      return Finish(FTP4W_ERR_LISTING_CUT_SHORT);
    // The server has the whole file: every byte of it reached the server
    // before the end of our direction did (TCP keeps the order), and the
    // server read up to that end before it said the transfer was complete.
    if (mapped == 0 && r_.direction == TransferDirection::Upload) {
      s_.bytes_done.store(file_handed_);
      if (sent_whole_) s_.confirmed_upload.store(file_handed_);
    }
    return Finish(mapped);
  }

  // RFC 959 section 4.1.3 (ABOR): Telnet IP, then Synch (IAC with the urgent
  // mark, then DM; RFC 854), then the command, so that a server busy with the
  // transfer looks at its control connection. It answers 426 for the
  // transfer it stops and then 226, or the transfer's own end and then 225
  // or 226 for the ABOR, or (the data connection not yet made) only 225: how
  // many replies come is the server's affair. So a NOOP follows, and its 200
  // marks the end of them. What has not arrived within the drain time is
  // read before the next command is sent.
  Step Abort() {
    c_.data.Close();
    c_.listener.Close();
    if (c_.Closed()) return Step::Done;
    const auto deadline = Clock::now() + kAbortDrain;
    // Over TLS the Telnet signals cannot travel urgent (they would bypass
    // TLS): the command goes alone, in the stream.
    if (c_.control.Encrypted()) {
      if (s_.SendLine(c_, "ABOR", "ABOR", false, deadline) != 0) return Step::Done;
    } else {
      static constexpr char kInterruptAndSynch[] = {'\xff', '\xf4', '\xff'};  // IAC IP IAC
      if (SendUrgent(c_.control, kInterruptAndSynch, sizeof kInterruptAndSynch) != sizeof kInterruptAndSynch) {
        return Step::Done;
      }
      if (s_.SendLine(c_,
                      "\xf2"
                      "ABOR",
                      "ABOR", false, deadline) != 0)
        return Step::Done;  // DM, then the command
    }
    if (s_.SendLine(c_, "NOOP", "NOOP", false, deadline) != 0) return Step::Done;
    c_.awaiting_marker = true;
    s_.AwaitMarker(c_, deadline, false);
    return Step::Done;
  }

  Session &s_;
  Connection &c_;
  const TransferRequest &r_;
  const bool passive_ = s_.settings.passive.load();  // fixed for the whole transfer
  int result_ = 0;
  int file_fd_ = -1;
  int64_t expected_size_ = -1;
  int64_t received_ = 0;
  // Upload progress: bytes handed to the data socket, bytes of the file read
  // for it, and the count shown so far.
  int64_t handed_ = 0;
  int64_t file_handed_ = 0;
  int64_t shown_ = 0;
  int64_t gone_ = 0;       // as last looked at while the queue was full
  int64_t looked_at_ = 0;  // handed_ when the queue was last looked at
  struct TextPiece {
    int64_t wire_end;  // handed_ once the piece is handed over
    int64_t file_end;  // file_handed_ after the piece
  };
  std::deque<TextPiece> text_pieces_;
  int64_t text_done_ = 0;
  bool broken_ = false;
  bool sent_whole_ = false;
  Clock::time_point moving_since_{};   // the first look at the data (for the trace)
  bool trace_flushed_ = false;         // an upload: every byte of the file handed over, our direction ended cleanly
  Clock::time_point last_progress_{};  // the first chunk is shown at once
  ToLocalLineEnds to_local_;
  std::string converted_;
  std::string line_;
};

}  // namespace

int RunTransfer(Session &s, Connection &c, const TransferRequest &request) {
  Transfer transfer(s, c, request);
  return transfer.Run();
}

}  // namespace ftp4w::detail
