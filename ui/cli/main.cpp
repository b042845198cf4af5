// Tarnwell's entry: the windows when a display is available, otherwise (or
// with --console) the run of a named profile in the terminal; and the
// profile commands that work without a display.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "ui/cli/command_line.h"
#include "ui/cli/profile_commands.h"
#include "ui/cli/terminal_run.h"
#include "ui/store/program_dir.h"
#include "ui/store/profile_store.h"

#ifdef TARNWELL_HAVE_WINDOWS
#include <dlfcn.h>

#include "ftplib/ftp_binding.h"
#endif

namespace {

[[maybe_unused]] bool DisplayAvailable() {
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char *value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

#ifdef TARNWELL_HAVE_WINDOWS
// The windows are a module of their own (ui/windows/windows_module.cpp),
// loaded only to open them: a run in the terminal never loads Qt.
using RunWindowsEntry = int (*)(int argc, char **argv, const char *program_dir, const char *profile,
                                int allow_deletes);
constexpr const char *kWindowsModule = "libtarnwell-windows.so";

// Beside the program (the build tree, a portable copy), then in the private
// library directory of an installed copy; null with the reason in *why.
RunWindowsEntry LoadWindows(std::string *why) {
  const std::string program_dir = ftplib::ProgramFileDirectory();
  for (const std::string &path :
       {program_dir + kWindowsModule, program_dir + TARNWELL_PRIVATE_DIR_FROM_PROGRAM "/" + kWindowsModule}) {
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char *error = dlerror();
      if (why->empty() || std::filesystem::exists(path)) *why = error != nullptr ? error : path;
      continue;
    }
    if (void *entry = dlsym(module, "TarnwellRunWindows")) return reinterpret_cast<RunWindowsEntry>(entry);
    *why = path + ": no entry TarnwellRunWindows";
  }
  return nullptr;
}
#endif

int Main(int argc, char **argv) {
  using namespace tarnwell;
  const CommandLine cl = ParseCommandLine(argc, argv);
  if (!cl.error.empty()) {
    std::fprintf(stderr, "tarnwell: %s\nTry 'tarnwell --help' for more information.\n", cl.error.c_str());
    return 2;
  }
  if (cl.action == CliAction::Help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (cl.action == CliAction::Version) {
    std::printf("tarnwell %s\n", TARNWELL_VERSION);
    return 0;
  }

  std::filesystem::path program_dir;
  try {
    program_dir = ResolveProgramDir(cl.home);
  } catch (const UnsafeProgramDir &e) {
    std::fprintf(stderr, "tarnwell: %s\n", e.what());
    return 1;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tarnwell: %s\n", e.what());
    return 2;
  }
  ProfileStore store(program_dir / kIniFileName);
  switch (cl.action) {
    case CliAction::List: return ListProfiles(store);
    case CliAction::ListNames: return ListProfileNames(store);
    case CliAction::Edit: return EditProfile(store, *cl.profile, cl.assignments);
    case CliAction::Password: return SetPassword(store, *cl.profile);
    case CliAction::Trust: return TrustServerCertificate(store, *cl.profile);
    default: break;
  }

  // A preview prints its plan in the terminal, with or without a display.
  if (cl.preview)
    return RunProfileInTerminal(program_dir, *cl.profile, {.preview = true, .allow_deletes = cl.allow_deletes});
#ifdef TARNWELL_HAVE_WINDOWS
  if (!cl.console && DisplayAvailable()) {
    std::string why;
    const RunWindowsEntry run_windows = LoadWindows(&why);
    if (run_windows == nullptr) {
      std::fprintf(stderr, "tarnwell: the windows cannot be loaded (%s); --console NAME runs a profile in the terminal\n",
                   why.c_str());
      return 1;
    }
    int qt_argc = 1;
    char *qt_argv[] = {argv[0], nullptr};
    return run_windows(qt_argc, qt_argv, program_dir.c_str(), cl.profile ? cl.profile->c_str() : nullptr,
                       cl.allow_deletes ? 1 : 0);
  }
#endif
  if (!cl.profile) {
#ifdef TARNWELL_HAVE_WINDOWS
    const char *why = cl.console ? "--console runs a profile" : "no display is available";
#else
    const char *why = "this build of Tarnwell has no windows";
#endif
    std::fprintf(stderr, "tarnwell: %s: name the profile to run.\n", why);
    LoadStore(store);
    PrintProfileNames(store, stderr);
    std::fprintf(stderr, "Try 'tarnwell --help' for more information.\n");
    return 2;
  }
  return RunProfileInTerminal(program_dir, *cl.profile, {.allow_deletes = cl.allow_deletes});
}

}  // namespace

int main(int argc, char **argv) { return Main(argc, argv); }
