// The New Profile and Rename Profile dialogs: one name that no profile uses.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

namespace tarnwell {

class ProfileStore;

// The layout and rules both dialogs share.
class TFrmProfileName : public QDialog {
  Q_OBJECT

 public:
  struct Texts {
    const char *caption;
    const char *label;
    const char *ok_hint;
    const char *cancel_hint;
  };

  TFrmProfileName(const ProfileStore &store, const Texts &texts, QWidget *parent = nullptr);

  // The typed name, read by the main window after OK.
  std::string Name() const;

 public slots:
  void PasswordChange();

 protected:
  void showEvent(QShowEvent *event) override;  // FormShow

 private:
  const ProfileStore &store_;
  QLineEdit *password_ = nullptr;
  QPushButton *ok_btn_ = nullptr;
  QPushButton *cancel_btn_ = nullptr;
};

class TFrmNewProfile : public TFrmProfileName {
  Q_OBJECT
 public:
  explicit TFrmNewProfile(const ProfileStore &store, QWidget *parent = nullptr);
};

class TFrmRenameProfile : public TFrmProfileName {
  Q_OBJECT
 public:
  explicit TFrmRenameProfile(const ProfileStore &store, QWidget *parent = nullptr);
};

}  // namespace tarnwell
