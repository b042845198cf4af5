// The windows as a module of their own, loaded by the program only when it
// opens them: a run in the terminal never loads Qt (which took most of the
// program's start-up).
#include <optional>
#include <string>

#include "ui/windows/windowed_program.h"

// The module's one entry, looked up by this name: it runs the windowed
// program until it ends and returns the exit code. Plain C types, since the
// program and the module each carry a copy of their own of the engine; the
// program declares the same type (ui/cli/main.cpp). profile: the first
// command-line argument as given, or NULL.
extern "C" __attribute__((visibility("default"))) int TarnwellRunWindows(int argc, char **argv,
                                                                      const char *program_dir, const char *profile,
                                                                      int allow_deletes) {
  tarnwell::StartOptions options;
  options.ProgramDir = program_dir;
  if (profile != nullptr) options.ProfileArg = std::string(profile);
  options.AllowDeletes = allow_deletes != 0;
  return tarnwell::RunWindowedProgram(argc, argv, options);
}
