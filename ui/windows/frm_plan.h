// The plan a preview found, shown before anything is changed: the files to
// delete and the directories to remove (marked, first), the directories to
// make and the files to upload, each list with its count.
#pragma once

#include <QDialog>

#include <array>
#include <string>

#include "engine/planner.h"

class QListWidget;
class QPushButton;
class QLabel;

namespace tarnwell {

class TFrmPlan : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmPlan(QWidget *parent = nullptr);

  // Fills the lists; the profile's name goes into the caption.
  void ShowPlan(const std::string &profile, const PlanListing &plan);
  // True when the dialog was closed with Publish now.
  bool PublishChosen() const { return publish_; }

  QLabel *Title(int list) const { return titles_[static_cast<std::size_t>(list)]; }

 private:
  std::array<QListWidget *, 4> lists_{};
  std::array<QLabel *, 4> titles_{};
  QLabel *summary_ = nullptr;
  QPushButton *com_publish_ = nullptr;
  QPushButton *com_close_ = nullptr;
  bool publish_ = false;
};

}  // namespace tarnwell
