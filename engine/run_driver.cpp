// The run driver: the phases in their order, the skipping rules, the
// cancellation, and the small helpers that every phase shares.
#include <fcntl.h>

#include <system_error>

#include "engine/remote_times.h"
#include "engine/run.h"

namespace tarnwell {
namespace {

// The previous run's files; "actions.log" is kept on purpose.
void DeletePreviousRunFiles(const Run &run) {
  for (const char *name : {"ftpp21.log", "ftpdir.tmp", "session.log", "errors.log", "locfiles.lst", "remfiles.lst"}) {
    RemoveRunFile(ProgramDirFd(run), RunFileName(run, name));
  }
}

// Opens, checks and locks the program directory. The reason when the run
// cannot use it.
std::string PrepareProgramDir(Run &run) {
  if (run.ProgramDir.empty()) return {};
  if (std::string problem = run.ProgramDirFiles.Open(run.ProgramDir); !problem.empty()) return problem;
  std::string why;
  if (!run.Lock.Held() && !run.Lock.Take(run.ProgramDir, why)) return why;
  return {};
}

}  // namespace

int ProgramDirFd(const Run &run) { return run.ProgramDirFiles.Fd() >= 0 ? run.ProgramDirFiles.Fd() : AT_FDCWD; }

std::string RunFileName(const Run &run, const std::string &name) {
  return run.ProgramDirFiles.Fd() >= 0 ? name : (run.ProgramDir / name).string();
}

void RunProfile(Run &run, const ProfileRecord &settings) {
  run.data = RunData{};
  run.data.RunSettings = settings;
  run.DisconnectDone = false;
  run.ServerClock = {};  // what one run learnt of the clock holds for that run
  run.PumpError = nullptr;
  run.PlannedActions.reset();
  if (run.RunStartTime == std::chrono::system_clock::time_point{}) run.RunStartTime = std::chrono::system_clock::now();
  // The phases change the current directory; every file of the program's
  // directory is reached through this absolute path.
  if (!run.ProgramDir.empty()) run.ProgramDir = std::filesystem::absolute(run.ProgramDir);
  if (const std::string problem = PrepareProgramDir(run); !problem.empty()) {
    run.DisconnectDone = true;  // nothing began: there is nothing to cancel or to end
    run.view->ShowErrorBox(problem);
    return;
  }

  DeletePreviousRunFiles(run);
  run.logs.Begin(run.ProgramDir, settings.AllLogs, run.view, run.ProgramDirFiles.Fd());

  // A cancellation from inside a phase has already performed Disconnect;
  // nothing may run after it.
  auto still_running = [&run] {
    ThrowPendingPumpError(run);
    return !run.DisconnectDone;
  };
  try {
    ScanLocalFiles(run);
    const bool remote_ready = still_running() && Connect(run) && still_running() && Login(run) && still_running() &&
                              ScanRemoteFiles(run) && still_running();
    if (remote_ready) {
      // Each action phase runs whatever the previous one reported.
      DecideActions(run);
      if (!run.DryRun) {
        StartUploadConnections(run);
        if (still_running()) DeleteOldFiles(run);
        if (still_running()) RemoveDirectories(run);
        if (still_running()) CreateDirectories(run);
        if (still_running()) UploadFiles(run);
        if (still_running()) CheckClockAfterUploads(run);
      }
    }
    if (still_running()) Disconnect(run);
    ThrowPendingPumpError(run);
  } catch (const std::exception &error) {
    // The run stops where it is; the window's button still cancels it.
    run.view->ShowErrorBox(error.what());
    return;
  }
  if (run.AutoRun && !run.logs.ErrorLogged()) run.view->HideProgressWindow();
}

void CancelRun(Run &run) {
  if (run.DisconnectDone) return;  // the run has ended; there is nothing to cancel
  RunLogs &logs = run.logs;
  for (int i = 0; i < 3; ++i) logs.LogSession("", false);
  logs.LogSession("**********************", false);
  logs.LogSession("User Cancelled Process", false);
  logs.LogSession("**********************", true);
  logs.LogError("", false);
  logs.LogError("", false);
  logs.LogError("** User Cancelled Process **", false);
  CloseSpareSessions(run, /*politely=*/false);  // Cancel stops every connection at once
  Disconnect(run);
}

void LogSectionTitle(Run &run, const std::string &title, bool first_section) {
  if (!first_section)
    for (int i = 0; i < 3; ++i) run.logs.LogSession("", false);
  run.logs.LogSession(title, false);
  run.logs.LogSession(std::string(title.size(), '='), false);
  run.logs.LogSession("", false);
}

void MarkPhaseActive(Run &run, Label caption, Label progress) {
  run.view->SetLabelColour(caption, LabelColour::White);
  run.view->SetLabelColour(progress, LabelColour::White);
  run.view->Repaint(caption);
  run.view->Repaint(progress);
}

void MarkPhaseEnded(Run &run, Label caption, Label progress) {
  run.view->SetLabelColour(caption, LabelColour::WindowText);
  run.view->SetLabelColour(progress, LabelColour::WindowText);
  run.view->Repaint(caption);
  run.view->Repaint(progress);
}

void ShowProgress(Run &run, Label label, const std::string &text) {
  run.view->SetLabelText(label, text);
  run.view->Repaint(label);
}

void ThrowPendingPumpError(Run &run) {
  if (!run.PumpError) return;
  std::exception_ptr error = run.PumpError;
  run.PumpError = nullptr;
  run.PlannedActions.reset();
  std::rethrow_exception(error);
}

int64_t KilobytesRounded(int64_t bytes) {
  int64_t kb = bytes / 1024;
  const int64_t rest = bytes % 1024;
  if (rest > 512 || (rest == 512 && kb % 2 != 0)) ++kb;
  return kb;
}

std::string FilesFoundText(const Inventory &inventory, int directories) {
  return std::to_string(inventory.FileCount) + " files (" + std::to_string(KilobytesRounded(inventory.Bytes)) +
         "Kb) found in " + std::to_string(directories) + " directories (inc root)";
}

}  // namespace tarnwell
