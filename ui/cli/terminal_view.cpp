#include "ui/cli/terminal_view.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/run.h"
#include "ftplib/ftp_binding.h"

namespace tarnwell {

namespace {

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
  if (g_interrupted) ::_exit(130);  // the second signal: do not wait any longer
  g_interrupted = 1;
}

std::size_t Index(Label label) { return static_cast<std::size_t>(label); }

// Cuts to at most width display columns, counting one per UTF-8 character.
std::string FitColumns(const std::string &text, int width) {
  if (width <= 0) return {};
  int columns = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++columns > width) return text.substr(0, i);
  }
  return text;
}

// Status texts come from file names and server replies: no control
// character of theirs may reach the terminal.
std::string Printable(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

}  // namespace

TerminalRunView::TerminalRunView(std::FILE *out, bool interactive) : out_(out), interactive_(interactive) {
  for (std::size_t i = 0; i < kPhaseCount; ++i)
    phases_[i] = {kPhaseLabels[i].caption, kPhaseLabels[i].progress, kPhaseLabels[i].text};
}

void TerminalRunView::InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Ctrl+C, a kill from a scheduler's time-out and a closed terminal all
  // cancel the run the same way, so the logs end with the cancellation and
  // the server is disconnected.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

bool TerminalRunView::InterruptRequested() { return g_interrupted != 0; }

int TerminalRunView::PhaseOfCaption(Label label) const {
  for (std::size_t i = 0; i < phases_.size(); ++i)
    if (phases_[i].caption == label) return static_cast<int>(i);
  return -1;
}

int TerminalRunView::PhaseOfProgress(Label label) const {
  for (std::size_t i = 0; i < phases_.size(); ++i)
    if (phases_[i].progress == label) return static_cast<int>(i);
  return -1;
}

const std::string &TerminalRunView::LabelText(Label label) const { return texts_[Index(label)]; }

void TerminalRunView::SetLabelText(Label label, const std::string &text) {
  texts_[Index(label)] = text;
  if (int p = PhaseOfCaption(label); p >= 0) {
    phases_[static_cast<std::size_t>(p)].name = text;  // "Copy files" becomes "Copy Files"
    return;
  }
  if (label == Label::LblLog) {
    if (text != notice_ && !text.empty()) {
      notice_ = text;
      WriteLine(Printable(text));
    }
    return;
  }
  const int p = PhaseOfProgress(label);
  if (p < 0 || p != active_) return;
  const bool new_upload_line = label == Label::LblCFProg && !text.empty() && text != last_upload_line_;
  if (new_upload_line) {
    last_upload_line_ = text;
    last_percent_ = -1;  // the percentage belongs to the file before
  }
  if (interactive_) {
    DrawLiveLine();
  } else if (new_upload_line) {
    WriteLine("  " + Printable(text));  // without a terminal each file gets its own line
  }
}

void TerminalRunView::SetLabelColour(Label label, LabelColour colour) {
  const int p = PhaseOfCaption(label);
  if (p < 0) return;
  if (colour == LabelColour::White) {
    if (p != active_) StartPhase(p);
  } else if (colour == LabelColour::WindowText && p == active_) {
    active_ = -1;
    pending_end_ = p;  // the phase sets its final text after its colour
  }
}

void TerminalRunView::StartPhase(int phase) {
  FlushPendingEnd();
  if (active_ >= 0) {
    // A phase that never marked its end: show where it stood.
    pending_end_ = active_;
    FlushPendingEnd();
  }
  active_ = phase;
  last_upload_line_.clear();
  last_percent_ = -1;
  const std::string &name = phases_[static_cast<std::size_t>(phase)].name;
  if (interactive_) {
    DrawLiveLine();
  } else {
    WriteLine(name + " ...");
  }
}

void TerminalRunView::FlushPendingEnd() {
  if (pending_end_ < 0) return;
  const Phase &phase = phases_[static_cast<std::size_t>(pending_end_)];
  pending_end_ = -1;
  const std::string &status = texts_[Index(phase.progress)];
  WriteLine(phase.name + ": " + (status.empty() ? std::string("(no status)") : Printable(status)));
}

void TerminalRunView::Repaint(Label) {}

void TerminalRunView::ProcessMessages() {
  if (g_interrupted && !cancelling_) CancelAndExit();
  ShowUploadProgress(false);
}

