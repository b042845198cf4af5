// Transfers and listings over a data connection, one small state machine.
#pragma once

#include <string>

#include "session.h"

namespace ftp4w::detail {

enum class TransferDirection { Upload, Download, Listing };

struct TransferRequest {
  TransferDirection direction = TransferDirection::Download;
  std::string command;     // STOR, APPE, RETR, LIST, NLST, MLSD
  std::string argument;    // may be empty for a listing
  char type = 'I';         // 'I' binary, 'A' ASCII (line ends converted)
  std::string local_path;  // the file sent or received; empty: listing lines go to the sink
  bool append_local = false;
  FtpSink sink{};  // listing lines and progress
  unsigned message = 0;
  bool notify = false;             // progress messages
  int64_t max_bytes = 0;           // a listing longer than this is stopped (FTP4W_ERR_LISTING_TOO_LONG); 0: no bound
  bool report_truncation = false;  // a final reply that speaks of truncation gives FTP4W_ERR_LISTING_CUT_SHORT
};

// Runs one transfer; 0, -1 when aborted, or a result code.
int RunTransfer(Session &s, Connection &c, const TransferRequest &request);

}  // namespace ftp4w::detail
