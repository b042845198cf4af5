#include "result_table.h"

#include <iterator>

namespace ftp4w::detail {
namespace {

struct Row {
  ReplyTo to;
  int low;
  int high;
  int result;
};

// The first row that matches wins.
constexpr Row kRows[] = {
    {ReplyTo::Greeting, 220, 220, 0},
    {ReplyTo::Greeting, 120, 120, kPreliminary},  // "service ready in nnn minutes"
    {ReplyTo::Greeting, 100, 599, FTP4W_ERR_NO_FTP_SERVER},

    {ReplyTo::User, 230, 230, 0},
    {ReplyTo::User, 331, 331, FTP4W_NEED_PASSWORD},
    {ReplyTo::User, 332, 332, FTP4W_NEED_ACCOUNT},
    {ReplyTo::User, 400, 599, FTP4W_ERR_LOGIN_REFUSED},

    {ReplyTo::Pass, 230, 230, 0},
    {ReplyTo::Pass, 202, 202, 0},  // "superfluous": already logged in
    {ReplyTo::Pass, 332, 332, FTP4W_NEED_ACCOUNT},
    {ReplyTo::Pass, 400, 599, FTP4W_ERR_LOGIN_REFUSED},

    {ReplyTo::ChangeDir, 200, 299, 0},
    {ReplyTo::ChangeDir, 400, 599, FTP4W_ERR_FILE_ACTION},
    {ReplyTo::MakeDir, 200, 299, 0},
    {ReplyTo::MakeDir, 400, 599, FTP4W_ERR_FILE_ACTION},
    {ReplyTo::RemoveDir, 200, 299, 0},
    {ReplyTo::RemoveDir, 400, 599, FTP4W_ERR_FILE_ACTION},
    {ReplyTo::Delete, 200, 299, 0},
    {ReplyTo::Delete, 400, 499, FTP4W_ERR_DELETE_TEMPORARY},  // temporary: the file may be busy
    {ReplyTo::Delete, 500, 599, FTP4W_ERR_FILE_ACTION},
    {ReplyTo::RenameFrom, 350, 350, 0},
    {ReplyTo::RenameFrom, 400, 599, FTP4W_ERR_FILE_ACTION},
    {ReplyTo::RenameTo, 200, 299, 0},
    {ReplyTo::RenameTo, 400, 599, FTP4W_ERR_FILE_ACTION},
    {ReplyTo::Size, 213, 213, 0},
    {ReplyTo::Size, 400, 599, FTP4W_ERR_FILE_ACTION},
    {ReplyTo::Type, 200, 299, 0},
    {ReplyTo::Type, 400, 599, FTP4W_ERR_TYPE_REFUSED},
    {ReplyTo::PrintDir, 257, 257, 0},
    {ReplyTo::PrintDir, 400, 599, FTP4W_ERR_CANNOT_ACT},

    {ReplyTo::TransferStart, 100, 199, kPreliminary},
    {ReplyTo::TransferStart, 450, 452, FTP4W_ERR_REMOTE_FILE},
    {ReplyTo::TransferStart, 550, 550, FTP4W_ERR_REMOTE_FILE},
    {ReplyTo::TransferStart, 553, 553, FTP4W_ERR_REMOTE_FILE},
    {ReplyTo::TransferStart, 400, 599, FTP4W_ERR_TRANSFER_REFUSED},
    {ReplyTo::TransferEnd, 226, 226, 0},
    {ReplyTo::TransferEnd, 250, 250, 0},
    {ReplyTo::TransferEnd, 100, 199, FTP4W_ERR_CANNOT_ACT},        // a second preliminary reply
    {ReplyTo::TransferEnd, 400, 599, FTP4W_ERR_UNEXPECTED_REPLY},  // 426, 451: the data connection broke

    {ReplyTo::Passive, 227, 227, 0},
    {ReplyTo::Passive, 229, 229, 0},
    {ReplyTo::Passive, 400, 599, kFallBack},
    {ReplyTo::Active, 200, 299, 0},
    {ReplyTo::Active, 400, 599, kFallBack},

    {ReplyTo::System, 215, 215, 0},
    {ReplyTo::System, 400, 599, FTP4W_ERR_CANNOT_ACT},
    {ReplyTo::Help, 200, 299, 0},
    {ReplyTo::Help, 100, 599, kReplyCode},
    {ReplyTo::Quote, 100, 599, kReplyCode},
    {ReplyTo::Quit, 100, 599, 0},
};

// 530 "Not logged in" to a command that needs a login says why it failed:
// the login did not succeed (a refused password, or a session the server
// ended). Passive mode or a file action is not the trouble.
bool NeedsLogin(ReplyTo to) {
  switch (to) {
    case ReplyTo::Greeting:
    case ReplyTo::User:
    case ReplyTo::Pass:
    case ReplyTo::TransferEnd:
    case ReplyTo::Help:
    case ReplyTo::Quote:
    case ReplyTo::Quit: return false;
    default: return true;
  }
}

}  // namespace

int MapReply(ReplyTo to, int code) {
  if (code == 530 && NeedsLogin(to)) return FTP4W_ERR_LOGIN_REFUSED;
  for (const Row &row : kRows) {
    if (row.to == to && code >= row.low && code <= row.high) {
      return row.result == kReplyCode ? code : row.result;
    }
  }
  return FTP4W_ERR_UNEXPECTED_REPLY;
}

}  // namespace ftp4w::detail
