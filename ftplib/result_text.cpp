/*
 * Maps a result code of the FTP library to a short English text through a single switch that keeps
 * no state, so calls need no set-up and may come in any order.
 */
#include "ftplib/ftp_binding.h"

namespace ftplib {

// Returns a new string by value, so the caller owns it and may build on it. The texts carry no
// line end and no prefix. Because the parameter is a plain int, a compiler does not warn about a
// code without a case: a newly added code gives the default text until it gets a line here.
std::string FtpResultText(int code) {
  switch (code) {
    // Success has a text too, so a caller has to compare the code itself and can't take an empty
    // text as a sign of success.
    case FTP4W_OK: return "Ok";
    case FTP4W_NEED_PASSWORD: return "Userid need a password";
    case FTP4W_NEED_ACCOUNT: return "User/pass OK but account required";
    case FTP4W_ABORTED: return "Transfer aborted by user FtpAbort";
    case FTP4W_ERR_BAD_PARAMETER: return "Error in parameters";
    case FTP4W_ERR_ALREADY_CONNECTED: return "User has already a FTP session";
    case FTP4W_ERR_NOT_INITIALISED: return "FtpInit has not been called";
    // The dispatch tests look for these same words after a question mark.
    case FTP4W_ERR_NOT_CONNECTED: return "User is not connected to a server";
    case FTP4W_ERR_LOCAL_READ: return "Can not open specified file";
    case FTP4W_ERR_LOCAL_WRITE: return "Can't write into file (disk full?)";
    case FTP4W_ERR_RELEASE_WITHOUT_INIT: return "FtpRelease without FtpInit";
    case FTP4W_ERR_RELEASE_WHILE_OPEN: return "FtpRelease without any Close";
    case FTP4W_ERR_FILE_ACTION: return "File action not taken";
    case FTP4W_ERR_LOGIN_REFUSED: return "Server rejects Userid/Passwd";
    case FTP4W_ERR_REMOTE_FILE: return "Server can not open file";
    case FTP4W_ERR_TRANSFER_REFUSED: return "Host refused the transfer";
    case FTP4W_ERR_SOCKET_VERSION: return "A winsock.DLL version 1.1 is required";
    case FTP4W_ERR_BUSY: return "Close failed (cmd is in progress)";
    case FTP4W_ERR_DELETE_TEMPORARY: return "temporary error during FtpDelete";
    case FTP4W_ERR_LISTING_TOO_LONG: return "Listing longer than the limit";
    case FTP4W_ERR_LISTING_CUT_SHORT: return "Listing cut short by the server";
    case FTP4W_ERR_UNKNOWN_HOST: return "Can not resolve host address";
    case FTP4W_ERR_CONNECTION_CLOSED: return "Host does not send an answer";
    case FTP4W_ERR_CONNECT_FAILED: return "Error during connection";
    case FTP4W_ERR_NO_FTP_SERVER: return "Host has no FTP server";
    case FTP4W_ERR_SEND_FAILED: return "Can't send data (network down)";
    case FTP4W_ERR_DATA_CONNECTION: return "Connection on data-port failed";
    case FTP4W_ERR_TIMEOUT: return "Timeout occurred";
    case FTP4W_ERR_UNEXPECTED_REPLY: return "Answer was not expected";
    case FTP4W_ERR_TYPE_REFUSED: return "Host rejects the TYPE command";
    case FTP4W_ERR_CANNOT_ACT: return "host recognize but can't exec cmd";
    // The escaped quote belongs to the text, which ends in a double quote character.
    case FTP4W_ERR_PWD_UNQUOTED: return "PWD cmd OK, but answer has no \"";
    case FTP4W_ERR_NO_PASSIVE: return "Server don't support passive mode";
    case FTP4W_ERR_NO_THREAD: return "Insufficent free resources";
    case FTP4W_ERR_NO_MEMORY: return "Insufficient Heap memory";
    case FTP4W_ERR_NO_SOCKET: return "No more socket";
    case FTP4W_ERR_BIND_FAILED: return "Bind is not succesful";
    case FTP4W_ERR_SYSTEM_NOT_LISTED: return "host system not in the list";
    case FTP4W_ERR_NOT_TRUSTED: return "Server certificate is not trusted";
    case FTP4W_ERR_NO_TLS: return "Server does not offer TLS";
    case FTP4W_ERR_TLS_FAILED: return "TLS handshake failed";
    // Catches every value without a case above, so the result is never empty.
    default: return "Unknown Error";
  }
}

}  // namespace ftplib
