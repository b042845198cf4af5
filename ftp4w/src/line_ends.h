// ASCII type (RFC 959 section 3.1.1.1): lines travel ended by CR LF and are
// stored with the local line end (LF here). Both converters keep their state
// between chunks, so a CR LF split across two reads is still one line end.
#pragma once

#include <string>
#include <string_view>

namespace ftp4w::detail {

// Local text to network text: a LF not preceded by CR becomes CR LF.
class ToNetworkLineEnds {
 public:
  void Convert(std::string_view in, std::string *out);

 private:
  bool last_was_cr_ = false;
};

// Network text to local text: CR LF becomes LF; a lone CR stays.
class ToLocalLineEnds {
 public:
  void Convert(std::string_view in, std::string *out);
  // A CR held back at the end of the data is written out.
  void Finish(std::string *out);

 private:
  bool pending_cr_ = false;
};

}  // namespace ftp4w::detail
