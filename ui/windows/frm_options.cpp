/*
 * Runs the main window: it shows one stored profile at a time for editing and starts runs with it.
 * LstProfilesChange fills the controls from the store through current_profile_, and SaveProfile
 * carries edits the other way, with loading_ keeping the first from setting off the second. The
 * table reaches the disk before a run, on Close and when a certificate is pinned. StartRun swaps
 * this window for the progress window, and the exit timer watches both: both visible starts a run,
 * both hidden ends the program. Attach has to come before the window is first shown.
 */
#include "ui/windows/frm_options.h"

#include <QSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <vector>

#include "engine/run_errors.h"
#include "ui/store/profile_fields.h"
#include "ui/store/profile_match.h"
#include "ui/store/profile_store.h"
#include "ui/store/run_start.h"
#include "ui/store/text_width.h"
#include "ui/windows/boxes.h"
#include "ui/windows/program_icon.h"
#include "ui/windows/frm_profile_name.h"
#include "ui/windows/frm_plan.h"
#include "ui/windows/frm_progress.h"
#include "ui/windows/frm_sel_dir.h"
#include "ui/windows/window_logic.h"

namespace tarnwell {

namespace {

// The exit timer: starts a run once both windows are up, ends the program
// once both are hidden.
constexpr int kExitTimerMilliseconds = 250;

QString Q(const std::string &text) { return QString::fromStdString(text); }

// The box has no validator, so it accepts any text; SaveProfile converts it and copes with a
// conversion that throws. The width fits a sign and six digits, one digit more than a 16-bit
// number needs.
QLineEdit *NumberBox(QWidget *parent, const char *name, const char *initial) {
  auto *box = new QLineEdit(initial, parent);
  box->setObjectName(name);
  box->setFixedWidth(box->fontMetrics().horizontalAdvance("-000000") + 12);
  return box;
}

// The letter after "&" in the caption becomes an access key that moves the focus to the buddy.
QLabel *Buddy(const char *caption, QWidget *buddy, QWidget *parent) {
  auto *label = new QLabel(caption, parent);
  label->setBuddy(buddy);
  return label;
}

QPushButton *Button(QWidget *parent, const char *name, const char *caption, const char *hint) {
  auto *button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setToolTip(hint);
  return button;
}

// Stores the new box in the caller's member through the reference and also returns it, so that the
// call can stand inside addWidget.
QCheckBox *CheckBox(QWidget *parent, QCheckBox *&box, const char *name, const char *caption, bool checked,
                    const char *hint) {
  box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  box->setChecked(checked);
  if (hint != nullptr) box->setToolTip(hint);
  return box;
}

// "before [box] after", left-aligned, the three sharing one tooltip. The
// box is made by the caller, before the label that goes in front of it.
QHBoxLayout *LabelledRow(QWidget *parent, QLabel *before, QWidget *box, const char *after, const char *hint,
                         int indent = 0) {
  auto *after_label = new QLabel(after, parent);
  auto *row = new QHBoxLayout;
  if (indent > 0) row->addSpacing(indent);
  row->addWidget(before);
  row->addWidget(box);
  row->addWidget(after_label);
  row->addStretch(1);
  if (hint != nullptr)
    for (QWidget *widget : {static_cast<QWidget *>(before), box, static_cast<QWidget *>(after_label)})
      widget->setToolTip(hint);
  return row;
}

// The list keeps itself sorted: names compared without regard to case,
// ties in byte order.
bool ListLess(const std::string &a, const std::string &b) {
  // "Site" and "site" compare as equal here, so the byte order decides and puts "Site" first.
  // Without that second step, the order of such names would depend on their slots in the table.
  const int c = QString::compare(Q(a), Q(b), Qt::CaseInsensitive);
  return c != 0 ? c < 0 : a < b;
}

}  // namespace

// The timer is only set up here. TmrOpenTimer starts it, once the profiles are read and the list
// is filled.
TFrmOptions::TFrmOptions(ProfileStore &store, std::filesystem::path program_dir, std::optional<std::string> profile_arg,
                         QWidget *parent)
    : QWidget(parent), store_(store), program_dir_(std::move(program_dir)), profile_arg_(std::move(profile_arg)) {
  setObjectName("FrmOptions");
  setWindowTitle(kProgramTitle);
  setWindowIcon(ProgramIcon());
  BuildControls();
  tmr_exit_.setObjectName("TmrExit");
  tmr_exit_.setInterval(kExitTimerMilliseconds);
  connect(&tmr_exit_, &QTimer::timeout, this, &TFrmOptions::TmrExitTimer);
}

TFrmOptions::~TFrmOptions() = default;

// Each pointer may be null. New, Rename and Browse then do nothing, and without a progress window
// no run starts and the exit timer takes no action.
void TFrmOptions::Attach(TFrmProfileName *new_profile, TFrmProgress *progress, TFrmProfileName *rename_profile,
                         TFrmSelDir *sel_dir) {
  new_profile_ = new_profile;
  progress_ = progress;
  rename_profile_ = rename_profile;
  sel_dir_ = sel_dir;
}

void TFrmOptions::BuildControls() {
  // Left column: the profile, then the connection; right column: the
  // transfer settings; the buttons below both. Controls are made in tab
  // order.
  auto *left = new QVBoxLayout;
  left->addWidget(BuildProfileGroup());
  left->addWidget(BuildLoginGroup(), 1);
  QGroupBox *transfer = BuildTransferGroup();
  QHBoxLayout *buttons = BuildButtonRow();

  auto *columns = new QHBoxLayout;
  columns->addLayout(left, 1);
  columns->addWidget(transfer, 1);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(columns, 1);
  layout->addLayout(buttons);
  // The window cannot be made smaller than its controls need.
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  // Connected last, because SaveProfile reads controls from all the groups: a signal sent while
  // they are still being built would reach members that are not set yet. It also means that the
  // initial values cause no save.
  ConnectEvents();
}

QGroupBox *TFrmOptions::BuildProfileGroup() {
  auto *group = new QGroupBox("&Profile:", this);
  lst_profiles_ = new QComboBox(group);
  lst_profiles_->setObjectName("LstProfiles");
  lst_profiles_->setEditable(false);
  lst_profiles_->setToolTip("Select a profile to use or edit");
  lst_profiles_->setMinimumContentsLength(static_cast<int>(kNameWidth));
  // The width follows the minimum of kNameWidth characters, not the names held, so the window does
  // not change size with the list.
  lst_profiles_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  com_p_new_ = Button(group, "ComPNew", "&New", "Create a new profile");
  com_p_name_ = Button(group, "ComPName", "&Rename", "Rename this profile");
  com_p_del_ = Button(group, "ComPDel", "&Delete", "Delete this profile");
  auto *layout = new QVBoxLayout(group);
  layout->addWidget(lst_profiles_);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(com_p_new_);
  buttons->addWidget(com_p_name_);
  buttons->addWidget(com_p_del_);
  layout->addLayout(buttons);
  return group;
}

QGroupBox *TFrmOptions::BuildLoginGroup() {
  auto *group = new QGroupBox("Connection && Login:", this);
  auto *layout = new QVBoxLayout(group);
  auto add_edit = [&](QLineEdit *&edit, const char *name, const char *caption, std::size_t width, const char *hint) {
    edit = new QLineEdit(group);
    edit->setObjectName(name);
    edit->setToolTip(hint);
    // This limit counts UTF-16 units while the stored widths count bytes, so it does not replace
    // the cut in SaveProfile. For example, 80 letters "é" fit the host box but take 160 bytes in
    // UTF-8.
    edit->setMaxLength(static_cast<int>(width));
    layout->addWidget(Buddy(caption, edit, group));
    layout->addWidget(edit);
  };
  add_edit(txt_host_, "TxtHost", "&Host address:", kHostWidth,
           "Enter the name of the FTP server here you want to upload to here");
  add_edit(txt_user_, "TxtUser", "&User name:", kHostWidth, "Enter your username on the selected host here");
  add_edit(txt_pass_, "TxtPass", "P&assword:", kHostWidth, "Enter your password here");
  txt_pass_->setEchoMode(QLineEdit::Password);
  lst_security_ = new QComboBox(group);
  lst_security_->setObjectName("LstSecurity");
  // Each entry carries its SecurityMode as data. Loading and saving go by that value and not by
  // the position, so entries can be reordered freely.
  lst_security_->addItem("FTP over TLS (explicit)", static_cast<int>(SecurityMode::Tls));
  lst_security_->addItem("FTP over TLS (implicit)", static_cast<int>(SecurityMode::Implicit));
  lst_security_->addItem("Plain FTP - password sent in clear", static_cast<int>(SecurityMode::None));
  lst_security_->setToolTip(
      "How the connection is protected: FTP over TLS encrypts the password and every file (explicit on the "
      "usual port 21, implicit usually on port 990); choose plain FTP only for a server that offers no TLS");
  layout->addWidget(Buddy("Securit&y:", lst_security_, group));
  layout->addWidget(lst_security_);
  add_edit(txt_remote_root_, "TxtRemoteRoot", "Home directoy on host:", kDirWidth,
           "Enter where the site is stored on the remote computer (if the default isn't correct)");
  layout->addStretch(1);
  return group;
}

QGroupBox *TFrmOptions::BuildTransferGroup() {
  auto *group = new QGroupBox("Transfer Settings:", this);
  auto *layout = new QVBoxLayout(group);
  AddLocalDirectory(group, layout);
  AddExclusion(group, layout);
  AddCopyChoice(group, layout);
  AddPauses(group, layout);
  AddConnections(group, layout);
  AddDeletion(group, layout);
  AddUploadOptions(group, layout);
  AddClock(group, layout);
  layout->addWidget(CheckBox(group, chk_logs_, "ChkLogs", "Maintain complete logs", false, nullptr));
  layout->addStretch(1);
  return group;
}

void TFrmOptions::AddLocalDirectory(QGroupBox *group, QVBoxLayout *layout) {
  txt_local_root_ = new QLineEdit(group);
  txt_local_root_->setObjectName("TxtLocalRoot");
  // Shown in the normal text colour (a disabled box is too faint to read);
  // only Browse changes it.
  txt_local_root_->setReadOnly(true);
  txt_local_root_->setToolTip("Enter where the site is stored on this computer");
  auto *label = Buddy("&Local directory to copy from:", txt_local_root_, group);
  label->setToolTip("Click 'browse' to select where the site is stored on this computer");
  button1_ = Button(group, "Button1", "Browse", "Select where the site is stored on this computer");
  // The box is only shown, so its access key takes the user to Browse.
  label->setBuddy(button1_);
  layout->addWidget(label);
  auto *row = new QHBoxLayout;
  row->addWidget(txt_local_root_, 1);
  row->addWidget(button1_);
  layout->addLayout(row);
}

// What the run leaves out of the site, on both sides.
void TFrmOptions::AddExclusion(QGroupBox *group, QVBoxLayout *layout) {
  txt_exclude_ = new QLineEdit(Q(kDefaultExclude), group);
  txt_exclude_->setObjectName("TxtExclude");
  txt_exclude_->setMaxLength(static_cast<int>(kExcludeWidth));
  const char *hint =
      "Files and directories that are neither uploaded nor deleted on the server: patterns separated by \";\", "
      "* and ? as wildcards, a trailing / for directories (for example .git/;drafts/;*.psd)";
  txt_exclude_->setToolTip(hint);
  auto *label = Buddy("E&xclude:", txt_exclude_, group);
  label->setToolTip(hint);
  auto *row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(txt_exclude_, 1);
  layout->addLayout(row);
}

void TFrmOptions::AddCopyChoice(QGroupBox *group, QVBoxLayout *layout) {
  layout->addWidget(CheckBox(group, chk_sub_dirs_, "ChkSubDirs", "Transfer &sub-directories", true,
                             "Select to update subdirectories also"));
  // The two radio buttons share a parent, which makes them exclude each other; SaveProfile
  // therefore reads only chk_copy_all_.
  chk_copy_changes_ = new QRadioButton("&Copy only new and updated files", group);
  chk_copy_changes_->setObjectName("ChkCopyChanges");
  chk_copy_changes_->setChecked(true);
  chk_copy_changes_->setToolTip("Select to only copy files that are different");
  chk_copy_all_ = new QRadioButton("C&opy all files", group);
  chk_copy_all_->setObjectName("ChkCopyAll");
  chk_copy_all_->setToolTip("Select top upload all the files, different or not");
  layout->addWidget(chk_copy_changes_);
  layout->addWidget(chk_copy_all_);
}

void TFrmOptions::AddPauses(QGroupBox *group, QVBoxLayout *layout) {
  txt_p_for_ = NumberBox(group, "TxtPFor", "10");
  txt_p_files_ = NumberBox(group, "TxtPFiles", "20");
  layout->addLayout(LabelledRow(group, new QLabel("Pause for", group), txt_p_for_, "seconds", nullptr));
  layout->addLayout(LabelledRow(group, new QLabel("every", group), txt_p_files_, "files", nullptr));
}

// How many files go at once, each over a connection of its own.
void TFrmOptions::AddConnections(QGroupBox *group, QVBoxLayout *layout) {
  spn_connections_ = new QSpinBox(group);
  spn_connections_->setObjectName("SpnConnections");
  spn_connections_->setRange(kMinConnections, kMaxConnections);
  spn_connections_->setValue(1);
  const char *hint =
      "How many files are uploaded at once, each over a connection of its own (1 to 8). More connections "
      "publish many small files faster; a server that allows fewer is used with as many as it accepts";
  layout->addLayout(
      LabelledRow(group, Buddy("Upload over", spn_connections_, group), spn_connections_, "connections at once", hint));
}

void TFrmOptions::AddDeletion(QGroupBox *group, QVBoxLayout *layout) {
  layout->addWidget(CheckBox(group, chk_delete_, "ChkDelete", "D&elete old files && directories", false,
                             "Select to delete files that no longer exist in the copy on this machine"));
  // The returned box is not added to the layout here, because it goes into the indented row below.
  CheckBox(group, chk_del_from_root_, "ChkDelFromRoot", "&including files in 'root' directory", true,
           "Select to allow files to be delete from the root of your site");
  // Matches chk_delete_, which starts unchecked; from then on ChkDeleteClick keeps the two in
  // step.
  chk_del_from_root_->setEnabled(false);
  const int indent = fontMetrics().averageCharWidth() * 3;
  auto *indented = new QHBoxLayout;
  indented->addSpacing(indent);
  indented->addWidget(chk_del_from_root_, 1);
  layout->addLayout(indented);
  const char *hint =
      "The largest share of the files on the server, in percent, that one run may delete without asking "
      "(more than 3 files); 100: no limit, 0: no deletion at all";
  txt_max_delete_ = NumberBox(group, "TxtMaxDelete", "50");
  layout->addLayout(LabelledRow(group, Buddy("&Max. delete", txt_max_delete_, group), txt_max_delete_,
                                "% of the files on the server per run", hint, indent));
}

void TFrmOptions::AddUploadOptions(QGroupBox *group, QVBoxLayout *layout) {
  layout->addWidget(CheckBox(group, chk_safe_upload_, "ChkSafeUpload", "Upload under a &temporary name, then rename",
                             true,
                             "Each file is sent under a hidden name and renamed once complete, so that visitors "
                             "never get a half-written page"));
  layout->addWidget(CheckBox(group, chk_long_, "ChkLong", "Use Win95 long filenames", true,
                             "Deselect if you don't want long filnames to be kept"));
  layout->addWidget(CheckBox(group, chk_rename_, "ChkRename", "Rename .&htm files to .html", false,
                             "Select to add the 'l' to file names as they are transfered"));
  layout->addWidget(CheckBox(group, chk_upper_, "ChkUpper", "Remote filenames in &upper case", false,
                             "Select if your filenames are in upper-case on the FTP server"));
  // Matches chk_long_, which starts checked: upper case can be chosen only while long names are
  // off. ChkLongClick keeps this up.
  chk_upper_->setEnabled(false);
}

void TFrmOptions::AddClock(QGroupBox *group, QVBoxLayout *layout) {
  txt_time_dif_ = NumberBox(group, "TxtTimeDif", "0");
  layout->addLayout(LabelledRow(group, new QLabel("The host computer's clock is", group), txt_time_dif_,
                                "minutes ahead of this one",
                                "Set if your computer's clock is set to a different time-zone to the FTP server's"));
}

QHBoxLayout *TFrmOptions::BuildButtonRow() {
  com_go_ =
      Button(this, "ComGo", "&Go with this profile", "Run the current profile (remember to connect to the 'net first)");
  // In a plain QWidget this gives only the look of a default button; keyPressEvent does the work
  // of Enter.
  com_go_->setDefault(true);
  com_preview_ = Button(this, "ComPreview", "Pre&view", "Show what Go would do, changing nothing on the server");
  com_close_ = Button(this, "ComClose", "&Close Tarnwell", "Exit Tarnwell");
  auto *row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(com_go_);
  row->addWidget(com_preview_);
  row->addWidget(com_close_);
  return row;
}

void TFrmOptions::ConnectEvents() {
  // Go is the button Enter presses unless another button has the focus
  // (keyPressEvent); its look follows.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
    // When the focus leaves for another window or for none, the look stays as it was.
    if (now == nullptr || now->window() != this) return;
    auto *button = qobject_cast<QPushButton *>(now);
    com_go_->setDefault(button == nullptr || button == com_go_);
  });

  // The activated signal comes only from a choice by the user. Code that changes the selection has
  // to call LstProfilesChange itself when the controls should follow.
  connect(lst_profiles_, &QComboBox::activated, this, [this] { LstProfilesChange(); });
  connect(com_p_new_, &QPushButton::clicked, this, &TFrmOptions::ComPNewClick);
  connect(com_p_name_, &QPushButton::clicked, this, &TFrmOptions::ComPNameClick);
  connect(com_p_del_, &QPushButton::clicked, this, &TFrmOptions::ComPDelClick);
  connect(button1_, &QPushButton::clicked, this, &TFrmOptions::Button1Click);
  connect(com_go_, &QPushButton::clicked, this, &TFrmOptions::ComGoClick);
  connect(com_preview_, &QPushButton::clicked, this, &TFrmOptions::ComPreviewClick);
  connect(com_close_, &QPushButton::clicked, this, &TFrmOptions::ComCloseClick);
  // Every edit is kept at once.
  for (QLineEdit *edit : {txt_host_, txt_user_, txt_pass_, txt_remote_root_, txt_exclude_, txt_p_for_, txt_p_files_,
                          txt_time_dif_, txt_max_delete_})
    connect(edit, &QLineEdit::textChanged, this, [this] { SaveProfile(); });
  // The boxes for deletion and long names are not in this list, because their own handlers below
  // also save.
  for (QAbstractButton *box :
       std::initializer_list<QAbstractButton *>{chk_sub_dirs_, chk_copy_changes_, chk_copy_all_, chk_del_from_root_,
                                                chk_rename_, chk_upper_, chk_logs_, chk_safe_upload_})
    connect(box, &QAbstractButton::toggled, this, [this] { SaveProfile(); });
  // Unlike activated, this signal and those of the other editing controls also come when code sets
  // a value, which is why LstProfilesChange needs loading_.
  connect(lst_security_, &QComboBox::currentIndexChanged, this, [this] { SaveProfile(); });
  connect(spn_connections_, &QSpinBox::valueChanged, this, [this] { SaveProfile(); });
  connect(chk_delete_, &QCheckBox::toggled, this, &TFrmOptions::ChkDeleteClick);
  connect(chk_long_, &QCheckBox::toggled, this, &TFrmOptions::ChkLongClick);
}

