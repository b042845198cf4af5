// Turns the bytes of a control connection, in whatever chunks they arrive,
// into complete replies (RFC 959 section 4.2). It knows nothing of what a
// code means; the command layer interprets them.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace ftp4w::detail {

struct Reply {
  int code = 0;                    // the three digits, 100..599
  std::vector<std::string> lines;  // every line as received, without CR LF

  // The text of the reply: the lines joined by '\n'.
  std::string Text() const;
  // The first line without its code and separator.
  std::string FirstLineText() const;
};

class ReplyReader {
 public:
  // Bounds that keep a hostile server from making us hold unbounded memory.
  static constexpr std::size_t kMaxLineBytes = 8 * 1024;
  static constexpr std::size_t kMaxReplyBytes = 256 * 1024;  // line ends counted
  // Each line costs memory of its own: a reply of empty lines is bounded too.
  static constexpr std::size_t kMaxReplyLines = 8192;
  static constexpr std::size_t kMaxQueuedReplies = 64;

  enum class State { Ok, Malformed, TooLong };

  // Adds received bytes; complete replies become available through Next.
  // Once the state is not Ok, further bytes are ignored.
  void Feed(std::string_view bytes);
  // Moves the oldest complete reply into *reply; false when there is none.
  bool Next(Reply *reply);
  bool HasReply() const { return !ready_.empty(); }
  State CurrentState() const { return state_; }

 private:
  void TakeLine(std::string line);
  void Complete();

  State state_ = State::Ok;
  std::string partial_;  // bytes of a line not yet ended
  Reply current_;        // a multi-line reply being collected
  bool in_multiline_ = false;
  std::size_t current_bytes_ = 0;
  std::deque<Reply> ready_;
};

}  // namespace ftp4w::detail
