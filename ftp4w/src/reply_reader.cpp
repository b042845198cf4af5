#include "reply_reader.h"

namespace ftp4w::detail {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A line that starts a reply: three digits, then ' ', '-' or the end.
bool HasCode(const std::string &line) {
  return line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
         (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

int CodeOf(const std::string &line) { return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'); }

}  // namespace

std::string Reply::Text() const {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

std::string Reply::FirstLineText() const {
  if (lines.empty()) return {};
  const std::string &first = lines.front();
  return first.size() > 4 ? first.substr(4) : std::string();
}

void ReplyReader::Feed(std::string_view bytes) {
  while (!bytes.empty() && state_ == State::Ok) {
    const auto lf = bytes.find('\n');
    const std::string_view piece = lf == std::string_view::npos ? bytes : bytes.substr(0, lf);
    if (partial_.size() + piece.size() > kMaxLineBytes) {
      state_ = State::TooLong;
      partial_.clear();
      return;
    }
    partial_.append(piece);
    if (lf == std::string_view::npos) return;
    bytes.remove_prefix(lf + 1);
    std::string line = std::move(partial_);
    partial_.clear();
    // Lines end with CR LF; a bare LF is accepted as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TakeLine(std::move(line));
  }
}

void ReplyReader::TakeLine(std::string line) {
  if (!in_multiline_) {
    if (!HasCode(line)) {
      state_ = State::Malformed;
      return;
    }
    current_ = Reply{};
    current_.code = CodeOf(line);
    if (current_.code < 100 || current_.code > 599) {
      state_ = State::Malformed;
      return;
    }
    const bool continues = line.size() > 3 && line[3] == '-';
    current_bytes_ = line.size() + 2;
    current_.lines.push_back(std::move(line));
    if (continues) {
      in_multiline_ = true;
    } else {
      Complete();
    }
    return;
  }
  // Inside a multi-line reply any text may appear; it ends with a line that
  // starts with the same code followed by a space (RFC 959 section 4.2).
  current_bytes_ += line.size() + 2;  // with its line end: empty lines count
  if (current_bytes_ > kMaxReplyBytes || current_.lines.size() >= kMaxReplyLines) {
    state_ = State::TooLong;
    return;
  }
  const bool ends = HasCode(line) && CodeOf(line) == current_.code && (line.size() == 3 || line[3] == ' ');
  current_.lines.push_back(std::move(line));
  if (ends) {
    in_multiline_ = false;
    Complete();
  }
}

void ReplyReader::Complete() {
  // A server that floods us with replies nobody asked for is as hostile as
  // one that sends an endless reply.
  if (ready_.size() >= kMaxQueuedReplies) {
    state_ = State::TooLong;
    return;
  }
  ready_.push_back(std::move(current_));
  current_ = Reply{};
}

bool ReplyReader::Next(Reply *reply) {
  if (ready_.empty()) return false;
  *reply = std::move(ready_.front());
  ready_.pop_front();
  return true;
}

}  // namespace ftp4w::detail