std::string TFrmOptions::ListText() const { return lst_profiles_->currentText().toStdString(); }

void TFrmOptions::SelectListItem(const std::string &name) {
  // Names that differ only in case are different entries here. A name that is not in the list
  // gives index -1, which clears the selection and makes ListText empty.
  const int index = lst_profiles_->findText(Q(name), Qt::MatchExactly | Qt::MatchCaseSensitive);
  lst_profiles_->setCurrentIndex(index);
}

// Runs one action and turns a std::exception into an error box and the result false. Callers use
// that result to stop before steps that rely on the action; whatever the action changed before it
// threw stays changed.
template <typename Action>
bool TFrmOptions::Guarded(Action action) {
  try {
    action();
    return true;
  } catch (const std::exception &error) {
    // UnhandledError and whatever else the store raises: the operation in
    // progress ends with the error box, the program goes on.
    ShowErrorBox(this, error.what());
    return false;
  }
}

// Copies the controls into current_profile_ and from there into the store's table, not to the
// file. It runs at each edit, so the table is up to date before the user picks another profile.
// False means that a number was refused or the store threw; StartRun and ComCloseClick stop on it.
bool TFrmOptions::SaveProfile() {
  // While LstProfilesChange fills the controls they hold a mix of two profiles; saving then would
  // store that mix under the newly chosen name. Nothing has failed, so the answer is true.
  if (loading_) return true;
  // Starting from the current record keeps what has no editable control of its own: LocalRoot,
  // LongRoot and Certificate.
  ProfileRecord edited = current_profile_;
  edited.Name = ListText();
  edited.Host = txt_host_->text().toStdString();
  edited.User = txt_user_->text().toStdString();
  edited.Pass = txt_pass_->text().toStdString();
  edited.RemoteRoot = txt_remote_root_->text().toStdString();
  edited.Security = static_cast<SecurityMode>(lst_security_->currentData().toInt());
  edited.Exclude = txt_exclude_->text().toStdString();
  edited.SubDirs = chk_sub_dirs_->isChecked();
  edited.AllFiles = chk_copy_all_->isChecked();
  edited.Delete = chk_delete_->isChecked();
  edited.DelFromRoot = chk_del_from_root_->isChecked();
  edited.Rename = chk_rename_->isChecked();
  edited.Upper = chk_upper_->isChecked();
  edited.UseLongFN = chk_long_->isChecked();
  edited.AllLogs = chk_logs_->isChecked();
  edited.SafeUpload = chk_safe_upload_->isChecked();
  edited.Connections = static_cast<int16_t>(spn_connections_->value());
  // The texts and switches are taken over before the numbers are converted. When a number box
  // throws, they stay in current_profile_, but PutProfile is not reached and the table keeps its
  // former record.
  current_profile_ = CutToWidths(edited);
  return Guarded([&] {
    current_profile_.TimeDif = NumberBoxValue(txt_time_dif_->text().toStdString());
    current_profile_.PauseFor = NumberBoxValue(txt_p_for_->text().toStdString());
    current_profile_.PauseAfter = NumberBoxValue(txt_p_files_->text().toStdString());
    current_profile_.MaxDelete = PercentBoxValue(txt_max_delete_->text().toStdString());
    // With no profile held there is nothing to store into; the edits stay
    // in CurrentProfile, from which New makes the next profile.
    if (lst_profiles_->count() > 0) store_.PutProfile(current_profile_);
  });
}

