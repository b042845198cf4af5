// Connect, Login and Disconnect: the phases that open the run's FTP session
// and wind the run up.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/action_phase.h"
#include "engine/run.h"
#include "ftplib/ftp_binding.h"
#include "ftplib/server_certificate.h"

namespace tarnwell {
namespace {

void IgnorePost(void *, unsigned, uintptr_t, intptr_t) {}

// The library calls this while it waits. The view's exception cannot pass
// through the library's frames: it is kept and rethrown after the call.
void PumpMessages(void *context) {
  Run &run = *static_cast<Run *>(context);
  try {
    run.view->ProcessMessages();
  } catch (...) {
    if (!run.PumpError) run.PumpError = std::current_exception();
    CallFtp(ftplib::Ftp().FtpAbort);
  }
}

// The library's trace of the server dialogue. It holds the dialogue of the
// user's account, so only the user may read it: it is made afresh (mode
// 0600) in the program directory, never through a link left at its name.
// When it cannot be created the library is handed -1 and runs without a
// trace.
int CreateTraceFile(const Run &run) {
  return OpenRunFile(ProgramDirFd(run), RunFileName(run, "ftpp21.log"), RunFileMode::Rewrite);
}

std::string TrimSpaces(const std::string &text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// The profile's security for the next connection. A library without TLS
// cannot secure it: that is a failed handshake, never plain FTP instead.
int SetSecurity(const ProfileRecord &settings) {
  const ftplib::EntryPoints &ftp = ftplib::Ftp();
  if (settings.Security == SecurityMode::None) {
    CallFtp(ftp.FtpSetSecurityMode, FTP4W_SECURITY_NONE);
    return 0;
  }
  if (ftp.FtpSetSecurityMode == nullptr || ftp.FtpSetCertificatePin == nullptr) return FTP4W_ERR_TLS_FAILED;
  const int mode = settings.Security == SecurityMode::Implicit ? FTP4W_SECURITY_IMPLICIT : FTP4W_SECURITY_EXPLICIT;
  const int rc = CallFtp(ftp.FtpSetSecurityMode, mode);
  if (rc != 0) return rc;
  return CallFtp(ftp.FtpSetCertificatePin, settings.Certificate.empty() ? nullptr : settings.Certificate.c_str());
}

// The certificate was not trusted: the view shows it; when the user trusts
// it, the run pins it, connects again and the profile keeps the pin.
int OfferToTrust(Run &run, const std::string &host) {
  const auto certificate = ftplib::LastServerCertificate();
  ProfileRecord &settings = run.data.RunSettings;
  if (!certificate || !run.view->TrustCertificate(settings.Name, *certificate)) return FTP4W_ERR_NOT_TRUSTED;
  run.view->ProcessMessages();
  int rc = CallFtp(ftplib::Ftp().FtpSetCertificatePin, certificate->fingerprint.c_str());
  if (rc == 0) rc = CallFtp(ftplib::Ftp().FtpOpenConnection, host.c_str());
  if (rc == 0) {
    settings.Certificate = certificate->fingerprint;
    if (run.StoreCertificatePin) run.StoreCertificatePin(settings.Name, certificate->fingerprint);
  }
  return rc;
}

}  // namespace

bool Connect(Run &run) {
  RunLogs &logs = run.logs;
  const std::string host = run.data.RunSettings.Host;
  LogSectionTitle(run, "Connect");
  logs.LogSession("Host = " + host, true);
  MarkPhaseActive(run, Label::LblC, Label::LblCProg);
  ShowProgress(run, Label::LblCProg, "Contacting host " + host);

  ftplib::ProgramBinding binding;
  binding.load_failure_text = ftplib::kTarnwellLoadFailureText;
  binding.show_box = [&run](ftplib::BoxKind kind, const std::string &, const std::string &text) {
    // The program ends after the box: the reason must be in this run's
    // errors log, not only on a screen that an unattended run has not got.
    run.logs.LogError(text, true);
    run.view->ShowLibraryFailureBox(kind, text);
  };
  ftplib::StartFtpLibrary(binding);  // ends the program when the library cannot be used

  run.LibrarySink = FtpSink{&run, &IgnorePost, &PumpMessages};
  CallFtp(ftplib::Ftp().FtpInit, &run.LibrarySink);
  CallFtp(ftplib::Ftp().FtpSetSynchronousMode);
  // The trace starts before the connection: it shows the greeting and, on a
  // secured connection, AUTH TLS with the TLS version and cipher or why the
  // certificate was refused.
  run.TraceFd = CreateTraceFile(run);
  CallFtp(ftplib::Ftp().FtpLogTo, run.TraceFd);
  ProfileRecord &settings = run.data.RunSettings;
  int result = SetSecurity(settings);
  if (result == 0) result = CallFtp(ftplib::Ftp().FtpOpenConnection, host.c_str());
  if (result == FTP4W_ERR_NOT_TRUSTED) result = OfferToTrust(run, host);
  run.view->ProcessMessages();

  bool connected = result == 0;
  if (connected) {
    ShowProgress(run, Label::LblCProg, "Connected");
    logs.LogSession("{Connected}", true);
  } else {
    const std::string text = ftplib::FtpResultText(result);
    ShowProgress(run, Label::LblCProg, text);
    logs.LogSession("{Error: " + text + "}", true);
    logs.LogError("Error connecting to " + host + ", Error was " + text, true);
  }
  MarkPhaseEnded(run, Label::LblC, Label::LblCProg);
  ThrowPendingPumpError(run);
  return connected;
}

bool Login(Run &run) {
  RunLogs &logs = run.logs;
  ProfileRecord &settings = run.data.RunSettings;
  LogSectionTitle(run, "Login:");
  logs.LogSession("Send username and password", true);
  bool result = true;
  MarkPhaseActive(run, Label::LblL, Label::LblLProg);

  // The user name and the password reach the library whole.
  ShowProgress(run, Label::LblLProg, "Sending user ID and password");
  int code = CallFtp(ftplib::Ftp().FtpSendUserName, settings.User.c_str());
  run.view->ProcessMessages();
  ThrowPendingPumpError(run);
  if (code != 0 && code != 1) {
    WipePassword(settings.Pass);
    // A user name refused at once is a failed logon like a refused password:
    // the errors log says so, and a run from a scheduler fails.
    const std::string text = ftplib::FtpResultText(code);
    ShowProgress(run, Label::LblLProg, text);
    result = false;
    logs.LogSession("{Error: " + text + "}", false);
    logs.LogError("Error loging-on, Error was " + text, false);
  } else {
    // Sent even when the server asked for no password (code 0).
    code = CallFtp(ftplib::Ftp().FtpSendPasswd, settings.Pass.c_str());
    // The upload connections log in with it later, when there are any, and
    // a connection lost during the uploads logs in again with it.
    run.UploadLoginPass = settings.Pass;
    WipePassword(settings.Pass);
    run.view->ProcessMessages();
    ThrowPendingPumpError(run);
    if (code != 0) {
      const std::string text = ftplib::FtpResultText(code);
      ShowProgress(run, Label::LblLProg, text);
      result = false;
      logs.LogSession("{Error: " + text + "}", false);
      logs.LogError("Error loging-on, Error was " + text, false);
    } else {
      logs.LogSession("{OK}", false);
      settings.RemoteRoot = TrimSpaces(settings.RemoteRoot);
      if (!settings.RemoteRoot.empty()) {
        logs.LogSession("Moving to home directory [" + settings.RemoteRoot + "]", false);
        ShowProgress(run, Label::LblLProg, "Moving to home directory");
        // The directory goes to the server as it stands: CWD takes the rest
        // of the line as its argument (RFC 959, 5.3.1), spaces included, and
        // a server would take quote characters as part of the name.
        code = CallFtp(ftplib::Ftp().FtpCWD, settings.RemoteRoot.c_str());
        run.view->ProcessMessages();
        ThrowPendingPumpError(run);
        if (code == 0) {
          logs.LogSession("{OK}", true);
        } else {
          const std::string text = ftplib::FtpResultText(code);
          ShowProgress(run, Label::LblLProg, text);
          result = false;
          logs.LogSession("{Error: " + text + "}", true);
          logs.LogError("Error Changing to directory " + settings.RemoteRoot + ", Error was " + text, true);
        }
      }
    }
  }
  MarkPhaseEnded(run, Label::LblL, Label::LblLProg);
  // After a failure the row keeps the error's text: "Done" would read as
  // success.
  if (result) ShowProgress(run, Label::LblLProg, "Done");
  return result;
}

void CloseSpareSessions(Run &run, bool politely) {
  auto &ftp = ftplib::Ftp();
  for (Ftp4wSession *session : run.SpareSessions) {
    if (politely && ftp.FtpUseSession(session) == 0) {
      ftp.FtpCloseConnection();
      ftp.FtpUseSession(nullptr);
    }
    ftp.FtpFreeSession(session);
  }
  run.SpareSessions.clear();
}

void Disconnect(Run &run) {
  if (run.DisconnectDone) return;  // once per run, also when Cancel comes late
  run.DisconnectDone = true;
  RunLogs &logs = run.logs;
  LogSectionTitle(run, "Disconnect:");
  logs.LogSession("{Done}", true);
  run.view->SetLabelColour(Label::LblD, LabelColour::White);
  run.view->Repaint(Label::LblD);

  if (run.StopListings) run.StopListings();
  if (run.StopUploads) run.StopUploads();
  CloseSpareSessions(run);
  WipePassword(run.UploadLoginPass);
  ftplib::UnloadFtpLibrary();
  // The library is released and writes no more trace lines.
  if (run.TraceFd >= 0) {
    ::close(run.TraceFd);
    run.TraceFd = -1;
  }

  run.data.Local.Release();
  run.data.Remote.Release();

  run.view->SetLabelColour(Label::LblD, LabelColour::WindowText);
  run.view->Repaint(Label::LblD);
  ShowProgress(run, Label::LblDProg, "Done");
  logs.SaveAtEnd();
  run.view->SetButtonCaption("Close");
}

std::pair<int64_t, int64_t> TransferCounts(const Run *run) {
  if (run != nullptr && run->UploadCounts) return run->UploadCounts();
  if (!ftplib::IsFtpLibraryLoaded()) return {0, 0};
  auto &ftp = ftplib::Ftp();
  if (ftp.FtpBytesTransferred == nullptr || ftp.FtpBytesToBeTransferred == nullptr) return {0, 0};
  return {ftp.FtpBytesTransferred(), ftp.FtpBytesToBeTransferred()};
}

// The run needs its copies of the password for the logins only: they are
// overwritten then (the library wipes its own and keeps the process from
// dumping core).
void WipePassword(std::string &password) {
  password.resize(password.capacity());
  explicit_bzero(password.data(), password.size());
  password.clear();
}

}  // namespace tarnwell
