// The directory chooser: where the site is kept on this computer.
#pragma once

#include <QDialog>

#include <filesystem>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace tarnwell {

class TFrmSelDir : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmSelDir(QWidget *parent = nullptr);

  // Points the directory list at dir. False, and the list stays where it
  // was, when dir is not a directory that can be entered.
  bool SetDirectory(const std::filesystem::path &dir);
  const std::filesystem::path &Directory() const { return current_; }

  QLineEdit *Path() const { return path_; }
  QLineEdit *ShortPath() const { return short_path_; }
  QCheckBox *LFN() const { return lfn_; }

 public slots:
  void DirsChange();

 protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 public slots:
  // OK: takes the directory the path box shows; a directory that cannot be
  // entered is reported and the chooser stays open.
  void accept() override;

 private:
  void FillDrives();
  void FillDirs();
  void ShowPlaceOf(const std::filesystem::path &dir);
  void DrivesChange(int index);
  void DirsActivated(QListWidgetItem *item);
  void DirsHighlighted(QListWidgetItem *item);
  void ShowDirectory(const std::filesystem::path &dir);

  std::filesystem::path current_;
  std::vector<std::filesystem::path> places_;
  QLineEdit *path_ = nullptr;
  QComboBox *drives_ = nullptr;
  QListWidget *dirs_ = nullptr;
  QPushButton *ok_btn_ = nullptr;
  QPushButton *cancel_btn_ = nullptr;
  QCheckBox *lfn_ = nullptr;
  QLineEdit *short_path_ = nullptr;
};

}  // namespace tarnwell