// Loads the selected profile into the controls. It must not save first: the list already shows the
// new name while the controls still hold the old profile, so a save here would overwrite the new
// one with the old one's settings.
void TFrmOptions::LstProfilesChange() {
  if (lst_profiles_->count() == 0) return;
  loading_ = true;
  const bool loaded = Guarded([&] { current_profile_ = store_.GetProfile(ListText()); });
  if (loaded) {
    // A reference is enough, because SaveProfile returns early during loading and leaves
    // current_profile_ alone while the controls change.
    const ProfileRecord &p = current_profile_;
    txt_host_->setText(Q(p.Host));
    txt_user_->setText(Q(p.User));
    txt_pass_->setText(Q(p.Pass));
    txt_remote_root_->setText(Q(p.RemoteRoot));
    lst_security_->setCurrentIndex(lst_security_->findData(static_cast<int>(p.Security)));
    txt_exclude_->setText(Q(p.Exclude));
    spn_connections_->setValue(p.Connections);
    txt_local_root_->setText(Q(p.UseLongFN ? p.LongRoot : p.LocalRoot));
    chk_sub_dirs_->setChecked(p.SubDirs);
    // The button to be switched on is the one addressed, since setChecked(false) has no effect on
    // the checked button of an exclusive group.
    if (p.AllFiles) {
      chk_copy_all_->setChecked(true);
    } else {
      chk_copy_changes_->setChecked(true);
    }
    // A change here still runs ChkDeleteClick, which updates the box for the root directory; only
    // its save is held back. The same goes for chk_long_ and the box for upper case.
    chk_delete_->setChecked(p.Delete);
    chk_del_from_root_->setChecked(p.DelFromRoot);
    chk_rename_->setChecked(p.Rename);
    txt_time_dif_->setText(QString::number(p.TimeDif));
    chk_upper_->setChecked(p.Upper);
    chk_long_->setChecked(p.UseLongFN);
    chk_logs_->setChecked(p.AllLogs);
    txt_p_for_->setText(QString::number(p.PauseFor));
    txt_p_files_->setText(QString::number(p.PauseAfter));
    txt_max_delete_->setText(QString::number(p.MaxDelete));
    chk_safe_upload_->setChecked(p.SafeUpload);
  }
  // Reached after a failed load too; otherwise no later edit would be saved.
  loading_ = false;
}

