#include "ui/cli/terminal_run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "engine/run.h"
#include "engine/run_errors.h"
#include "engine/run_files.h"
#include "ui/cli/plan_print.h"
#include "ui/cli/profile_commands.h"
#include "ui/cli/terminal_view.h"
#include "ui/store/profile_match.h"
#include "ui/store/program_dir.h"
#include "ui/store/run_start.h"

namespace tarnwell {

int RunProfileInTerminal(const std::filesystem::path &program_dir, const std::string &argument,
                         const TerminalRunOptions &options) {
  ProfileStore store(program_dir / kIniFileName);
  // A file read only in part is not written back: the run goes on with the
  // profiles that were read, and the rest of the file stays as it is.
  const bool read_whole = LoadStore(store);

  const std::optional<std::string> name = FindCommandLineProfile(store, argument);
  if (!name) {
    std::fprintf(stderr, "tarnwell: no profile is named \"%s\".\n", argument.c_str());
    PrintProfileNames(store, stderr);
    return 2;
  }

  const char *term = std::getenv("TERM");
  const bool dumb_terminal = term != nullptr && std::string(term) == "dumb";  // no cursor control
  // A preview keeps standard output for the plan.
  std::FILE *progress = options.preview ? stderr : stdout;
  TerminalRunView view(progress, ::isatty(fileno(progress)) == 1 && !dumb_terminal);
  TerminalRunView::InstallInterruptHandler();

  // What the Go button does before it hands the profile over.
  Run run;
  run.RunStartTime = std::chrono::system_clock::now();
  const std::filesystem::path run_dir = RunDirectory(program_dir, options.preview);
  // A run that cannot start says why in a fresh errors.log: a scheduled job
  // that mails the log on failure must not send the previous run's. The
  // lock is taken before the profile file is written: a second run stops at
  // once.
  if (std::string why; !run.Lock.Take(run_dir, why)) {
    view.ShowInformationBox(why);
    WriteStartFailure(run_dir, why);
    return 1;
  }
  if (read_whole && !options.preview) {
    try {
      store.WriteIniFile();
    } catch (const UnhandledError &e) {
      view.ShowErrorBox(e.what());
      return 1;
    }
  }
  const ProfileRecord settings = store.GetProfile(*name);
  if (!EnterLocalRoot(settings.LocalRoot)) {
    view.ShowInformationBox(kLocalDirectoryFailure);
    WriteStartFailure(run_dir, std::string(kLocalDirectoryFailure) + " (" + settings.LocalRoot + ")");
    return 1;
  }
  run.view = &view;
  run.ProgramDir = run_dir;
  run.AutoRun = true;
  run.AllowDeletes = options.allow_deletes;
  run.DryRun = options.preview;
  run.SupportAddress = TARNWELL_SUPPORT_ADDRESS;
  view.SetRun(&run);
  view.SetLabelColour(Label::LblLog, LabelColour::ButtonFace);

  std::fprintf(progress, "%s profile \"%s\"\n", options.preview ? "Previewing" : "Publishing", settings.Name.c_str());
  std::fflush(progress);
  try {
    RunProfile(run, settings);
  } catch (const std::exception &e) {
    view.ShowErrorBox(e.what());
  }
  // A run stopped by an error that it did not handle never reached the end
  // of Disconnect: close it as the window's button would, by cancelling.
  if (view.LabelText(Label::LblDProg).empty()) {
    view.SetLabelColour(Label::LblD, LabelColour::White);
    try {
      CancelRun(run);
    } catch (const std::exception &e) {
      view.ShowErrorBox(e.what());
    }
  }
  view.Finish();
  const char *outcome = "Finished";
  if (view.ErrorBoxShown()) {
    outcome = "The run stopped with an error";
  } else if (run.logs.ErrorLogged()) {
    outcome = "Finished with problems (see errors.log)";
  }
  std::fprintf(progress, "%s; the logs are in %s\n", outcome, run.ProgramDir.string().c_str());
  std::fflush(progress);
  if (options.preview) {
    if (view.ErrorBoxShown() || !run.PlannedActions) return 1;
    PrintPlan(stdout, *run.PlannedActions, ::isatty(STDOUT_FILENO) == 1 && !dumb_terminal);
    return run.PlannedActions->Empty() ? 0 : kPreviewWouldChange;
  }
  return view.ErrorBoxShown() || run.logs.ErrorLogged() ? 1 : 0;
}

}  // namespace tarnwell
