// The program run as a child of windowed_program_test: the real windows and
// the real run, with a small robot that presses the buttons a person would.
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "modal_helpers.h"
#include "window_controls.h"
#include "ui/windows/frm_options.h"
#include "ui/windows/frm_progress.h"
#include "ui/windows/windowed_program.h"

namespace windowstest {

namespace {

template <typename Window>
Window *FindWindow() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *found = qobject_cast<Window *>(w)) return found;
  return nullptr;
}

// Presses Cancel at the first point where the run processes messages after
// the watched row has turned white (the phase has begun).
class CancelWhenActive : public QObject {
 public:
  CancelWhenActive(tarnwell::TFrmProgress *progress, tarnwell::Label row) : progress_(progress), row_(row) {
    progress_->LabelWidget(row_)->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (!pressed_ && event->type() == QEvent::PaletteChange &&
        progress_->LabelColourSet(row_) == tarnwell::LabelColour::White) {
      pressed_ = true;
      // A zero timer fires inside the run's next message processing.
      QTimer::singleShot(0, Find<QPushButton>(*progress_, "Button1"), &QPushButton::click);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  tarnwell::TFrmProgress *progress_;
  tarnwell::Label row_;
  bool pressed_ = false;
};

}  // namespace

// argv: <test> --tarnwell-child MODE HOME [PROFILE]
//   cancel-scan, cancel-connect: presses Cancel once the local scan or the
//     connection has begun;
//   cancel-upload: presses Cancel while the file named "film.bin" is sent;
//   cancel-on-percent: presses Cancel once the upload row shows a percentage;
//   signal-upload: sends itself SIGTERM at that point instead, as a closed
//     terminal or a kill would;
//   close: presses Go in the main window, then Close once the run is over,
//     printing the Login row and the notice's colour before it does.
int RunChildIfAsked(int argc, char **argv) {
  if (argc < 4 || std::strcmp(argv[1], "--tarnwell-child") != 0) return -1;
  const std::string mode = argv[2];
  tarnwell::StartOptions options;
  options.ProgramDir = argv[3];
  if (argc > 4) options.ProfileArg = argv[4];

  QApplication app(argc, argv);
  QTimer robot;
  bool go_pressed = false;
  bool signalled = false;
  std::unique_ptr<CancelWhenActive> canceller;
  QObject::connect(&robot, &QTimer::timeout, [&] {
    auto *progress = FindWindow<tarnwell::TFrmProgress>();
    auto *main = FindWindow<tarnwell::TFrmOptions>();
    if (progress == nullptr || main == nullptr) return;
    if (canceller == nullptr && (mode == "cancel-scan" || mode == "cancel-connect"))
      canceller = std::make_unique<CancelWhenActive>(progress, mode == "cancel-scan" ? tarnwell::Label::LblSLF
                                                                                     : tarnwell::Label::LblC);
    if (mode == "cancel-upload") {
      if (progress->isVisible() && progress->LabelText(tarnwell::Label::LblCFProg).contains("film.bin"))
        Find<QPushButton>(*progress, "Button1")->click();  // ends the program from inside the transfer
    } else if (mode == "cancel-on-percent") {
      if (progress->isVisible() && progress->LabelText(tarnwell::Label::LblCFProg).contains("%)"))
        Find<QPushButton>(*progress, "Button1")->click();
    } else if (mode == "signal-upload") {
      if (!signalled && progress->isVisible() && progress->LabelText(tarnwell::Label::LblCFProg).contains("film.bin")) {
        signalled = true;
        std::raise(SIGTERM);
      }
    } else if (mode == "close") {
      if (!go_pressed && main->isVisible() && Find<QComboBox>(*main, "LstProfiles")->count() > 0) {
        go_pressed = true;
        QTimer::singleShot(0, Find<QPushButton>(*main, "ComGo"), &QPushButton::click);
      }
      if (progress->isVisible() && Find<QPushButton>(*progress, "Button1")->text() == "Close") {
        // What the window shows at the end, for the test to read.
        const bool problem =
            progress->LabelColourShown(tarnwell::Label::LblLog) == progress->ColourOf(tarnwell::LabelColour::Maroon);
        std::printf("login row: %s\nnotice: %s\n", qPrintable(progress->LabelText(tarnwell::Label::LblLProg)),
                    problem ? "problem colour" : "other colour");
        std::fflush(stdout);
        Find<QPushButton>(*progress, "Button1")->click();
      }
    }
  });
  robot.start(10);
  return tarnwell::RunWindowedProgram(argc, argv, options);
}

}  // namespace windowstest