void TerminalRunView::ShowUploadProgress(bool force) {
  if (active_ < 0 || phases_[static_cast<std::size_t>(active_)].caption != Label::LblCF) return;
  const auto now = std::chrono::steady_clock::now();
  const auto interval = interactive_ ? std::chrono::milliseconds(200) : std::chrono::milliseconds(1000);
  if (!force && now - last_progress_ < interval) return;
  last_progress_ = now;
  const auto [done, total] = TransferCounts(run_);
  if (total <= 0 || done < 0) return;
  const int percent = static_cast<int>(std::min<int64_t>(done, total) * 100 / total);
  if (interactive_) {
    if (percent == last_percent_) return;
    last_percent_ = percent;
    DrawLiveLine();
    return;
  }
  // A log file gets a line at each tenth of the file, not one a second.
  const int step = percent / 10 * 10;
  if (step == last_percent_ || step == 0 || percent >= 100) return;
  last_percent_ = step;
  WriteLine("  " + Printable(texts_[Index(Label::LblCFProg)]) + "   (" + std::to_string(percent) + "%)");
}

int TerminalRunView::TerminalWidth() const {
  winsize size{};
  if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 10) return size.ws_col;
  return 80;
}

void TerminalRunView::DrawLiveLine() {
  if (!interactive_ || active_ < 0) return;
  const Phase &phase = phases_[static_cast<std::size_t>(active_)];
  std::string line = phase.name + ": ";
  const std::string status = Printable(texts_[Index(phase.progress)]);
  if (phase.caption == Label::LblCF && last_percent_ >= 0) {
    constexpr int kBarWidth = 20;
    const int filled = last_percent_ * kBarWidth / 100;
    line += "[" + std::string(static_cast<std::size_t>(filled), '#') +
            std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] ";
    std::string percent = std::to_string(last_percent_) + "%";
    line += std::string(4 - std::min<std::size_t>(4, percent.size()), ' ') + percent + "  ";
  }
  line += status.empty() ? std::string("...") : status;
  std::fprintf(out_, "\r\033[K%s", FitColumns(line, TerminalWidth() - 1).c_str());
  std::fflush(out_);
  live_line_ = true;
}

void TerminalRunView::ClearLiveLine() {
  if (!live_line_) return;
  std::fputs("\r\033[K", out_);
  live_line_ = false;
}

void TerminalRunView::WriteLine(const std::string &line) {
  ClearLiveLine();
  std::fprintf(out_, "%s\n", line.c_str());
  if (interactive_ && active_ >= 0) {
    DrawLiveLine();
  } else {
    std::fflush(out_);
  }
}

void TerminalRunView::SetButtonCaption(const std::string &) {}

void TerminalRunView::HideProgressWindow() {}

void TerminalRunView::ShowErrorBox(const std::string &text) {
  error_box_shown_ = true;
  PrintBox(text);
}

void TerminalRunView::PrintBox(const std::string &text) {
  ClearLiveLine();
  std::fflush(out_);
  std::fprintf(stderr, "Tarnwell: %s\n", Printable(text).c_str());
  std::fflush(stderr);
  DrawLiveLine();
}

void TerminalRunView::ShowLibraryFailureBox(ftplib::BoxKind, const std::string &text) {
  ShowErrorBox(text);
  // Without a usable FTP library the program ends after this box; from a
  // terminal or a scheduled job that end must not look like success.
  std::exit(1);
}

void TerminalRunView::ShowInformationBox(const std::string &text) { PrintBox(text); }

bool TerminalRunView::TrustCertificate(const std::string &profile, const ftplib::ServerCertificate &certificate) {
  ClearLiveLine();
  std::fflush(out_);
  std::fprintf(stderr, "Tarnwell: the server's certificate is not trusted:\n");
  for (const std::string &line : ftplib::CertificateLines(certificate)) {
    std::fprintf(stderr, "  %s\n", Printable(line).c_str());
  }
  // Quoted for the shell as the user would type it.
  std::string quoted;
  for (char ch : profile) {
    if (ch == '\'') {
      quoted += "'\\''";
    } else {
      quoted += ch;
    }
  }
  std::fprintf(stderr, "If it is your server's certificate, trust it with: tarnwell --trust '%s'\n",
               Printable(quoted).c_str());
  std::fflush(stderr);
  return false;
}

void TerminalRunView::Finish() {
  if (active_ >= 0) {
    pending_end_ = active_;
    active_ = -1;
  }
  FlushPendingEnd();
  ClearLiveLine();
  std::fflush(out_);
}

void TerminalRunView::CancelAndExit() {
  cancelling_ = true;
  ClearLiveLine();
  std::fprintf(out_, "Cancelled by the user (Ctrl+C)\n");
  std::fflush(out_);
  // As the Cancel button: mark the Disconnect row, cancel, end the program.
  SetLabelColour(Label::LblD, LabelColour::White);
  if (run_ != nullptr) CancelRun(*run_);
  Finish();
  std::fflush(nullptr);
  std::exit(1);  // the cancellation is an error line
}

}  // namespace tarnwell
