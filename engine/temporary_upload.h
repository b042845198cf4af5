// The hidden name a file is uploaded under before it is renamed over its
// target. The name begins with "." so that web servers and listings hide
// it; the fixed prefix lets a later run recognise what an interrupted run
// left behind.
#pragma once

#include <string>

#include "engine/run_data.h"
#include "engine/text.h"

namespace tarnwell {

inline constexpr const char *kTemporaryUploadPrefix = ".tarnwell-part.";

// "./docs/page.html" -> "./docs/.tarnwell-part.page.html". The name is cut
// (never inside a UTF-8 character) so that the temporary name, too, fits
// the 255 bytes a server's file system gives a name.
inline std::string TemporaryUploadPath(const std::string &remote_path) {
  const std::size_t slash = remote_path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::string prefix = kTemporaryUploadPrefix;
  return remote_path.substr(0, name_start) + prefix +
         CutUtf8(remote_path.substr(name_start), kMaxNameLength - prefix.size());
}

// True for the name of a file that an upload under a temporary name left.
inline bool IsTemporaryUploadName(const std::string &name) {
  const std::string prefix = kTemporaryUploadPrefix;
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace tarnwell
