// What an exception inside the library becomes at the C boundary.
#pragma once

#include <string>

namespace ftp4w::detail {

struct ExceptionResult {
  int code;          // the result code the call returns
  std::string what;  // what happened, for the trace
};

// Describes the exception being handled; call only inside a catch block.
// Out of memory and out of thread resources have codes of their own; any
// other exception is a fault of the library, reported as an unexpected
// reply (the trace line tells it apart from the server's doing).
ExceptionResult DescribeCurrentException() noexcept;

}  // namespace ftp4w::detail
