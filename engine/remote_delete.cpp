// Remote deletion: the files, then the directories, that the planner marked
// as no longer present locally.
#include <string>

#include "engine/action_phase.h"
#include "ftplib/ftp_binding.h"

namespace tarnwell {

// Walks the whole remote inventory and sends one delete for each record marked ToDelete. A refused
// file is logged and the loop goes on with the next. False therefore means either that the run was
// stopped or that at least one file could not be deleted.
bool DeleteOldFiles(Run &run) {
  RunData &data = run.data;
  OpenActionSection(run, "Delete Old Files:", "{See Actions.Log for details}");
  bool ok = true;
  int counter = 0;
  MarkPhaseActive(run, Label::LblDF, Label::LblDFProg);
  if (data.FilesToDelete == 0) ShowProgress(run, Label::LblDFProg, "None to delete");

  for (int r = 0; r < data.Remote.FileCount; ++r) {
    const TFileInformation &file = data.Remote.File(r);
    if (!file.ToDelete) continue;
    const std::string path = DeletePath(data.Remote, file);
    // Counts attempts, so a file the server refuses still takes a number.
    ++counter;
    ShowProgress(run, Label::LblDFProg, std::to_string(counter) + ":  " + path);
    const int code = CallFtp(ftplib::Ftp().FtpDeleteFile, path.c_str());
    // Checked before the result code is read: a stopped run returns here without logging this file
    // as deleted or failed, and without closing the section.
    if (!RunGoesOn(run)) return false;
    if (code == 0) {
      run.logs.LogAction(path + " deleted", true);
    } else {
      const std::string text = ftplib::FtpResultText(code);
      run.logs.LogAction("Error deleting file " + path + ", Error was " + text, true);
      run.logs.LogError("Error (" + text + ") when deleting file " + path, true);
      ok = false;
    }
    // Handling messages can set DisconnectDone, so it is tested again before the next file is
    // sent.
    run.view->ProcessMessages();
    if (run.DisconnectDone) return false;
  }
  CloseActionSection(run, Label::LblDF, Label::LblDFProg, data.FilesToDelete, ok);
  return ok;
}

// Runs after DeleteOldFiles, since servers commonly refuse RMD on a directory that still holds
// files. The result has the same meaning as there.
bool RemoveDirectories(Run &run) {
  RunData &data = run.data;
  OpenActionSection(run, "Remove Directories:", "{See Actions.Log for details}");
  bool ok = true;
  int counter = 0;
  MarkPhaseActive(run, Label::LblRD, Label::LblRDProg);
  if (data.DirsToRemove == 0) ShowProgress(run, Label::LblRDProg, "None to remove");

  // Every directory has a higher index than its parent: from the last index
  // down, children go before their parents.
  for (int j = data.Remote.DirCount - 1; j >= 0; --j) {
    if (!data.RemoveDirFlag(j)) continue;
    const std::string path = RemovePath(data.Remote, j);
    ++counter;
    // With DirsToRemove at 3, the second attempt reads "Removing directory 2 of 3", followed by
    // the path.
    ShowProgress(run, Label::LblRDProg,
                 "Removing directory " + std::to_string(counter) + " of " + std::to_string(data.DirsToRemove) + "  (" +
                     path + ")");
    const int code = CallFtp(ftplib::Ftp().FtpRMD, path.c_str());
    if (!AfterLibraryCall(run)) return false;
    if (code == 0) {
      run.logs.LogAction(path + " removed", true);
    } else {
      const std::string text = ftplib::FtpResultText(code);
      run.logs.LogAction("Error removing directory " + path + ", Error was " + text, true);
      run.logs.LogError("Error (" + text + ") when removing directory " + path, true);
      // Later successes do not reset this.
      ok = false;
    }
  }
  CloseActionSection(run, Label::LblRD, Label::LblRDProg, data.DirsToRemove, ok);
  return ok;
}

}  // namespace tarnwell
