// The main window: the profiles, their settings, Go and Close.
#pragma once

#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/planner.h"
#include "engine/run.h"
#include "engine/run_data.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;
class QCloseEvent;
class QKeyEvent;
class QShowEvent;

namespace tarnwell {

class ProfileStore;
class TFrmProfileName;
class TFrmPlan;
class TFrmProgress;
class TFrmSelDir;

class TFrmOptions : public QWidget {
  Q_OBJECT

 public:
  TFrmOptions(ProfileStore &store, std::filesystem::path program_dir, std::optional<std::string> profile_arg,
              QWidget *parent = nullptr);
  ~TFrmOptions() override;

  // The windows this one opens; created after it, in the program's order.
  void Attach(TFrmProfileName *new_profile, TFrmProgress *progress, TFrmProfileName *rename_profile,
              TFrmSelDir *sel_dir);

  // Handlers, by the names the rest of the program knows them by.
  bool SaveProfile();  // false when a number box stopped it
  void LstProfilesChange();
  void UpdateLstProfiles();
  void ComPNewClick();
  void ComPNameClick();
  void ComPDelClick();
  void ChkDeleteClick();
  void ChkLongClick();
  void Button1Click();
  void TmrOpenTimer();
  void ComGoClick();
  void ComPreviewClick();
  void ComCloseClick();
  void TmrExitTimer();

  const ProfileRecord &CurrentProfile() const { return current_profile_; }
  bool AutoRun() const { return auto_run_; }
  // --allow-deletes: the runs started here go past the delete guard.
  void SetAllowDeletes(bool allow) { allow_deletes_ = allow; }
  bool Ended() const { return ended_; }
  // What ending the program does besides closing the windows (tests).
  void SetEndProgram(std::function<void()> end) { end_program_ = std::move(end); }
  // Whether the system offers long file names (always here; kept so the
  // rule that withdraws the option stays in one place).
  void SetLongNamesAvailable(bool available) { long_names_available_ = available; }

  QTimer &TmrExit() { return tmr_exit_; }

 protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  // The controls, a group box at a time, in tab order.
  void BuildControls();
  QGroupBox *BuildProfileGroup();
  QGroupBox *BuildLoginGroup();
  QGroupBox *BuildTransferGroup();
  void AddLocalDirectory(QGroupBox *group, QVBoxLayout *layout);
  void AddExclusion(QGroupBox *group, QVBoxLayout *layout);
  void AddCopyChoice(QGroupBox *group, QVBoxLayout *layout);
  void AddPauses(QGroupBox *group, QVBoxLayout *layout);
  void AddConnections(QGroupBox *group, QVBoxLayout *layout);
  void AddDeletion(QGroupBox *group, QVBoxLayout *layout);
  void AddUploadOptions(QGroupBox *group, QVBoxLayout *layout);
  void AddClock(QGroupBox *group, QVBoxLayout *layout);
  QHBoxLayout *BuildButtonRow();
  void ConnectEvents();
  // Go and Preview: a preview decides and shows the plan, changing
  // nothing; `expected` is the plan a preview showed before this run.
  void StartRun(bool preview, std::optional<PlanListing> expected);
  void SelectListItem(const std::string &name);
  std::string ListText() const;
  void ReadProfiles();
  bool WriteProfiles();  // writes nothing over a file that was read only in part
  void EndProgram();
  template <typename Action>
  bool Guarded(Action action);

  ProfileStore &store_;
  std::filesystem::path program_dir_;
  std::optional<std::string> profile_arg_;
  ProfileRecord current_profile_;
  bool loading_ = false;
  bool opened_ = false;
  bool auto_run_ = false;
  bool allow_deletes_ = false;
  bool ended_ = false;
  bool file_read_whole_ = true;
  bool long_names_available_ = true;
  std::unique_ptr<Run> run_;
  std::function<void()> end_program_;

  TFrmProfileName *new_profile_ = nullptr;
  TFrmProgress *progress_ = nullptr;
  TFrmProfileName *rename_profile_ = nullptr;
  TFrmSelDir *sel_dir_ = nullptr;

  QComboBox *lst_profiles_ = nullptr;
  QPushButton *com_p_new_ = nullptr;
  QPushButton *com_p_name_ = nullptr;
  QPushButton *com_p_del_ = nullptr;
  QLineEdit *txt_host_ = nullptr;
  QLineEdit *txt_user_ = nullptr;
  QLineEdit *txt_pass_ = nullptr;
  QLineEdit *txt_remote_root_ = nullptr;
  QComboBox *lst_security_ = nullptr;
  QLineEdit *txt_exclude_ = nullptr;
  QSpinBox *spn_connections_ = nullptr;
  QLineEdit *txt_local_root_ = nullptr;
  QPushButton *button1_ = nullptr;
  QCheckBox *chk_sub_dirs_ = nullptr;
  QRadioButton *chk_copy_changes_ = nullptr;
  QRadioButton *chk_copy_all_ = nullptr;
  QLineEdit *txt_p_for_ = nullptr;
  QLineEdit *txt_p_files_ = nullptr;
  QCheckBox *chk_delete_ = nullptr;
  QCheckBox *chk_del_from_root_ = nullptr;
  QCheckBox *chk_long_ = nullptr;
  QCheckBox *chk_rename_ = nullptr;
  QCheckBox *chk_upper_ = nullptr;
  QLineEdit *txt_time_dif_ = nullptr;
  QCheckBox *chk_logs_ = nullptr;
  QPushButton *com_go_ = nullptr;
  QPushButton *com_preview_ = nullptr;
  QLineEdit *txt_max_delete_ = nullptr;
  QCheckBox *chk_safe_upload_ = nullptr;
  TFrmPlan *plan_ = nullptr;
  QPushButton *com_close_ = nullptr;
  QTimer tmr_exit_;
};

}  // namespace tarnwell
