/*
 * Lets the user choose a directory through a box of start places, an indented folder list and a
 * path field. Entering a folder by any of them goes through SetDirectory, which checks it, stores
 * it in current_, rebuilds the list and updates the path boxes. Merely highlighting a folder
 * changes the path boxes through ShowDirectory and leaves current_ alone. OK resolves the text in
 * the path field and closes the chooser only when SetDirectory takes the result.
 */
#include "ui/windows/frm_sel_dir.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/long_names.h"
#include "ui/windows/boxes.h"
#include "ui/windows/window_logic.h"

namespace tarnwell {

namespace {

// Gives an empty string when the file cannot be opened.
std::string ReadProcMounts() {
  std::ifstream in("/proc/mounts");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Entering needs execute permission only, so a folder whose contents cannot be listed still
// passes. The error_code form makes a missing path return false instead of throwing.
bool CanEnter(const std::filesystem::path &dir) {
  std::error_code ec;
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return false;
  return ::access(dir.c_str(), X_OK) == 0;
}

}  // namespace

TFrmSelDir::TFrmSelDir(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("FrmSelDir");
  setWindowTitle("Where is your site on this system?");
  setModal(true);

  // Paths are shown and kept as they are on disk: the file system tells
  // letter case apart, so the boxes never change it.
  path_ = new QLineEdit(this);
  path_->setObjectName("Path");
  drives_ = new QComboBox(this);
  drives_->setObjectName("Drives");
  dirs_ = new QListWidget(this);
  dirs_->setObjectName("Dirs");
  dirs_->setUniformItemSizes(true);
  ok_btn_ = new QPushButton("OK", this);
  ok_btn_->setObjectName("OKBtn");
  ok_btn_->setDefault(true);
  cancel_btn_ = new QPushButton("Cancel", this);
  cancel_btn_->setObjectName("CancelBtn");
  lfn_ = new QCheckBox("LFN", this);
  lfn_->setObjectName("LFN");
  lfn_->hide();
  short_path_ = new QLineEdit(this);
  short_path_->setObjectName("ShortPath");
  short_path_->hide();

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_btn_);
  buttons->addWidget(cancel_btn_);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(path_);
  layout->addWidget(drives_);
  layout->addWidget(dirs_, 1);
  layout->addLayout(buttons);
  // Wide enough for the caption beside the title bar's icon and buttons
  // (title bars often use a bold font).
  const int em = fontMetrics().averageCharWidth();
  QFont title_font = QApplication::font();
  title_font.setBold(true);
  const int caption = QFontMetrics(title_font).horizontalAdvance(windowTitle()) + 12 * em + 80;
  setMinimumSize(std::max(em * 48, caption), fontMetrics().height() * 22);

  connect(ok_btn_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_btn_, &QPushButton::clicked, this, &QDialog::reject);
  // activated fires for the user's choices only. The setCurrentIndex in ShowPlaceOf therefore does
  // not come back through DrivesChange and move the list up to the start place.
  connect(drives_, &QComboBox::activated, this, &TFrmSelDir::DrivesChange);
  // A double-click, or Enter (eventFilter), enters a folder; a single click
  // or the arrow keys only highlight it, and the boxes show it.
  connect(dirs_, &QListWidget::itemActivated, this, &TFrmSelDir::DirsActivated);
  connect(dirs_, &QListWidget::currentItemChanged, this, &TFrmSelDir::DirsHighlighted);
  dirs_->installEventFilter(this);

