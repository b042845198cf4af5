// Gannet's commands. Each takes the rest of its command line and leaves its
// outcome in LastResult.
#pragma once

#include <array>
#include <string>

namespace gannet {

// The host of "open": ftpes://host[:port] is FTP over TLS (explicit),
// ftps://host[:port] FTP over TLS from the first byte (implicit),
// ftp://host[:port] and a bare host plain FTP.
struct OpenTarget {
  std::string host;  // host[:port] as the library takes it
  int security = 0;  // FTP4W_SECURITY_NONE, _EXPLICIT or _IMPLICIT
};
OpenTarget ParseOpenTarget(const std::string &text);

void CmdOpen(const std::string &rest);
void CmdClose(const std::string &rest);
void CmdDir(const std::string &rest);
void CmdMode(const std::string &rest);
void CmdGet(const std::string &rest);
void CmdPut(const std::string &rest);
void CmdCdUp(const std::string &rest);
void CmdCd(const std::string &rest);
void CmdRemoteHelp(const std::string &rest);
void CmdHelp(const std::string &rest);
void CmdInfo(const std::string &rest);
void CmdBye(const std::string &rest);

// The command summary that "?" and "help" print.
inline constexpr std::array<const char *, 13> kHelpLines = {
    "open [host] [user] [password]   open connection to host",
    "dir [selection]                 print directory",
    "cd [new dir or ..]              change directory",
    "mode [binary|ascii]             change transfermode",
    "get remotefile [localfile]      download file",
    "put localfile [remotefile]      upload file",
    "remotehelp [command]            get help from host",
    "info                            print info about connections",
    "close                           close connection",
    "bye                             quit FTP client",
    "--> arguments in brackets are optional <--",
    "ESCAPE                          cancel transfer",
    "CONTROL-C                       abort program",
};

}  // namespace gannet
