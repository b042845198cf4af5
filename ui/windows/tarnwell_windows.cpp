#include "ui/windows/tarnwell_windows.h"

#include <system_error>

#include "ui/store/program_dir.h"

namespace tarnwell {

namespace {

// The windows change the current directory (to the program's, then to the
// site's), so the program's directory is held as a full path from the start.
std::filesystem::path Absolute(const std::filesystem::path &dir) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(dir, ec);
  return ec ? dir : full.lexically_normal();
}

}  // namespace

TarnwellWindows::TarnwellWindows(const std::filesystem::path &program_dir, std::optional<std::string> profile_arg)
    : store_(Absolute(program_dir) / kIniFileName) {
  frm_options_ = std::make_unique<TFrmOptions>(store_, Absolute(program_dir), std::move(profile_arg));
  frm_new_profile_ = std::make_unique<TFrmNewProfile>(store_);
  frm_progress_ = std::make_unique<TFrmProgress>();
  frm_rename_profile_ = std::make_unique<TFrmRenameProfile>(store_);
  frm_sel_dir_ = std::make_unique<TFrmSelDir>();
  frm_options_->Attach(frm_new_profile_.get(), frm_progress_.get(), frm_rename_profile_.get(), frm_sel_dir_.get());
}

}  // namespace tarnwell
