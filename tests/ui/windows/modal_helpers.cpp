#include "modal_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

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

void ModalAnswerer::Poll() {
  QWidget *modal = QApplication::activeModalWidget();
  if (modal == nullptr || modal == last_ || !modal->isVisible()) return;
  last_ = modal;
  ++modals_seen;
  if (auto *box = qobject_cast<QMessageBox *>(modal)) box_texts.push_back(box->text().toStdString());
  Action action;
  if (!actions_.empty()) {
    action = actions_.front();
    actions_.erase(actions_.begin());
  } else if (qobject_cast<QMessageBox *>(modal) != nullptr) {
    action = [](QWidget *w) {
      auto *box = static_cast<QMessageBox *>(w);
      QAbstractButton *button = box->defaultButton() != nullptr ? box->defaultButton() : box->buttons().value(0);
      if (button != nullptr) button->click();
    };
  } else {
    return;  // a dialog nobody prepared an answer for: left to the test
  }
  // Run the action from the event loop, not from inside this poll. Once it
  // has closed the window, the same window may be shown again.
  QTimer::singleShot(0, modal, [this, action, modal] {
    action(modal);
    last_ = nullptr;
  });
}

ModalAnswerer::Action TypeAndAccept(const QString &text) {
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

bool WaitFor(const std::function<bool()> &condition, int timeout_ms) {
  return QTest::qWaitFor(condition, timeout_ms);
}

}  // namespace windowstest
