/*
 * Frames a phase's log section and tells the phase, after a library call, whether it may carry on.
 */
#include "engine/action_phase.h"

namespace tarnwell {

void OpenActionSection(Run &run, const std::string &title, const std::string &pointer) {
  LogSectionTitle(run, title);
  run.logs.LogSession(pointer, true);
  for (int i = 0; i < 3; ++i) run.logs.LogAction("", false);
  run.logs.LogAction(title, false);
  run.logs.LogAction(std::string(title.size(), '='), false);
  run.logs.LogAction("", true);
}

void CloseActionSection(Run &run, Label caption, Label progress, int planned, bool ok) {
  run.view->SetLabelColour(caption, LabelColour::WindowText);
  run.view->SetLabelColour(progress, LabelColour::WindowText);
  // With no planned work the label keeps its text and neither log gets an outcome line.
  if (planned != 0) {
    const std::string outcome = ok ? "Done" : "Done, but at least one problem occurred";
    const std::string line = ok ? "{OK}" : "{" + outcome + "}";
    run.view->SetLabelText(progress, outcome);
    run.logs.LogSession(line, true);
    run.logs.LogAction(line, true);
  }
  run.view->Repaint(caption);
  run.view->Repaint(progress);
}

bool RunGoesOn(Run &run) {
  // Tested first, so a cancelled run returns false even when a pump error is still kept.
  if (run.DisconnectDone) return false;
  ThrowPendingPumpError(run);
  return true;
}

bool AfterLibraryCall(Run &run) {
  // Messages go first: a Cancel among them can run Disconnect, which the check then sees.
  run.view->ProcessMessages();
  return RunGoesOn(run);
}

}  // namespace tarnwell
