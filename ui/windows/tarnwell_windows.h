// All of Tarnwell's windows, created once in their order and kept until the
// program ends; only their visibility changes.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ui/store/profile_store.h"
#include "ui/windows/frm_options.h"
#include "ui/windows/frm_profile_name.h"
#include "ui/windows/frm_progress.h"
#include "ui/windows/frm_sel_dir.h"

namespace tarnwell {

class TarnwellWindows {
 public:
  TarnwellWindows(const std::filesystem::path &program_dir, std::optional<std::string> profile_arg);

  ProfileStore &Store() { return store_; }
  TFrmOptions &FrmOptions() { return *frm_options_; }
  TFrmNewProfile &FrmNewProfile() { return *frm_new_profile_; }
  TFrmProgress &FrmProgress() { return *frm_progress_; }
  TFrmRenameProfile &FrmRenameProfile() { return *frm_rename_profile_; }
  TFrmSelDir &FrmSelDir() { return *frm_sel_dir_; }

 private:
  ProfileStore store_;
  // Destroyed in reverse: the main window, which refers to the others, last
  // created first.
  std::unique_ptr<TFrmOptions> frm_options_;
  std::unique_ptr<TFrmNewProfile> frm_new_profile_;
  std::unique_ptr<TFrmProgress> frm_progress_;
  std::unique_ptr<TFrmRenameProfile> frm_rename_profile_;
  std::unique_ptr<TFrmSelDir> frm_sel_dir_;
};

}  // namespace tarnwell
