// The program run as a child of windowed_program_test: the real windows and
// the real run, with a small robot that presses the buttons a person would.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <string>

#include "modal_helpers.h"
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

}  // namespace

// argv: <test> --tarnwell-child MODE HOME [PROFILE]
//   cancel-scan, cancel-connect, cancel-upload: presses Cancel as soon as
//     the row of that phase is active (white);
//   close: presses Go in the main window, then Close once the run is over.
int RunChildIfAsked(int argc, char **argv) {
  if (argc < 4 || std::strcmp(argv[1], "--tarnwell-child") != 0) return -1;
  const std::string mode = argv[2];
  tarnwell::StartOptions options;
  options.ProgramDir = argv[3];
  if (argc > 4) options.ProfileArg = argv[4];

  tarnwell::Label cancel_row = tarnwell::Label::LblCF;
  if (mode == "cancel-scan") cancel_row = tarnwell::Label::LblSLF;
  if (mode == "cancel-connect") cancel_row = tarnwell::Label::LblC;

  QApplication app(argc, argv);
  QTimer robot;
  bool go_pressed = false;
  QObject::connect(&robot, &QTimer::timeout, [&] {
    auto *progress = FindWindow<tarnwell::TFrmProgress>();
    auto *main = FindWindow<tarnwell::TFrmOptions>();
    if (progress == nullptr || main == nullptr) return;
    if (mode.rfind("cancel-", 0) == 0) {
      if (progress->isVisible() && progress->LabelColourSet(cancel_row) == tarnwell::LabelColour::White)
        progress->Button1()->click();  // ends the program from inside the run
    } else if (mode == "close") {
      if (!go_pressed && main->isVisible() && main->LstProfiles()->count() > 0) {
        go_pressed = true;
        QTimer::singleShot(0, main->ComGo(), &QPushButton::click);
      }
      if (progress->isVisible() && progress->Button1()->text() == "Close") progress->Button1()->click();
    }
  });
  robot.start(10);
  return tarnwell::RunWindowedProgram(argc, argv, options);
}

}  // namespace windowstest
