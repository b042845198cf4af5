/*
 * Builds the modal preview dialog that shows a PlanListing in four lists and records whether the
 * user wants it run. The constructor makes the widgets once, and ShowPlan refills them, so the
 * same dialog can serve a later preview. lists_ and titles_ run in parallel: 0 is files to delete,
 * 1 directories to remove, 2 directories to make, 3 uploads. The buttons set publish_ before they
 * close the dialog, and PublishChosen reads it afterwards.
 */
#include "ui/windows/frm_plan.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/run.h"
#include "ui/windows/boxes.h"

namespace tarnwell {
namespace {

QString Q(const std::string &text) { return QString::fromStdString(text); }

// Deletions are drawn in a strong red on either palette, with a mark that
// does not rely on the colour.
constexpr const char *kDeletionMark = "\u2716 ";

}  // namespace

TFrmPlan::TFrmPlan(QWidget *parent) : QDialog(parent) {
  setObjectName("FrmPlan");
  setModal(true);
  auto *grid = new QGridLayout;
  const char *names[] = {"LstDelete", "LstRemove", "LstMake", "LstUpload"};
  for (std::size_t i = 0; i < lists_.size(); ++i) {
    titles_[i] = new QLabel(this);
    lists_[i] = new QListWidget(this);
    lists_[i]->setObjectName(names[i]);
    lists_[i]->setSelectionMode(QAbstractItemView::NoSelection);
    // The & that ShowPlan puts in each title becomes a keyboard shortcut to the list through this
    // link.
    titles_[i]->setBuddy(lists_[i]);
    // Each pair of lists takes two grid rows, titles above lists: i = 3 gives row 2 and column 1,
    // so its list goes in row 3.
    const int row = static_cast<int>(i / 2) * 2, column = static_cast<int>(i % 2);
    grid->addWidget(titles_[i], row, column);
    grid->addWidget(lists_[i], row + 1, column);
  }
  summary_ = new QLabel(this);
  summary_->setObjectName("LblSummary");
  summary_->setWordWrap(true);
  com_publish_ = new QPushButton("&Publish now", this);
  com_publish_->setObjectName("ComPublish");
  com_publish_->setToolTip("Run this plan now; when the site or the server changed meanwhile, the run decides again");
  com_close_ = new QPushButton("Close", this);
  com_close_->setObjectName("ComClose");
  com_close_->setToolTip("Change nothing");
  // Enter presses Close unless another button has the focus, so publishing takes a deliberate
  // step.
  com_close_->setDefault(true);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(summary_, 1);
  buttons->addWidget(com_publish_);
  buttons->addWidget(com_close_);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(grid, 1);
  layout->addLayout(buttons);
  resize(760, 480);
  connect(com_publish_, &QPushButton::clicked, this, [this] {
    publish_ = true;
    accept();
  });
  connect(com_close_, &QPushButton::clicked, this, [this] {
    publish_ = false;
    reject();
  });
}

void TFrmPlan::ShowPlan(const std::string &profile, const PlanListing &plan) {
  setWindowTitle(Q(std::string(kProgramTitle) + " - preview of " + profile));
  // Escape rejects the dialog without running the Close handler, so a true left from an earlier
  // showing would otherwise survive.
  publish_ = false;
  for (QListWidget *list : lists_) list->clear();
  const QColor red(0xc0, 0x10, 0x10);
  auto add_deletions = [&](QListWidget *list, const std::vector<std::string> &paths) {
    for (const std::string &path : paths) {
      // Naming the list as parent appends the item and hands it over; the clear() above deletes it
      // on the next call.
      auto *item = new QListWidgetItem(kDeletionMark + Q(path), list);
      item->setForeground(red);
    }
  };
  add_deletions(lists_[0], plan.FilesToDelete);
  add_deletions(lists_[1], plan.DirsToRemove);
  for (const std::string &path : plan.DirsToMake) lists_[2]->addItem(Q(path));
  for (const auto &upload : plan.FilesToCopy)
    lists_[3]->addItem(Q(upload.path + "  (" + std::to_string(upload.size) + " bytes)"));
  const std::string kb = std::to_string(KilobytesRounded(plan.BytesToCopy)) + " KB";
  titles_[0]->setText(Q("&Delete " + std::to_string(plan.FilesToDelete.size()) + " files on the server:"));
  titles_[1]->setText(Q("&Remove " + std::to_string(plan.DirsToRemove.size()) + " directories on the server:"));
  titles_[2]->setText(Q("&Make " + std::to_string(plan.DirsToMake.size()) + " directories:"));
  titles_[3]->setText(Q("&Upload " + std::to_string(plan.FilesToCopy.size()) + " files (" + kb + "):"));
  // Only the two deletion titles turn red, and only when their lists have entries; the empty style
  // removes the red of an earlier plan.
  for (int i : {0, 1})
    titles_[static_cast<std::size_t>(i)]->setStyleSheet(
        lists_[static_cast<std::size_t>(i)]->count() > 0 ? "color: #c01010; font-weight: bold" : "");
  summary_->setText(plan.Empty() ? "Nothing to do: the server already holds the site."
                                 : "Nothing has been changed on the server yet.");
  // Set on each call, so a plan with work enables the button again after an empty one.
  com_publish_->setEnabled(!plan.Empty());
}

}  // namespace tarnwell