// Rebuilds the list from the table. The position in the list is not the slot in the table, so
// profiles are looked up by name.
void TFrmOptions::UpdateLstProfiles() {
  std::vector<std::string> names;
  for (int i = 0; i < store_.ProfileCount(); ++i) names.push_back(store_.GetProfileByIndex(i).Name);
  std::stable_sort(names.begin(), names.end(), ListLess);
  // Clearing loses the selection, and the first name added becomes the current one. Callers
  // therefore select the entry they want afterwards.
  lst_profiles_->clear();
  for (const auto &name : names) lst_profiles_->addItem(Q(name));
  // Without a profile only New and Close have something to act on.
  const bool any = lst_profiles_->count() > 0;
  for (QPushButton *button : {com_go_, com_preview_, com_p_name_, com_p_del_}) button->setEnabled(any);
}

void TFrmOptions::ComPNewClick() {
  if (new_profile_ == nullptr || new_profile_->exec() != QDialog::Accepted) return;
  // Brings current_profile_ up to the controls, as the new profile starts as a copy of what they
  // show. At the first start, with no profile held, this is how the initial values of the controls
  // get into the first profile.
  SaveProfile();
  ProfileRecord added = current_profile_;
  // Cut here as well as in AddProfile, so that the name SelectListItem looks for is exactly the
  // one stored.
  added.Name = CutToWidth(new_profile_->Name(), kNameWidth);
  // A new profile is secured, and trusts no certificate pinned for another.
  added.Security = SecurityMode::Tls;
  added.Certificate.clear();
  // AddProfile throws when all 16 slots are taken; the error box is shown, and the list and
  // current_profile_ stay as they were.
  if (!Guarded([&] { store_.AddProfile(added); })) return;
  current_profile_ = added;
  UpdateLstProfiles();
  SelectListItem(added.Name);
}

