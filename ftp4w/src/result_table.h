// The one place where server replies become result codes. The table in the
// public header's comments describes the same mapping; keep them in sync.
#pragma once

#include "ftp4w/ftp4w.h"

namespace ftp4w::detail {

// What a reply answers.
enum class ReplyTo {
  Greeting,
  User,
  Pass,
  ChangeDir,      // CWD, CDUP
  MakeDir,        // MKD
  RemoveDir,      // RMD
  Delete,         // DELE
  RenameFrom,     // RNFR
  RenameTo,       // RNTO
  Size,           // SIZE
  Type,           // TYPE
  PrintDir,       // PWD
  TransferStart,  // first reply to STOR, APPE, RETR, LIST, NLST
  TransferEnd,    // the reply that ends a transfer
  Passive,        // EPSV, PASV
  Active,         // EPRT, PORT
  System,         // SYST
  Help,           // HELP
  Quote,          // a line sent unchanged
  Quit,           // QUIT
};

// Results of the table that are not result codes but tell the caller how to
// go on.
inline constexpr int kPreliminary = -100;  // a 1xx: wait for the next reply
inline constexpr int kFallBack = -101;     // refused: try the other way (PASV after EPSV)
inline constexpr int kReplyCode = -102;    // the result is the reply code itself

// The result for a reply with this code to that command (FTP4W_ERR_UNEXPECTED_REPLY when the
// table has no row for it: an unexpected reply).
int MapReply(ReplyTo to, int code);

}  // namespace ftp4w::detail
