// File upload: sends every file that the planner marked, in binary mode,
// retrying a transfer whose data connection broke, pausing every so many
// files when the profile asks for it. With SafeUpload each file goes to a
// hidden temporary name first and is renamed over its target once complete,
// so that no reader of the site ever gets a partly written file.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "engine/action_phase.h"
#include "engine/remote_times.h"
#include "engine/run_errors.h"
#include "engine/temporary_upload.h"
#include "engine/text.h"
#include "ftplib/ftp_binding.h"

namespace tarnwell {
namespace {

// The library's code for a reply it did not expect; after a transfer it
// means that the data connection broke.
constexpr int kDataConnectionBroke = FTP4W_ERR_UNEXPECTED_REPLY;
// The server refused a file action (RNFR, RNTO), or the file of a transfer.
constexpr int kFileActionRefused = FTP4W_ERR_FILE_ACTION;
constexpr int kTransferFileRefused = FTP4W_ERR_REMOTE_FILE;
constexpr int kTransferRefused = FTP4W_ERR_TRANSFER_REFUSED;
constexpr double kRetryWaitSeconds = 5;

// The pause is a time of day of 0 h 0 min PauseFor s: a value that is no
// second of a minute cannot be formed.
void Pause(Run &run) {
  const int seconds = run.data.RunSettings.PauseFor;
  if (seconds >= 60) throw UnhandledError("Invalid argument to time encode");
  if (seconds < 0) throw UnhandledError::RangeCheck();
  ShowProgress(run, Label::LblCFProg, "Waiting");
  WaitProcessingMessages(*run.view, seconds);
}

// The file's path as the run names it: the site's root, the folded relative
// directory and the file's name without the Rename suffix.
std::string NamedLocalPath(const Run &run, const TFileInformation &file) {
  // Only a suffix that Rename appended is dropped: on this file system a
  // name on disk may itself end in ".html".
  std::string name = file.ShortName;
  const bool renamed = run.data.RunSettings.Rename && name.size() == file.DiskName.size() + 1;
  if (renamed && name.size() >= 5 && AsciiLowerCase(name.substr(name.size() - 5)) == ".html") name.pop_back();
  std::string path = run.data.RunSettings.LocalRoot;
  if (path.empty() || path.back() != '/') path += '/';
  const std::string &dir = run.data.Local.Dirs[static_cast<std::size_t>(file.DirIndex)];
  if (!dir.empty()) path += dir + "/";
  return path + name;
}

// The file that is read: the directory and the name as they are on disk.
std::string DiskPath(const Run &run, const TFileInformation &file) {
  return (run.data.Local.DiskDirs[static_cast<std::size_t>(file.DirIndex)] / file.DiskName).string();
}

void ShowCopyProgress(Run &run, const std::string &text) {
  run.data.CopyProgressText = text;
  ShowProgress(run, Label::LblCFProg, text);
}

// One file, with up to two retries after a broken data connection. The
// progress texts name the target `shown`; the file is sent to `remote`.
// Returns the result of the last attempt; -1 when the run was cancelled
// meanwhile.
int SendWithRetries(Run &run, const std::string &prefix, const std::string &disk_path, const std::string &shown,
                    const std::string &remote) {
  auto send = [&]() {
    const int code = CallFtp(ftplib::Ftp().FtpSendFile, disk_path.c_str(), remote.c_str(), 'I', 0,
                             static_cast<const FtpSink *>(nullptr), 0u);
    if (!run.DisconnectDone) ThrowPendingPumpError(run);
    return code;
  };
  int code = send();
  if (run.DisconnectDone || code != kDataConnectionBroke) return code;

  ShowCopyProgress(run, prefix + "Data connection droped while copying to " + shown + " - Waiting to retry...");
  WaitProcessingMessages(*run.view, kRetryWaitSeconds);
  if (run.DisconnectDone) return -1;
  ShowCopyProgress(run, prefix + "Data connection dropped while copying ro " + shown + " - Retrying...");
  code = send();
  if (run.DisconnectDone || code != kDataConnectionBroke) return code;

  ShowCopyProgress(run, prefix + "Data connection dropped while copying to " + shown + " - Waiting to retry again...");
  WaitProcessingMessages(*run.view, kRetryWaitSeconds);
  if (run.DisconnectDone) return -1;
  ShowCopyProgress(run, prefix + "Data connection dropped while copying to " + shown + " - Retrying again...");
  return send();
}

// Removes a temporary file that is not to become the target; a failure is
// left to the next run, which recognises the name.
void DropTemporary(Run &run, const std::string &temporary) {
  CallFtp(ftplib::Ftp().FtpDeleteFile, temporary.c_str());
  if (!run.DisconnectDone) ThrowPendingPumpError(run);
}

// How one file went.
struct Outcome {
  int code = 0;            // 0: the target holds the file
  std::string error_text;  // when the code alone does not say what failed
  // The server refused the temporary upload or the rename: this file and
  // the later ones go directly. What was refused, for the warning line.
  std::optional<std::string> refused;
};

// Sends to the temporary name, checks the size the server holds against
// the file on disk, then renames over the target.
Outcome SendSafely(Run &run, const std::string &prefix, const std::string &disk, const std::string &remote) {
  const std::string temporary = TemporaryUploadPath(remote);
  Outcome outcome;
  outcome.code = SendWithRetries(run, prefix, disk, remote, temporary);
  if (run.DisconnectDone) return outcome;
  if (outcome.code == kTransferFileRefused || outcome.code == kTransferRefused) {
    DropTemporary(run, temporary);
    outcome.refused = "the upload to the temporary name " + temporary + " (" + ftplib::FtpResultText(outcome.code) + ")";
    return outcome;
  }
  if (outcome.code != 0) {
    DropTemporary(run, temporary);
    return outcome;
  }
  // A server that cannot tell the size is taken at the transfer's word.
  int64_t held = -1;
  const int size_code = CallFtp(ftplib::Ftp().FtpGetFileSize, temporary.c_str(), &held);
  if (!RunGoesOn(run)) return outcome;
  std::error_code ignored;
  const auto expected = std::filesystem::file_size(disk, ignored);
  if (size_code == 0 && !ignored && static_cast<uintmax_t>(held) != expected) {
    DropTemporary(run, temporary);
    outcome.code = kDataConnectionBroke;
    outcome.error_text = "the server holds " + std::to_string(held) + " of " + std::to_string(expected) + " bytes";
    return outcome;
  }
  outcome.code = CallFtp(ftplib::Ftp().FtpRenameFile, temporary.c_str(), remote.c_str());
  if (!RunGoesOn(run)) return outcome;
  if (outcome.code != 0) {
    DropTemporary(run, temporary);
    if (outcome.code == kFileActionRefused)
      outcome.refused = "to rename " + temporary + " to " + remote + " (" + ftplib::FtpResultText(outcome.code) + ")";
  }
  return outcome;
}

}  // namespace

bool UploadFiles(Run &run) {
  RunData &data = run.data;
  OpenActionSection(run, "Upload Files:", "{See Actions.Log for details}");
  data.BytesUploaded = 0;
  bool ok = true;
  bool safe = data.RunSettings.SafeUpload;
  int n = 0;
  MarkPhaseActive(run, Label::LblCF, Label::LblCFProg);
  if (data.FilesToCopy == 0) ShowProgress(run, Label::LblCFProg, "None to copy");

  for (int k = 0; k < data.Local.FileCount; ++k) {
    const TFileInformation &file = data.Local.Files[static_cast<std::size_t>(k)];
    if (!file.ToCopy) continue;
    ++n;
    if (data.RunSettings.PauseAfter > 0 && n % data.RunSettings.PauseAfter == 0) {
      Pause(run);
      if (run.DisconnectDone) return false;
    }
    const std::string local = NamedLocalPath(run, file);
    const std::string disk = DiskPath(run, file);
    const std::string remote = UploadPath(data.Local, file, data.RunSettings);
    const std::string prefix = std::to_string(n) + ":  ";
    ShowCopyProgress(run, prefix + local + "    ->    " + remote);

    Outcome outcome;
    if (safe) {
      outcome = SendSafely(run, prefix, disk, remote);
      if (run.DisconnectDone) return false;
    }
    if (!safe || outcome.refused) {
      const std::optional<std::string> refused = outcome.refused;
      outcome = Outcome{SendWithRetries(run, prefix, disk, remote, remote), {}, {}};
      if (run.DisconnectDone) return false;
      // Some servers keep dot-files out or cannot rename over an existing
      // file: when the direct upload goes through, the rest of the run
      // uploads directly. (When it fails too, the trouble lies elsewhere,
      // for example in a directory that could not be made.)
      if (refused && outcome.code == 0) {
        safe = false;
        run.logs.LogError("Warning - the server refused " + *refused +
                              ", so this and the later files of this run are uploaded directly under their names "
                              "(SafeUpload=0 does so from the start)",
                          true);
      }
    }
    const int code = outcome.code;
    if (code == 0) {
      run.logs.LogAction(local + " uploaded as " + remote + " [" + disk + "]", true);
      NoteUploadEnded(run, remote);
      KeepLocalTime(run, remote, file.ModTime);
      if (run.DisconnectDone) return false;
    } else {
      const std::string text = outcome.error_text.empty() ? ftplib::FtpResultText(code) : outcome.error_text;
      ok = false;
      run.logs.LogAction("Error uploading file " + local + " [" + disk + "]" + " as " + remote + ", Error was " + text,
                         true);
      run.logs.LogError("Error (" + text + ") when uploading file " + local + " as " + remote + " [" + disk + "]",
                        true);
    }
    data.BytesUploaded += file.Size;
    run.view->ProcessMessages();
    if (run.DisconnectDone) return false;
  }

  data.BytesUploaded = 0;
  run.view->SetLabelText(Label::LblCF, "Copy Files");
  CloseActionSection(run, Label::LblCF, Label::LblCFProg, data.FilesToCopy, ok);
  return ok;
}

}  // namespace tarnwell