void TFrmOptions::ComPNameClick() {
  if (lst_profiles_->count() == 0) return;
  if (rename_profile_ == nullptr || rename_profile_->exec() != QDialog::Accepted) return;
  SaveProfile();
  // Read before UpdateLstProfiles clears the list, because DeleteProfile needs the old name
  // exactly.
  const std::string old_name = ListText();
  ProfileRecord renamed = current_profile_;
  renamed.Name = CutToWidth(rename_profile_->Name(), kNameWidth);
  // A rename is an addition followed by a deletion. In this order an addition that throws leaves
  // the old profile in place, whereas deleting first could lose it.
  if (!Guarded([&] {
        store_.AddProfile(renamed);
        store_.DeleteProfile(old_name);
      }))
    return;
  current_profile_ = renamed;
  UpdateLstProfiles();
  SelectListItem(renamed.Name);
}

void TFrmOptions::ComPDelClick() {
  if (lst_profiles_->count() == 0) return;
  if (!ConfirmYesNo(this, "Are you sure?")) return;
  // Remembered before the list is rebuilt, so that the entry above the deleted one is selected
  // next: deleting entry 3 selects 2, and deleting entry 0 selects the new entry 0. With no entry
  // left, LstProfilesChange returns at once.
  const int p = lst_profiles_->currentIndex();
  if (!Guarded([&] { store_.DeleteProfile(ListText()); })) return;
  UpdateLstProfiles();
  lst_profiles_->setCurrentIndex(std::max(p - 1, 0));
  LstProfilesChange();
}

