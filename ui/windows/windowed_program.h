// Tarnwell's windowed start: splash, main window, dialogs, progress window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarnwell {

struct StartOptions {
  std::filesystem::path ProgramDir;       // where Trnwl.ini and the logs live
  std::optional<std::string> ProfileArg;  // the first command-line argument, as given
  bool AllowDeletes = false;              // --allow-deletes: past the delete guard without asking
};

// Runs the program with its windows until it ends; returns the exit code.
int RunWindowedProgram(int argc, char **argv, const StartOptions &options);

}  // namespace tarnwell
