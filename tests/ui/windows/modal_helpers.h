// Helpers for driving the windows in tests: answering the modal dialogs and
// boxes they open, and waiting for a condition while events are processed.
#pragma once

#include <QObject>
#include <QPalette>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace windowstest {

// Answers every modal window that opens while it lives: the next action in
// the queue is applied to it (an action gets the modal widget). Message
// boxes with no action left are recorded and closed with their default.
class ModalAnswerer : public QObject {
  Q_OBJECT

 public:
  using Action = std::function<void(QWidget *modal)>;
  ModalAnswerer();
  ~ModalAnswerer() override;
  void Then(Action action) { actions_.push_back(std::move(action)); }
  // The texts of the message boxes seen, in order.
  std::vector<std::string> box_texts;
  int modals_seen = 0;

 private:
  void Poll();
  QTimer timer_;
  std::vector<Action> actions_;
  QWidget *last_ = nullptr;
};

// Actions for ModalAnswerer.
ModalAnswerer::Action TypeAndAccept(const QString &text);
ModalAnswerer::Action Reject();
ModalAnswerer::Action PressBox(int standard_button);  // a QMessageBox::StandardButton

// Processes events until the condition holds or the time is up.
bool WaitFor(const std::function<bool()> &condition, int timeout_ms = 5000);

// WCAG 2 contrast ratio of two colours (1 to 21).
double ContrastRatio(const QColor &a, const QColor &b);
// The contrast of a widget's text as drawn: the widget is rendered, its most
// frequent colour taken as the background and the pixel that differs most
// from it as the text. inset leaves out a frame of that many pixels.
double RenderedTextContrast(QWidget *widget, int inset = 0);
// A light and a dark palette, as desktops offer them.
std::vector<std::pair<std::string, QPalette>> LightAndDarkPalettes();

// The child-process side of the program tests (windowed_program_test):
// returns the exit code when argv asks for a child run, -1 otherwise.
int RunChildIfAsked(int argc, char **argv);

}  // namespace windowstest