void TFrmOptions::ChkDeleteClick() {
  chk_del_from_root_->setEnabled(chk_delete_->isChecked());
  SaveProfile();
}

void TFrmOptions::ChkLongClick() {
  chk_upper_->setEnabled(!chk_long_->isChecked());
  SaveProfile();
}

void TFrmOptions::Button1Click() {
  if (sel_dir_ == nullptr) return;
  if (!sel_dir_->SetDirectory(current_profile_.LocalRoot)) QCoreApplication::processEvents();
  sel_dir_->LFN()->setChecked(chk_long_->isChecked());
  if (sel_dir_->exec() != QDialog::Accepted) return;
  // Both spellings of the directory go straight into current_profile_, from which SaveProfile
  // starts its record; the later reload shows the one that matches the long names setting.
  current_profile_.LocalRoot = CutToWidth(sel_dir_->ShortPath()->text().toStdString(), kDirWidth);
  current_profile_.LongRoot = CutToWidth(sel_dir_->Path()->text().toStdString(), kDirWidth);
  SaveProfile();
  LstProfilesChange();
}

void TFrmOptions::showEvent(QShowEvent *event) {
  // Centred only on the first showing, so that the window returns to where the user left it after
  // a preview.
  if (!opened_) CentreOnScreen(this);
  QWidget::showEvent(event);
  if (opened_) return;
  // Set at once, because the window is shown again later and the start-up must run only once.
  opened_ = true;
  // The start-up may open a dialog: let the window appear first.
  QTimer::singleShot(0, this, &TFrmOptions::TmrOpenTimer);
}

