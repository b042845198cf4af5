// Directory creation: makes on the server, parents first, every local
// directory that the planner found missing there.
#include <string>

#include "engine/action_phase.h"
#include "ftplib/ftp_binding.h"

namespace tarnwell {

bool CreateDirectories(Run &run) {
  RunData &data = run.data;
  OpenActionSection(run, "Create Directories:", "{See Actions.Log or details}");
  bool ok = true;
  int counter = 0;
  MarkPhaseActive(run, Label::LblMD, Label::LblMDProg);
  if (data.DirsToCreate == 0) ShowProgress(run, Label::LblMDProg, "None to create");

  // Every directory has a higher index than its parent: in index order,
  // parents are made first.
  for (int i = 0; i < data.Local.DirCount; ++i) {
    if (!data.DirFlag(i)) continue;
    const std::string &entry = data.Local.LongDir(i);
    ++counter;
    ShowProgress(run, Label::LblMDProg,
                 "Creating directory " + std::to_string(counter) + " of " + std::to_string(data.DirsToCreate) + "  (" +
                     entry + ")");
    const std::string path = MakePath(data.Local, i, data.RunSettings);
    // The name the server reports for the new directory is not used.
    char reported[256] = {};
    const int code = CallFtp(ftplib::Ftp().FtpMKD, path.c_str(), reported, static_cast<int>(sizeof reported));
    if (!AfterLibraryCall(run)) return false;
    if (code == 0) {
      run.logs.LogAction(path + " created", true);
    } else {
      const std::string text = ftplib::FtpResultText(code);
      run.logs.LogAction("Error creating directory " + path + ", Error was " + text, true);
      run.logs.LogError("Error (" + text + ") when creating directory " + path, true);
      ok = false;
    }
  }
  CloseActionSection(run, Label::LblMD, Label::LblMDProg, data.DirsToCreate, ok);
  if (data.DirsToCreate != 0 && !ok)
    run.logs.LogError("{Note: Errors in creating directories can cause further errors, when copying files}", true);
  return ok;
}

}  // namespace tarnwell
