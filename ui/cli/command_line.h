// Tarnwell's command line: a profile to run, or one of the profile commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnwell {

// ListNames (--list-names, not in --help) prints the bare profile names, one a
// line, for the shell's completion.
enum class CliAction { Run, Help, Version, List, ListNames, Edit, Password, Trust };

struct CommandLine {
  CliAction action = CliAction::Run;
  std::optional<std::string> home;       // --home DIR
  bool console = false;                  // --console: the terminal view even with a display
  bool preview = false;                  // --dry-run, --preview: show the plan, change nothing
  bool allow_deletes = false;            // --allow-deletes: this run may delete more than MaxDelete
  std::optional<std::string> profile;    // the profile to run, edit or give a password
  std::vector<std::string> assignments;  // --edit: KEY=VALUE, in order
  std::string error;                     // not empty: the command line is wrong
};

CommandLine ParseCommandLine(int argc, const char *const *argv);

// The text of --help.
std::string UsageText();

}  // namespace tarnwell