// Finishes the start-up once the window is on screen: it reads the profiles, asks for a first one
// when there are none, fills the controls and, when the command line names a held profile, sets
// off an unattended run. When the name matches nothing, the window simply stays open with the
// first profile of the list.
void TFrmOptions::TmrOpenTimer() {
  if (!long_names_available_) {
    // This also calls SaveProfile through ChkLongClick. The list is still empty at this point, so
    // only current_profile_ changes and nothing is stored.
    chk_long_->setChecked(false);
    chk_long_->setEnabled(false);
  }
  // Needed even so: a check box that keeps its state sends no signal, and ChkLongClick would not
  // have run.
  chk_upper_->setEnabled(!chk_long_->isChecked());
  std::error_code ec;
  std::filesystem::current_path(program_dir_, ec);
  setWindowTitle(kProgramTitle);
  ReadProfiles();
  if (store_.ProfileCount() == 0) {
    ComPNewClick();
    // Still zero when the dialog was cancelled or the profile could not be added; the program then
    // ends instead of showing a window with nothing to edit.
    if (store_.ProfileCount() == 0) {
      EndProgram();
      return;
    }
  }
  UpdateLstProfiles();
  lst_profiles_->setCurrentIndex(0);
  // Setting the index does not load anything, as only a choice by the user sends activated.
  LstProfilesChange();
  tmr_exit_.start();
  auto_run_ = false;
  if (profile_arg_) {
    if (const auto match = FindCommandLineProfile(store_, *profile_arg_)) {
      SelectListItem(*match);
      LstProfilesChange();
      auto_run_ = true;
      // With both windows visible, the next timer tick presses Go. That is how the command line
      // starts a run.
      if (progress_ != nullptr) progress_->show();
      // The timer's first look comes at once: an unattended run has nothing
      // to wait for, and a quarter of a second is a lot beside a small
      // site's whole run.
      tmr_exit_.start(0);
    }
  }
}

void TFrmOptions::ReadProfiles() {
  try {
    store_.ReadIniFile();
    file_read_whole_ = true;
  } catch (const std::exception &error) {
    // The profiles after the fault are only in the file: writing the table
    // back would lose them. The file is left as it is while the program runs.
    file_read_whole_ = false;
    ShowErrorBox(this, PartReadMessage(error.what(), store_.IniPath().string(), store_.ProfileCount()));
  }
}

bool TFrmOptions::WriteProfiles() {
  // True although nothing was written, so that Go and Close still work after a partial read; the
  // edits then live only in memory.
  if (!file_read_whole_) return true;
  return Guarded([&] { store_.WriteIniFile(); });
}

void TFrmOptions::keyPressEvent(QKeyEvent *event) {
  // Only keys that the control with the focus left alone arrive here: an
  // open drop-down list takes Enter and Escape itself.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter on the numeric keypad carries the keypad modifier and still counts; with Shift, Ctrl
      // or Alt the key goes to the base class.
      if (event->modifiers() & ~Qt::KeypadModifier) break;
      // Enter presses the focused button, for example Browse, and Go from any other control. When
      // Go is disabled, the key is consumed without effect.
      if (auto *button = qobject_cast<QPushButton *>(focusWidget()); button != nullptr && button->isEnabled()) {
        button->click();
      } else if (com_go_->isEnabled()) {
        com_go_->click();
      }
      return;
    case Qt::Key_Escape:
      if (event->modifiers() != Qt::NoModifier) break;
      com_close_->click();
      return;
    default: break;
  }
  QWidget::keyPressEvent(event);
}

void TFrmOptions::ComGoClick() { StartRun(false, std::nullopt); }

// StartRun returns only after the preview has run, so the plan can be read from run_ here. Events
// handled meanwhile may have ended the program, hence the checks of ended_ after the run and again
// after the dialog.
void TFrmOptions::ComPreviewClick() {
  StartRun(true, std::nullopt);
  // The plan, when the preview made one; nothing has been changed yet.
  if (ended_ || run_ == nullptr || !run_->DryRun) return;
  if (!run_->PlannedActions) return;  // the progress window shows why
  // A copy, so that the dialog and the next StartRun, which destroys run_, do not depend on the
  // preview's run.
  const PlanListing plan = *run_->PlannedActions;
  // Made on first use and then kept for later previews; as a child of this window it is deleted
  // with it.
  if (plan_ == nullptr) plan_ = new TFrmPlan(this);
  plan_->ShowPlan(CurrentProfile().Name, plan);
  plan_->exec();
  if (ended_) return;
  // The real run receives the plan the user has just seen as its PreviewedPlan, while a plain Go
  // passes none.
  if (plan_->PublishChosen()) {
    StartRun(false, plan);
    return;
  }
  // Back to editing: the progress window goes first, so that the exit timer
  // never sees both windows up and presses Go.
  progress_->hide();
  progress_->ResetForRun();
  show();
}

