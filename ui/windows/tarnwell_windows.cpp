#include "ui/windows/tarnwell_windows.h"

namespace tarnwell {

TarnwellWindows::TarnwellWindows(const std::filesystem::path &program_dir, std::optional<std::string> profile_arg)
    : store_(program_dir / "Trnwl.ini") {
  frm_options_ = std::make_unique<TFrmOptions>(store_, program_dir, std::move(profile_arg));
  frm_new_profile_ = std::make_unique<TFrmNewProfile>(store_);
  frm_progress_ = std::make_unique<TFrmProgress>();
  frm_rename_profile_ = std::make_unique<TFrmRenameProfile>(store_);
  frm_sel_dir_ = std::make_unique<TFrmSelDir>();
  frm_options_->Attach(frm_new_profile_.get(), frm_progress_.get(), frm_rename_profile_.get(), frm_sel_dir_.get());
}

}  // namespace tarnwell
