// The run view for a terminal or a log file: one line per phase as it
// starts and as it ends with its status text, the upload's progress, the
// problem notice, boxes on standard error, and Ctrl+C as the Cancel button.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "engine/run.h"
#include "engine/run_view.h"

namespace tarnwell {

class TerminalRunView : public RunView {
 public:
  // interactive: out is a terminal, so the running phase's line is redrawn in
  // place with a progress bar; otherwise only plain lines are written.
  TerminalRunView(std::FILE *out, bool interactive);

  // The run whose upload progress the view shows and which Ctrl+C cancels.
  void SetRun(Run *run) { run_ = run; }

  void SetLabelText(Label label, const std::string &text) override;
  void SetLabelColour(Label label, LabelColour colour) override;
  void Repaint(Label label) override;
  void ProcessMessages() override;
  void SetButtonCaption(const std::string &caption) override;
  void HideProgressWindow() override;
  void ShowErrorBox(const std::string &text) override;
  void ShowLibraryFailureBox(ftplib::BoxKind kind, const std::string &text) override;
  void ShowInformationBox(const std::string &text) override;
  // Shows the certificate and how to trust it (tarnwell --trust); a run in
  // the terminal never trusts by itself.
  bool TrustCertificate(const std::string &profile, const ftplib::ServerCertificate &certificate) override;

  const std::string &LabelText(Label label) const;
  // An error that the run did not handle was shown: the run failed, even
  // when it could not log that anywhere.
  bool ErrorBoxShown() const { return error_box_shown_; }
  // Writes what is still pending (the last phase's end line).
  void Finish();

  // Ctrl+C: the handler only notes it; ProcessMessages acts on it. A second
  // Ctrl+C while the cancellation itself hangs ends the program at once.
  static void InstallInterruptHandler();
  static bool InterruptRequested();
  // Runs the cancellation as the window's Cancel button does and ends the
  // program: status 1, since the cancellation is logged as an error.
  [[noreturn]] void CancelAndExit();

 private:
  struct Phase {
    Label caption;
    Label progress;
    std::string name;
  };
  int PhaseOfCaption(Label label) const;
  int PhaseOfProgress(Label label) const;
  void StartPhase(int phase);
  void FlushPendingEnd();
  void DrawLiveLine();
  void ClearLiveLine();
  void WriteLine(const std::string &line);
  void PrintBox(const std::string &text);
  void ShowUploadProgress(bool force);
  int TerminalWidth() const;

  std::FILE *out_;
  bool interactive_;
  Run *run_ = nullptr;
  std::array<Phase, kPhaseCount> phases_;
  std::array<std::string, static_cast<std::size_t>(Label::LblLog) + 1> texts_{};
  int active_ = -1;       // the phase whose row is marked running
  int pending_end_ = -1;  // a phase that ended; its line waits for its final text
  bool live_line_ = false;
  bool cancelling_ = false;
  bool error_box_shown_ = false;
  std::string notice_;  // the problem notice last written
  std::string last_upload_line_;
  int last_percent_ = -1;
  std::chrono::steady_clock::time_point last_progress_{};
};

}  // namespace tarnwell
