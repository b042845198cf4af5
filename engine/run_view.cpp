/*
 * Supplies the answers of a view that cannot ask, and a wait that runs on the view's own clock and
 * idle step.
 */
#include "engine/run_view.h"

#include <thread>

namespace tarnwell {

bool RunView::AskYesNo(const std::string &) { return false; }

void RunView::ShowLibraryFailureBox(ftplib::BoxKind, const std::string &text) { ShowErrorBox(text); }

bool RunView::TrustCertificate(const std::string &, const ftplib::ServerCertificate &) { return false; }

void RunView::Idle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

void WaitProcessingMessages(RunView &view, double seconds) {
  const auto start = view.Now();
  const auto length = std::chrono::duration<double>(seconds);
  for (;;) {
    view.ProcessMessages();
    // Tested after the messages, so a wait of zero seconds still processes them once.
    if (view.Now() - start >= length) return;
    view.Idle();
  }
}

}  // namespace tarnwell
