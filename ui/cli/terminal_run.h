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
int RunProfileInTerminal(const std::filesystem::path &program_dir, const std::string &argument);

}  // namespace tarnwell
