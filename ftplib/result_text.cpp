#include "ftplib/ftp_binding.h"

namespace ftplib {

std::string FtpResultText(int code) {
  switch (code) {
    case 0: return "Ok";
    case 1: return "Userid need a password";
    case 2: return "User/pass OK but account required";
    case -1: return "Transfer aborted by user FtpAbort";
    case 1000: return "Error in parameters";
    case 1001: return "User has already a FTP session";
    case 1002: return "FtpInit has not been called";
    case 1003: return "User is not connected to a server";
    case 1004: return "Can not open specified file";
    case 1005: return "Can't write into file (disk full?)";
    case 1006: return "FtpRelease without FtpInit";
    case 1007: return "FtpRelease without any Close";
    case 1008: return "File action not taken";
    case 1009: return "Server rejects Userid/Passwd";
    case 1010: return "Server can not open file";
    case 1011: return "Host refused the transfer";
    case 1012: return "A winsock.DLL version 1.1 is required";
    case 1013: return "Close failed (cmd is in progress)";
    case 1014: return "temporary error during FtpDelete";
    case 1020: return "Listing longer than the limit";
    case 1021: return "Listing cut short by the server";
    case 2001: return "Can not resolve host address";
    case 2002: return "Host does not send an answer";
    case 2003: return "Error during connection";
    case 2004: return "Host has no FTP server";
    case 2005: return "Can't send data (network down)";
    case 2006: return "Connection on data-port failed";
    case 2007: return "Timeout occurred";
    case 3001: return "Answer was not expected";
    case 3002: return "Host rejects the TYPE command";
    case 3003: return "host recognize but can't exec cmd";
    case 3004: return "PWD cmd OK, but answer has no \"";
    case 3005: return "Server don't support passive mode";
    case 5002: return "Insufficent free resources";
    case 5003: return "Insufficient Heap memory";
    case 5004: return "No more socket";
    case 5005: return "Bind is not succesful";
    case 5006: return "host system not in the list";
    case FTP4W_ERR_NOT_TRUSTED: return "Server certificate is not trusted";
    case FTP4W_ERR_NO_TLS: return "Server does not offer TLS";
    case FTP4W_ERR_TLS_FAILED: return "TLS handshake failed";
    default: return "Unknown Error";
  }
}

}  // namespace ftplib