  // Must come before the first SetDirectory, because ShowPlaceOf searches places_.
  FillDrives();
  std::error_code ec;
  const auto start = std::filesystem::current_path(ec);
  // The root is the fallback when the working directory is unknown or cannot be entered.
  if (ec || !SetDirectory(start)) SetDirectory("/");
}

// places_ and the entries of drives_ share their indexes, which DrivesChange and ShowPlaceOf rely
// on, so both are refilled together.
void TFrmSelDir::FillDrives() {
  places_ = StartPlaces(QDir::homePath().toStdString(), VolumeMountPoints(ReadProcMounts()));
  drives_->clear();
  const QIcon folder = style()->standardIcon(QStyle::SP_DriveHDIcon);
  for (const auto &place : places_) drives_->addItem(folder, QString::fromStdString(place.string()));
}

bool TFrmSelDir::SetDirectory(const std::filesystem::path &dir) {
  // The checks come before any member changes, so a refused directory leaves the list and the
  // boxes as they were.
  if (!CanEnter(dir)) return false;
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(dir, ec);
  if (ec) return false;
  current_ = full.lexically_normal();
  // A trailing slash leaves an empty file name: "/srv/site/" becomes "/srv/site", while "/" is the
  // root and stays.
  if (current_.has_filename() == false && current_ != current_.root_path()) current_ = current_.parent_path();
  FillDirs();
  ShowPlaceOf(current_);
  // Comes last because FillDirs moves the highlight, and DirsHighlighted then writes the
  // highlighted entry into the path boxes.
  DirsChange();
  return true;
}

void TFrmSelDir::ShowPlaceOf(const std::filesystem::path &dir) {
  // The place that holds dir most closely.
  int best = -1;
  std::size_t best_length = 0;
  const std::string d = dir.string();
  for (std::size_t i = 0; i < places_.size(); ++i) {
    const std::string p = places_[i].string();
    // The match must end at a folder boundary: "/home" holds "/home/ann", where d[5] is a slash,
    // but not "/homework", where it is 'w'. A place ending in a slash, such as "/", needs no such
    // test. d[p.size()] is in range because d is longer than p once equality is ruled out.
    const bool holds = d == p || (d.compare(0, p.size(), p) == 0 && (p.back() == '/' || d[p.size()] == '/'));
    if (holds && p.size() >= best_length) {
      best = static_cast<int>(i);
      best_length = p.size();
    }
  }
  // When no place holds dir, the box keeps its selection.
  if (best >= 0) drives_->setCurrentIndex(best);
}

void TFrmSelDir::FillDirs() {
  dirs_->clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  for (const DirListEntry &entry : DirListEntries(current_)) {
    const QString indent(entry.depth * 2, QChar(' '));
    // An entry with a shorter path than current_ is taken as a folder on the way to it: for
    // "/srv/www", both "/" and "/srv" get the open icon.
    const bool on_path = entry.current || entry.path.string().size() < current_.string().size();
    auto *item = new QListWidgetItem(on_path ? open : closed, indent + QString::fromStdString(entry.text));
    // The visible text is indented, so the real path is kept beside it for the two slots below.
    item->setData(Qt::UserRole, QString::fromStdString(entry.path.string()));
    dirs_->addItem(item);
    if (entry.current) dirs_->setCurrentItem(item);
  }
}

void TFrmSelDir::DirsActivated(QListWidgetItem *item) {
  if (item == nullptr) return;
  // The path is copied out of the item first, since SetDirectory clears the list and deletes the
  // item.
  SetDirectory(item->data(Qt::UserRole).toString().toStdString());
}

void TFrmSelDir::DirsHighlighted(QListWidgetItem *item) {
  // Clearing the list reports a null current item.
  if (item == nullptr) return;
  ShowDirectory(item->data(Qt::UserRole).toString().toStdString());
}

bool TFrmSelDir::eventFilter(QObject *watched, QEvent *event) {
  if (watched == dirs_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Enter goes into the folder; it does not reach OK.
      DirsActivated(dirs_->currentItem());
      // Consuming the key also keeps the list from emitting itemActivated for it, which would
      // enter the folder a second time.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFrmSelDir::accept() {
  // What the path box shows, typed or highlighted, is what the profile
  // gets, in both of its forms.
  const std::string typed = path_->text().toStdString();
  const std::filesystem::path dir = TypedDirectory(typed, current_, QDir::homePath().toStdString());
  // A refusal leaves the path box untouched, so the user can correct the typed text; success
  // rewrites it from current_.
  if (!SetDirectory(dir)) {
    ShowInformationBox(this, "The directory " + typed + " does not exist or cannot be entered");
    return;
  }
  QDialog::accept();
}

void TFrmSelDir::DrivesChange(int index) {
  if (index < 0 || index >= static_cast<int>(places_.size())) return;
  SetDirectory(places_[static_cast<std::size_t>(index)]);
}

void TFrmSelDir::DirsChange() { ShowDirectory(current_); }

// short_path_ gets the path as given, while path_ gets its long form when lfn_ is checked.
void TFrmSelDir::ShowDirectory(const std::filesystem::path &dir) {
  const std::string d = dir.string();
  std::string shown = lfn_->isChecked() ? LongPath(d) : d;
  if (shown.empty()) shown = d;  // no long form was built
  path_->setText(QString::fromStdString(shown));
  short_path_->setText(QString::fromStdString(d));
}

// Text placed in the path box before showing is overwritten from current_, so a starting folder
// has to be set through SetDirectory.
void TFrmSelDir::showEvent(QShowEvent *event) {
  // The long-name switch is set before the chooser is shown. Later
  // activations (after a box) keep what the user typed.
  DirsChange();
  ok_btn_->setFocus();
  QDialog::showEvent(event);
}

}  // namespace tarnwell
