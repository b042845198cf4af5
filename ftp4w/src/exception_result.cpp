#include "exception_result.h"

#include <exception>
#include <new>
#include <system_error>

#include "ftp4w/ftp4w.h"

namespace ftp4w::detail {

ExceptionResult DescribeCurrentException() noexcept {
  // The texts are literals until the end: building a string may itself fail
  // when memory ran out.
  int code = FTP4W_ERR_UNEXPECTED_REPLY;
  const char *what = "an unknown exception";
  try {
    throw;
  } catch (const std::bad_alloc &) {
    code = FTP4W_ERR_NO_MEMORY;
    what = "out of memory";
  } catch (const std::system_error &e) {
    code = FTP4W_ERR_NO_THREAD;
    what = e.what();
  } catch (const std::exception &e) {
    what = e.what();
  } catch (...) {
  }
  try {
    return {code, what};
  } catch (...) {
    return {code, {}};
  }
}

}  // namespace ftp4w::detail
