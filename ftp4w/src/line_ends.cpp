/*
 * Converts a stream chunk by chunk, replacing *out on each call; the CR state lives in the object,
 * so each stream needs its own.
 */
#include "line_ends.h"

namespace ftp4w::detail {

void ToNetworkLineEnds::Convert(std::string_view in, std::string *out) {
  out->clear();
  out->reserve(in.size() + in.size() / 16 + 2);
  for (char ch : in) {
    if (ch == '\n' && !last_was_cr_) out->push_back('\r');
    out->push_back(ch);
    last_was_cr_ = ch == '\r';
  }
}

void ToLocalLineEnds::Convert(std::string_view in, std::string *out) {
  out->clear();
  out->reserve(in.size() + 1);
  for (char ch : in) {
    // For CR CR LF the second CR releases the first and is then dropped before LF, leaving CR LF.
    if (pending_cr_) {
      pending_cr_ = false;
      if (ch != '\n') out->push_back('\r');
    }
    if (ch == '\r') {
      pending_cr_ = true;
      continue;
    }
    out->push_back(ch);
  }
}

void ToLocalLineEnds::Finish(std::string *out) {
  out->clear();
  if (pending_cr_) out->push_back('\r');
  pending_cr_ = false;
}

}  // namespace ftp4w::detail
