/*
 * Answers modal windows from a timer, so a test can call code that blocks in a dialog and still
 * see it closed. A test queues actions with Then() before it triggers the window; Poll takes the
 * front one for each window that comes up and runs it a moment later from the event loop.
 * TypeAndAccept, Reject and PressBox build such actions as closures. The colour functions stand
 * apart from this: they measure how readable a drawn widget is, under palettes a test can switch
 * between.
 */
#include "modal_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QStyle>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace windowstest {

ModalAnswerer::ModalAnswerer() {
  timer_.setInterval(5);
  connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Poll);
  timer_.start();
}

ModalAnswerer::~ModalAnswerer() = default;

// Runs every 5 ms, also inside the nested event loop of an open dialog. last_ keeps a window that
// is still open from being counted and answered at every tick; it is only compared, never
// dereferenced.
void ModalAnswerer::Poll() {
  QWidget *modal = QApplication::activeModalWidget();
  if (modal == nullptr || modal == last_ || !modal->isVisible()) return;
  last_ = modal;
  ++modals_seen;
  if (auto *box = qobject_cast<QMessageBox *>(modal)) box_texts.push_back(box->text().toStdString());
  Action action;
  // Actions go strictly by order of appearance, whatever the kind of window. An unexpected message
  // box therefore uses up the action queued for the dialog after it.
  if (!actions_.empty()) {
    action = actions_.front();
    actions_.erase(actions_.begin());
  } else if (qobject_cast<QMessageBox *>(modal) != nullptr) {
    action = [](QWidget *w) {
      auto *box = static_cast<QMessageBox *>(w);
      // Without a default button the first one is pressed. value(0) gives null for a box with no
      // buttons, where at(0) would not be allowed.
      QAbstractButton *button = box->defaultButton() != nullptr ? box->defaultButton() : box->buttons().value(0);
      if (button != nullptr) button->click();
    };
  } else {
    return;  // a dialog nobody prepared an answer for: left to the test
  }
  // Run the action from the event loop, not from inside this poll. Once it
  // has closed the window, the same window may be shown again.
  QTimer::singleShot(0, modal, [this, action, modal] {
    // With modal as the timer's context, the call is dropped if the window is destroyed first.
    // Clearing last_ also means that a window the action left open is counted again and gets the
    // next action.
    action(modal);
    last_ = nullptr;
  });
}

ModalAnswerer::Action TypeAndAccept(const QString &text) {
  // The text is captured by value because the action runs after this function has returned.
  return [text](QWidget *modal) {
    auto *edit = modal->findChild<QLineEdit *>("Password");
    if (edit != nullptr) {
      edit->setFocus();
      QTest::keyClicks(edit, text);
    }
    auto *ok = modal->findChild<QPushButton *>("OKBtn");
    if (ok != nullptr && ok->isEnabled()) {
      ok->click();
    } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
      dialog->reject();  // OK refused the name: the caller sees no change
    }
  };
}

ModalAnswerer::Action Reject() {
  return [](QWidget *modal) {
    if (auto *dialog = qobject_cast<QDialog *>(modal)) dialog->reject();
  };
}

ModalAnswerer::Action PressBox(int standard_button) {
  return [standard_button](QWidget *modal) {
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
      if (QAbstractButton *b = box->button(static_cast<QMessageBox::StandardButton>(standard_button))) b->click();
    }
  };
}

double ContrastRatio(const QColor &a, const QColor &b) {
  auto luminance = [](const QColor &c) {
    auto channel = [](int value) {
      const double v = value / 255.0;
      // Undoes the sRGB curve, which is linear near black. Black against white gives (1 + 0.05) /
      // (0 + 0.05) = 21, equal colours give 1.
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double RenderedTextContrast(QWidget *widget, int inset) {
  const QRect area = widget->rect().adjusted(inset, inset, -inset, -inset);
  // RGB32 makes all pixels opaque, so equal colours share one key in the map.
  const QImage image = widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  if (counts.empty()) return 1.0;
  QRgb background = counts.begin()->first;
  // On a tie the lower colour value stays, as the map is sorted and the comparison strict.
  for (const auto &[colour, count] : counts)
    if (count > counts[background]) background = colour;
  double best = 1.0;
  // Smoothed letter edges blend into the background, so the greatest contrast comes closest to the
  // full text colour.
  for (const auto &[colour, count] : counts) best = std::max(best, ContrastRatio(QColor(colour), QColor(background)));
  return best;
}

std::vector<std::pair<std::string, QPalette>> LightAndDarkPalettes() {
  QPalette light = QApplication::style()->standardPalette();
  QPalette dark;
  const QColor face(53, 53, 53), base(42, 42, 42), text(240, 240, 240), dim(127, 127, 127);
  // A colour set for one group does not reach the others, so all three are filled.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    dark.setColor(group, QPalette::Window, face);
    dark.setColor(group, QPalette::WindowText, disabled ? dim : text);
    dark.setColor(group, QPalette::Base, base);
    dark.setColor(group, QPalette::AlternateBase, face);
    dark.setColor(group, QPalette::Text, disabled ? dim : text);
    dark.setColor(group, QPalette::Button, face);
    dark.setColor(group, QPalette::ButtonText, disabled ? dim : text);
    dark.setColor(group, QPalette::Light, QColor(75, 75, 75));
    dark.setColor(group, QPalette::Midlight, QColor(66, 66, 66));
    dark.setColor(group, QPalette::Mid, QColor(40, 40, 40));
    dark.setColor(group, QPalette::Dark, QColor(30, 30, 30));
    dark.setColor(group, QPalette::Shadow, QColor(20, 20, 20));
    dark.setColor(group, QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(group, QPalette::HighlightedText, QColor(255, 255, 255));
    dark.setColor(group, QPalette::ToolTipBase, face);
    dark.setColor(group, QPalette::ToolTipText, text);
    dark.setColor(group, QPalette::PlaceholderText, dim);
  }
  return {{"light", light}, {"dark", dark}};
}

bool WaitFor(const std::function<bool()> &condition, int timeout_ms) { return QTest::qWaitFor(condition, timeout_ms); }

}  // namespace windowstest
