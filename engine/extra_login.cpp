/*
 * Opens, names the user and sends the password in turn, returning early when the connection fails.
 */
#include "engine/extra_login.h"

#include "engine/run.h"
#include "ftplib/ftp_binding.h"

namespace tarnwell {

int LogInExtraConnection(const Run &run) {
  const ProfileRecord &settings = run.data.RunSettings;
  auto &ftp = ftplib::Ftp();
  int code = ftp.FtpOpenConnection(settings.Host.c_str());
  if (code != 0) return code;
  code = ftp.FtpSendUserName(settings.User.c_str());
  // Login wiped settings.Pass, so the kept copy serves until Disconnect wipes it.
  if (code == 0 || code == 1) code = ftp.FtpSendPasswd(run.UploadLoginPass.c_str());
  if (code == FTP4W_NEED_PASSWORD || code == FTP4W_NEED_ACCOUNT) return FTP4W_ERR_LOGIN_REFUSED;
  return code;
}

}  // namespace tarnwell