// Saves the profile, takes the lock, enters the local directory, swaps the windows and then
// carries out the run before returning. Each step up to the swap can end the attempt with this
// window still in place. The finished run stays in run_ afterwards for ComPreviewClick to read.
void TFrmOptions::StartRun(bool preview, std::optional<PlanListing> expected) {
  if (progress_ == nullptr || lst_profiles_->count() == 0) return;
  // Taken first, so the start time is not moved by the saving and locking that follow.
  const auto run_start = std::chrono::system_clock::now();
  if (!SaveProfile() || !WriteProfiles()) return;
  ProfileRecord settings;
  // The run works from this copy of the stored record, not from current_profile_.
  if (!Guarded([&] { settings = store_.GetProfile(ListText()); })) return;
  const std::filesystem::path run_dir = RunDirectory(program_dir_, preview);
  // Another run in the same program directory would share its files: this
  // one does not start. The progress window goes first, so that the exit
  // timer does not try again while the box is open.
  ProgramDirLock lock;
  if (std::string busy; !lock.Take(run_dir, busy)) {
    progress_->hide();
    ShowInformationBox(this, busy);
    return;
  }
  // This changes the current directory of the whole process, and it is done only once the lock is
  // held.
  if (!EnterLocalRoot(settings.LocalRoot)) {
    ShowInformationBox(this, kLocalDirectoryFailure);
    return;
  }
  progress_->ResetForRun();
  progress_->show();
  hide();
  // Events are let in only after both windows have changed. A timer tick handled here then finds
  // one window visible and neither starts a second run nor ends the program.
  QCoreApplication::processEvents();

  // The preview's run ends before this one begins: one lock at a time.
  run_.reset();
  run_ = std::make_unique<Run>();
  run_->Lock = std::move(lock);
  run_->view = progress_;
  run_->ProgramDir = run_dir;
  run_->RunStartTime = run_start;
  run_->AutoRun = auto_run_;
  run_->AllowDeletes = allow_deletes_;
  run_->DryRun = preview;
  run_->PreviewedPlan = std::move(expected);
  run_->SupportAddress = TARNWELL_SUPPORT_ADDRESS;
  // A certificate the user trusts during the run is pinned in the profile.
  run_->StoreCertificatePin = [this](const std::string &profile, const std::string &fingerprint) {
    ProfileRecord pinned = store_.GetProfile(profile);
    pinned.Certificate = fingerprint;
    store_.PutProfile(pinned);
    store_.WriteIniFile();
    // The record behind the controls must take the pin too: SaveProfile starts from it and would
    // otherwise put the former certificate back at the next edit.
    if (current_profile_.Name == profile) current_profile_.Certificate = fingerprint;
  };
  // The run and the progress window now point at each other. The window does not own the run; run_
  // does.
  progress_->SetRun(run_.get());
  // The run reports its own errors; anything else that escapes it ends the
  // run where it is, with the error box, and the window stays for Cancel.
  try {
    RunProfile(*run_, settings);
  } catch (const std::exception &error) {
    ShowErrorBox(progress_, error.what());
  }
}

void TFrmOptions::ComCloseClick() {
  // When saving or writing fails, the window stays open after the error box, so the edits are not
  // lost by closing.
  if (!SaveProfile() || !WriteProfiles()) return;
  EndProgram();
}

// Decides by visibility alone. With exactly one window up it does nothing, which covers both
// editing and a run in progress; hiding the last one ends the program.
void TFrmOptions::TmrExitTimer() {
  if (progress_ == nullptr) return;
  // An unattended start leaves the interval at 0. It is put back before Go is pressed, because the
  // timer would otherwise fire without pause for as long as the run handles events.
  if (tmr_exit_.interval() != kExitTimerMilliseconds) tmr_exit_.setInterval(kExitTimerMilliseconds);
  const bool main_visible = isVisible();
  const bool progress_visible = progress_->isVisible();
  if (!main_visible && !progress_visible) {
    EndProgram();
    return;
  }
  if (main_visible && progress_visible) {
    // The whole run takes place inside this call, so ended_ and both windows have to be looked at
    // afresh afterwards.
    ComGoClick();
    // A clean unattended run hides the progress window at its end: the
    // program ends now instead of at the next tick.
    if (!ended_ && !isVisible() && !progress_->isVisible()) EndProgram();
  }
}

void TFrmOptions::closeEvent(QCloseEvent *event) {
  // The window's own close box ends the program without writing the file.
  QWidget::closeEvent(event);
  // EndProgram may already have run, and the end must not be requested twice.
  if (!ended_) EndProgram();
}

void TFrmOptions::EndProgram() {
  // Set before anything else, because callers may still be waiting further up, inside a run or a
  // dialog, and check it when they resume.
  ended_ = true;
  tmr_exit_.stop();
  hide();
  if (progress_ != nullptr) progress_->hide();
  if (end_program_) {
    end_program_();
  } else {
    // This only asks the event loop to stop; the call returns, and the code after EndProgram still
    // runs.
    QCoreApplication::exit(0);
  }
}

}  // namespace tarnwell
