#include "ui/windows/windowed_program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <memory>

#include "ui/windows/boxes.h"
#include "ui/windows/frm_flash.h"
#include "ui/windows/program_icon.h"
#include "ui/windows/tarnwell_windows.h"

namespace tarnwell {

namespace {
constexpr int kSplashMilliseconds = 2000;
}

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
