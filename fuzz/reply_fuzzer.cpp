// libFuzzer target: arbitrary bytes from a server, fed to the reply reader
// in chunks of a size taken from the input, and every complete reply handed
// to the passive-port parsers, as the client would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host_address.h"
#include "passive_reply.h"
#include "reply_reader.h"

using ftp4w::detail::ParseEpsvPort;
using ftp4w::detail::ParsePasvPort;
using ftp4w::detail::Reply;
using ftp4w::detail::ReplyReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);

  ReplyReader whole;
  whole.Feed(bytes);
  ReplyReader pieces;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) pieces.Feed(bytes.substr(at, chunk));

  // However the bytes were cut, the replies must be the same.
  Reply a;
  Reply b;
  for (;;) {
    const bool has_a = whole.Next(&a);
    const bool has_b = pieces.Next(&b);
    if (has_a != has_b) std::abort();
    if (!has_a) break;
    if (a.code != b.code || a.lines != b.lines) std::abort();
    if (a.code < 100 || a.code > 599 || a.lines.empty()) std::abort();
    const std::string text = a.FirstLineText();
    if (auto port = ParsePasvPort(text); port && (*port < 1 || *port > 65535)) std::abort();
    if (auto port = ParseEpsvPort(text); port && (*port < 1 || *port > 65535)) std::abort();
  }
  if (whole.CurrentState() != pieces.CurrentState()) std::abort();

  if (auto host = ftp4w::detail::SplitHostAndPort(bytes, 21); host && (host->port < 1 || host->port > 65535)) {
    std::abort();
  }
  return 0;
}
