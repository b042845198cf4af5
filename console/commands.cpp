#include "console/commands.h"

#include "console/command_loop.h"
#include "console/console_state.h"
#include "console/console_wnd_proc.h"
#include "console/download_file.h"
#include "console/secret_text.h"
#include "console/terminal.h"
#include "ftplib/ftp_binding.h"
#include "ftplib/server_certificate.h"

#include <cctype>
#include <map>

namespace gannet {
namespace {

using ftplib::CallFtp;
using ftplib::Ftp;

// Texts handed to the library live in buffers of 256 bytes.
std::string LibraryText(const std::string &text) { return text.substr(0, 255); }

std::string ReadAnswer(const char *prompt) { return Terminal::Get().ReadLine(prompt, false).value_or(std::string()); }

std::string ServerAddressText(const Ftp4wData *data) {
  if (data == nullptr) return std::string();
  if (data->address_family == 4) {
    return std::to_string(data->ipv4[0]) + "." + std::to_string(data->ipv4[1]) + "." + std::to_string(data->ipv4[2]) +
           "." + std::to_string(data->ipv4[3]);
  }
  // IPv6 (and anything else) in the library's own text form, kept within
  // its field even if the library forgot the terminating zero.
  const char *text = data->address_text;
  std::size_t length = 0;
  while (length < sizeof data->address_text && text[length] != '\0') ++length;
  return ShownText(std::string(text, length));
}

void ShowHostType() {
  static const char *const kHostTypes[] = {"Unix", "VMS", "Dos", ""};
  ConsoleState &state = State();
  state.LastResult = CallFtp(Ftp().FtpSyst, kHostTypes);
  // A value below 1000 that is no position in the list names nothing.
  if (state.LastResult >= 0 && state.LastResult < 3) {
    Terminal::Get().WriteLine(std::string("Detected host type: ") + kHostTypes[state.LastResult]);
  }
}

// The shared part of get and put: start, wait for the end if it started.
template <typename Start>
void RunTransfer(Start start) {
  ConsoleState &state = State();
  state.TransferDone = false;
  state.LastResult = start();
  if (state.LastResult == 0) WaitForEnd();
}

// Certificates the user trusted for this session, by host as typed.
std::map<std::string, std::string> &SessionTrust() {
  static std::map<std::string, std::string> trusted;
  return trusted;
}

// The protection of the open connection ("TLSv1.3, TLS_AES_...") or "" for
// plain FTP.
std::string SecurityStateText() {
  char text[128] = {};
  if (CallFtp(Ftp().FtpGetSecurityState, text, static_cast<int>(sizeof text)) != 1) return std::string();
  return ShownText(text);
}

// The certificate was not trusted: shows it and, after a "yes", trusts it
// for this session and connects again.
int OfferSessionTrust(const std::string &host) {
  const auto certificate = ftplib::LastServerCertificate();
  if (!certificate) return FTP4W_ERR_NOT_TRUSTED;
  Terminal &terminal = Terminal::Get();
  terminal.WriteLine("The server's certificate is not trusted:");
  for (const std::string &line : ftplib::CertificateLines(*certificate)) terminal.WriteLine("  " + ShownText(line));
  std::string answer = ReadAnswer("Trust this certificate for this session? (yes/no) ");
  for (char &ch : answer) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (answer != "yes") return FTP4W_ERR_NOT_TRUSTED;
  int rc = CallFtp(Ftp().FtpSetCertificatePin, certificate->fingerprint.c_str());
  if (rc == 0) rc = CallFtp(Ftp().FtpOpenConnection, LibraryText(host).c_str());
  if (rc == 0) SessionTrust()[host] = certificate->fingerprint;
  return rc;
}

// Opens the connection with the security the address asks for.
int OpenWithSecurity(const OpenTarget &target) {
  if (Ftp().FtpOpenConnection == nullptr) return ftplib::kNoEntryPointResult;
  if (Ftp().FtpSetSecurityMode == nullptr || Ftp().FtpSetCertificatePin == nullptr) {
    // A library without TLS: plain FTP only, never plain instead of TLS.
    return target.security == FTP4W_SECURITY_NONE ? CallFtp(Ftp().FtpOpenConnection, LibraryText(target.host).c_str())
                                                  : FTP4W_ERR_TLS_FAILED;
  }
  CallFtp(Ftp().FtpSetSecurityMode, target.security);
  const auto trusted = SessionTrust().find(target.host);
  CallFtp(Ftp().FtpSetCertificatePin, trusted != SessionTrust().end() ? trusted->second.c_str() : nullptr);
  const int rc = CallFtp(Ftp().FtpOpenConnection, LibraryText(target.host).c_str());
  if (rc == FTP4W_ERR_NOT_TRUSTED) return OfferSessionTrust(target.host);
  return rc;
}

}  // namespace

OpenTarget ParseOpenTarget(const std::string &text) {
  struct Scheme {
    const char *prefix;
    int security;
  };
  static constexpr Scheme kSchemes[] = {{"ftpes://", FTP4W_SECURITY_EXPLICIT},
                                        {"ftps://", FTP4W_SECURITY_IMPLICIT},
                                        {"ftp://", FTP4W_SECURITY_NONE}};
  std::string lower;
  for (char ch : text.substr(0, 8)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const Scheme &scheme : kSchemes) {
    const std::string prefix = scheme.prefix;
    if (lower.rfind(prefix, 0) != 0) continue;
    std::string host = text.substr(prefix.size());
    // "ftps://host/" and "ftps://host/path": the path is not part of the host.
    const auto slash = host.find('/');
    if (slash != std::string::npos) host.erase(slash);
    return OpenTarget{host, scheme.security};
  }
  return OpenTarget{text, FTP4W_SECURITY_NONE};
}

void CmdOpen(const std::string &rest) {
  ConsoleState &state = State();
  Terminal &terminal = Terminal::Get();
  auto [host, after_host] = SplitWord(rest);
  WipeOnExit wipe_rest(after_host);
  if (host.empty()) host = ReadAnswer("to: ");
  if (host.empty()) {
    state.LastResult = 0;
    return;
  }
  const OpenTarget target = ParseOpenTarget(host);
  if (target.host.empty()) {
    state.LastResult = FTP4W_ERR_BAD_PARAMETER;
    return;
  }
  state.LastResult = OpenWithSecurity(target);
  if (state.LastResult != 0) return;

  auto [user, password] = SplitWord(after_host);
  // Every copy of the password is wiped as soon as the login is over.
  std::string password_text;
  WipeOnExit wipe_password(password, password_text);
  if (user.empty()) user = ReadAnswer("user: ");
  state.LastResult = CallFtp(Ftp().FtpSendUserName, LibraryText(user).c_str());
  if (state.LastResult != 0 && state.LastResult != 1) return;

  if (password.empty()) {
    auto typed = terminal.ReadHiddenLine("password: ");
    if (typed) {
      password.swap(*typed);
      WipeText(*typed);
    }
  }
  password_text.reserve(255);
  password_text.assign(password, 0, 255);  // the library's 256-byte buffer
  state.LastResult = CallFtp(Ftp().FtpSendPasswd, password_text.c_str());
  WipeText(password_text);
  WipeText(password);
  if (state.LastResult != 0) return;

  const std::string security = SecurityStateText();
  terminal.WriteLine("Connected to " + ServerAddressText(state.LibraryData) +
                     (security.empty() ? std::string() : " (encrypted: " + security + ")"));
  ShowHostType();
}

void CmdClose(const std::string &) { State().LastResult = CallFtp(Ftp().FtpCloseConnection); }

void CmdDir(const std::string &rest) {
  RunTransfer(
      [&] { return CallFtp(Ftp().FtpDir, LibraryText(rest).c_str(), nullptr, 1, ConsoleWindow(), MsgListing); });
}

void CmdMode(const std::string &rest) {
  ConsoleState &state = State();
  Terminal &terminal = Terminal::Get();
  if (!rest.empty()) {
    const char first = rest[0];
    if (first == 'B' || first == 'b') {
      state.TransferType = 'I';
    } else if (first == 'A' || first == 'a') {
      state.TransferType = 'A';
    } else {
      terminal.WriteLine("?unknown mode");
    }
  }
  terminal.WriteLine(state.TransferType == 'I' ? "mode is binary" : "mode is ascii");
  state.LastResult = 0;
}

void CmdGet(const std::string &rest) {
  ConsoleState &state = State();
  Terminal &terminal = Terminal::Get();
  auto [remote, local] = SplitWord(rest);
  if (local.empty()) local = remote;
  const std::string target = LibraryText(local);
  // The file arrives under a temporary name beside its target and takes the
  // target's place only when complete; making that file first also shows,
  // before anything is asked of the server, that the target can be written.
  auto download = DownloadFile::Begin(target);
  if (!download) {
    state.LastResult = FTP4W_ERR_LOCAL_WRITE;  // "Can't write into file (disk full?)"
    return;
  }
  RunTransfer([&] {
    return CallFtp(Ftp().FtpRecvFile, LibraryText(remote).c_str(), download->TemporaryPath().c_str(),
                   state.TransferType, 1, ConsoleWindow(), MsgTransfer);
  });
  // Erases the last "*" where a terminal shows it; a pipe or file would keep
  // the byte.
  if (terminal.OutputIsTerminal()) terminal.Write("\b");
  if (state.LastResult == 0) {
    if (!download->Complete()) state.LastResult = FTP4W_ERR_LOCAL_WRITE;
    return;
  }
  // Bytes may have arrived (a broken or cancelled transfer): say that they
  // are gone and the old file is still there.
  const bool began = state.LastResult == -1 || state.LastResult == FTP4W_ERR_UNEXPECTED_REPLY ||
                     (Ftp().FtpBytesTransferred && Ftp().FtpBytesTransferred() > 0);
  download->Discard();
  if (began) {
    if (terminal.Column() != 0) terminal.WriteLineBreak();
    terminal.WriteLine("Incomplete download removed; " + ShownText(target) + " is unchanged");
  }
}

void CmdPut(const std::string &rest) {
  auto [local, remote] = SplitWord(rest);
  if (remote.empty()) remote = local;
  RunTransfer([&] {
    return CallFtp(Ftp().FtpSendFile, LibraryText(local).c_str(), LibraryText(remote).c_str(), State().TransferType, 1,
                   ConsoleWindow(), MsgTransfer);
  });
}

void CmdCdUp(const std::string &) {
  ConsoleState &state = State();
  state.LastResult = CallFtp(Ftp().FtpCDUP);
  if (state.LastResult < kFirstFailureCode) state.LastResult = CallFtp(Ftp().FtpPWD, nullptr, 0);
}

void CmdCd(const std::string &rest) {
  ConsoleState &state = State();
  if (rest == "..") {
    state.LastResult = CallFtp(Ftp().FtpCDUP);
  } else if (!rest.empty()) {
    state.LastResult = CallFtp(Ftp().FtpCWD, LibraryText(rest).c_str());
  }
  if (state.LastResult >= kFirstFailureCode) {
    Terminal::Get().WriteLine(std::to_string(state.LastResult));
    return;
  }
  state.LastResult = CallFtp(Ftp().FtpPWD, nullptr, 0);
}

void CmdRemoteHelp(const std::string &rest) {
  ConsoleState &state = State();
  if (!rest.empty()) {
    state.LastResult = CallFtp(Ftp().FtpHelp, LibraryText(rest).c_str(), nullptr, 0);
  } else {
    state.LastResult = CallFtp(Ftp().FtpQuote, "help", nullptr, 0);
  }
}

void CmdHelp(const std::string &) {
  for (const char *line : kHelpLines) Terminal::Get().WriteLine(line);
  State().LastResult = 0;
}

void CmdInfo(const std::string &) {
  const Ftp4wData *data = State().LibraryData;
  int tasks = 0;
  if (data != nullptr) {
    for (const Ftp4wTask *task = data->first_task; task != nullptr; task = task->next) ++tasks;
  }
  Terminal::Get().WriteLine("Number of tasks: " + std::to_string(tasks));
  if (data != nullptr && data->port != 0) {
    const std::string security = SecurityStateText();
    Terminal::Get().WriteLine(security.empty() ? "Connection: not encrypted (plain FTP)"
                                               : "Connection: encrypted (" + security + ")");
  }
  State().LastResult = 0;
}

void CmdBye(const std::string &rest) {
  CmdClose(rest);
  State().LastResult = 0;
  State().QuitRequested = true;
}

}  // namespace gannet
