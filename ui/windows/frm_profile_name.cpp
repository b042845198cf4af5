/*
 * Asks for one profile name and keeps OK disabled until NameDialogAccepts agrees to it. Each text
 * change runs PasswordChange, which reads the field through Name, asks the store whether that name
 * is used, and sets the button. The two derived dialogs add only their texts and an object name.
 * The store is held by reference, so it must outlive the dialog.
 */
#include "ui/windows/frm_profile_name.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ui/store/profile_store.h"
#include "ui/store/text_width.h"
#include "ui/windows/window_logic.h"

namespace tarnwell {

TFrmProfileName::TFrmProfileName(const ProfileStore &store, const Texts &texts, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      store_(store) {
  setWindowTitle(texts.caption);
  setModal(true);

  auto *label = new QLabel(texts.label, this);
  password_ = new QLineEdit(this);
  password_->setObjectName("Password");
  password_->setMaxLength(static_cast<int>(kNameWidth));
  label->setBuddy(password_);

  ok_btn_ = new QPushButton("OK", this);
  ok_btn_->setObjectName("OKBtn");
  ok_btn_->setToolTip(texts.ok_hint);
  ok_btn_->setDefault(true);  // Enter presses OK
  cancel_btn_ = new QPushButton("Cancel", this);
  cancel_btn_->setObjectName("CancelBtn");
  cancel_btn_->setToolTip(texts.cancel_hint);  // Escape rejects a QDialog

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_btn_);
  buttons->addWidget(cancel_btn_);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(password_);
  layout->addStretch(1);
  layout->addLayout(buttons);
  // The layout holds the dialog at its size hint, so the field's minimum width set below helps
  // decide how wide the window is.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Room for a full 30-character name.
  password_->setMinimumWidth(password_->fontMetrics().averageCharWidth() * static_cast<int>(kNameWidth + 4));

  connect(password_, &QLineEdit::textChanged, this, &TFrmProfileName::PasswordChange);
  connect(ok_btn_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_btn_, &QPushButton::clicked, this, &QDialog::reject);
  // No text change has fired yet, so the button's first state is set by hand.
  PasswordChange();
}

// Cancel leaves the typed text in the field, so the dialog's result must be checked before this is
// used.
std::string TFrmProfileName::Name() const { return password_->text().toStdString(); }

void TFrmProfileName::PasswordChange() {
  const std::string text = Name();
  ok_btn_->setEnabled(NameDialogAccepts(text, store_.ProfileNameUsed(text)));
}

// A name put into the field before the dialog is shown is lost here, and a typed name must be read
// before the next showing.
void TFrmProfileName::showEvent(QShowEvent *event) {
  // Each showing starts with an empty name; a text that is already empty
  // fires no change, so the button is set here as well.
  password_->clear();
  PasswordChange();
  password_->setFocus();
  QDialog::showEvent(event);
}

// The braces fill Texts by position: caption, label, OK hint, Cancel hint. The temporary may end
// with the base constructor, as the widgets keep their own copies.
TFrmNewProfile::TFrmNewProfile(const ProfileStore &store, QWidget *parent)
    : TFrmProfileName(store,
                      {"New Profile", "Enter name for new profile:", "Create the profile",
                       "Do not create a new profile"},
                      parent) {
  setObjectName("FrmNewProfile");
}

// The dialog is not told which profile is being renamed, so that profile's present name gets no
// special treatment.
TFrmRenameProfile::TFrmRenameProfile(const ProfileStore &store, QWidget *parent)
    : TFrmProfileName(store,
                      {"Rename Profile", "Enter new name for profile:", "Rename the profile", "Keep the old name"},
                      parent) {
  setObjectName("FrmRenameProfile");
}

}  // namespace tarnwell
