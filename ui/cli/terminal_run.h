// A profile's run without windows: the hand-over of the Go button, with the
// terminal view in place of the progress window.
#pragma once

#include <filesystem>
#include <string>

#include "ui/store/profile_store.h"

namespace tarnwell {

// Reads the profiles, finds the one the argument names ("_" for a space,
// letter case ignored) and runs it. Returns the program's exit status: 0
// when the run logged no error line, 1 when it did, stopped on an error it
// did not handle, or could not start; 2 when no profile bears that name.
//
// A preview (`preview`) scans both sides, decides and prints the plan on
// standard output (the phases go to standard error), changes nothing on the
// server and writes its logs into the "preview" directory beside the real
// run's. Its status: 0 nothing to do, 10 a run would change something, 1 no
// plan could be made, 2 no such profile.
struct TerminalRunOptions {
  bool preview = false;
  bool allow_deletes = false;
};
inline constexpr int kPreviewWouldChange = 10;
int RunProfileInTerminal(const std::filesystem::path &program_dir, const std::string &argument,
                         const TerminalRunOptions &options = {});

}  // namespace tarnwell
