#include "ui/windows/windowed_program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>

#include "ui/windows/boxes.h"
#include "ui/windows/frm_flash.h"
#include "ui/windows/program_icon.h"
#include "ui/windows/tarnwell_windows.h"

namespace tarnwell {

namespace {
constexpr int kSplashMilliseconds = 2000;

// Ctrl+C in the terminal that started the program, a closed terminal or a
// plain kill: the handler only writes a byte; the window side acts on it at
// the run's next message processing.
int g_signal_pipe[2] = {-1, -1};

void OnEndSignal(int) {
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(g_signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

// Such a signal acts as the progress window's button: a run in progress is
// cancelled with its log lines and the server is disconnected before the
// program ends, instead of the program dying in the middle of an upload and
// leaving logs that stop anywhere. Each handler acts once (SA_RESETHAND): a
// second signal ends the program the system's way should the first never be
// served.
class EndSignals {
 public:
  explicit EndSignals(TFrmProgress &progress) {
    if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [&progress] {
      char bytes[16];
      while (read(g_signal_pipe[0], bytes, sizeof bytes) > 0) {
      }
      progress.Button1Click();
    });
    struct sigaction action {};
    action.sa_handler = &OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  }
  ~EndSignals() {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, SIG_DFL);
    notifier_.reset();
    for (int &fd : g_signal_pipe) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
  EndSignals(const EndSignals &) = delete;
  EndSignals &operator=(const EndSignals &) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

int RunWindowedProgram(int argc, char **argv, const StartOptions &options) {
  // A caller (a test) may have made the application object already.
  std::unique_ptr<QApplication> own_app;
  if (QApplication::instance() == nullptr) own_app = std::make_unique<QApplication>(argc, argv);
  QApplication::setApplicationName(kProgramTitle);
  QApplication::setWindowIcon(ProgramIcon());
  // The program ends through its own rules (Close, the exit timer), not when
  // a window happens to be the last one closed.
  QApplication::setQuitOnLastWindowClosed(false);

  const bool splash = !options.ProfileArg.has_value();
  std::unique_ptr<TFrmFlash> flash;
  QElapsedTimer shown;
  if (splash) {
    flash = std::make_unique<TFrmFlash>();
    flash->show();
    flash->repaint();
    QCoreApplication::processEvents();
    shown.start();
  }

  TarnwellWindows windows(options.ProgramDir, options.ProfileArg);
  windows.FrmOptions().SetAllowDeletes(options.AllowDeletes);
  EndSignals end_signals(windows.FrmProgress());

  if (splash) {
    const qint64 left = kSplashMilliseconds - shown.elapsed();
    if (left > 0) {
      QEventLoop wait;
      QTimer::singleShot(static_cast<int>(left), &wait, &QEventLoop::quit);
      wait.exec();
    }
    flash.reset();
  }

  windows.FrmOptions().show();
  QApplication::exec();
  return 0;  // the windowed program ends with exit code 0 whatever the run logged
}

}  // namespace tarnwell
