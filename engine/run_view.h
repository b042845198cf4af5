// The narrow interface through which a run reports to its window: the Qt
// progress window, the terminal view, and the tests' recording view.
#pragma once

#include <chrono>
#include <cstddef>
#include <iterator>
#include <string>

#include "ftplib/ftp_binding.h"
#include "ftplib/server_certificate.h"

namespace tarnwell {

// The labels of the progress window. Each phase has a caption label and a
// progress label; LblLog is the problem notice.
enum class Label {
  LblSLF,
  LblSLFProg,
  LblC,
  LblCProg,
  LblL,
  LblLProg,
  LblSRF,
  LblSRFProg,
  LblDA,
  LblDAProg,
  LblDF,
  LblDFProg,
  LblRD,
  LblRDProg,
  LblMD,
  LblMDProg,
  LblCF,
  LblCFProg,
  LblD,
  LblDProg,
  LblLog,
};

// The phases in the order of a run, as the progress window and the terminal
// view show them: the caption and progress labels, the caption's first text,
// and the window's object name of the caption label.
struct PhaseLabels {
  Label caption;
  Label progress;
  const char *text;
  const char *name;
};

inline constexpr PhaseLabels kPhaseLabels[] = {
    {Label::LblSLF, Label::LblSLFProg, "Scan local files", "LblSLF"},
    {Label::LblC, Label::LblCProg, "Connect", "LblC"},
    {Label::LblL, Label::LblLProg, "Login", "LblL"},
    {Label::LblSRF, Label::LblSRFProg, "Scan remote files", "LblSRF"},
    {Label::LblDA, Label::LblDAProg, "Decide actions", "LblDA"},
    {Label::LblDF, Label::LblDFProg, "Delete files", "LblDF"},
    {Label::LblRD, Label::LblRDProg, "Remove directories", "LblRD"},
    {Label::LblMD, Label::LblMDProg, "Make directories", "LblMD"},
    {Label::LblCF, Label::LblCFProg, "Copy files", "LblCF"},
    {Label::LblD, Label::LblDProg, "Disconnect", "LblD"},
};
inline constexpr std::size_t kPhaseCount = std::size(kPhaseLabels);

// Colours a run gives its labels. WindowText and ButtonFace are the
// platform's system colours; the others are fixed.
enum class LabelColour {
  WindowText,  // normal text
  ButtonFace,  // the window's background: the label cannot be seen
  White,       // RGB 255,255,255: the running phase
  Green,       // RGB 0,128,0: the notice after a session line
  Maroon,      // RGB 128,0,0: the notice after an error line
};

class RunView {
 public:
  virtual ~RunView() = default;

  virtual void SetLabelText(Label label, const std::string &text) = 0;
  virtual void SetLabelColour(Label label, LabelColour colour) = 0;
  virtual void Repaint(Label label) = 0;
  // Lets pending window messages be processed: repaint, the progress timer,
  // Cancel. Cancel may end the program from in here.
  virtual void ProcessMessages() = 0;
  virtual void SetButtonCaption(const std::string &caption) = 0;
  virtual void HideProgressWindow() = 0;
  // The box for an error that the run does not handle ("Cannot create file
  // %s", "Range check error", ...). Returns when the box is closed.
  virtual void ShowErrorBox(const std::string &text) = 0;
  // The box of the library's start check (no library, or one of the wrong
  // version); the program ends after it. By default the error box.
  virtual void ShowLibraryFailureBox(ftplib::BoxKind kind, const std::string &text);
  // An information box with an OK button.
  virtual void ShowInformationBox(const std::string &text) = 0;
  // A question with Yes and No, No the default. A view that cannot ask
  // (the terminal, an unattended run) answers No.
  virtual bool AskYesNo(const std::string &question);
  // The server of profile showed a certificate that is not trusted: true
  // when the user trusts it (the run then pins it and connects). A view that
  // cannot ask (the terminal, an unattended run) tells the user how to trust
  // it and answers false.
  virtual bool TrustCertificate(const std::string &profile, const ftplib::ServerCertificate &certificate);

  // The clock the run measures its waits with, and a short idle step inside
  // a wait. A recording view can make both instant.
  virtual std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
  virtual void Idle();  // sleeps about 20 ms
};

// Waits until `seconds` have passed on the view's clock, processing
// messages all the while.
void WaitProcessingMessages(RunView &view, double seconds);

}  // namespace tarnwell
