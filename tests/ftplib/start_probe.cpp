// Runs the binding as a program does and writes what happened to standard
// output. Used by the binding's tests.
//   probe                        the start check: the box it was asked to
//                                show, or "started" with the version text
//   probe exit-in-pump HOST FILE  logs in (test user), sends FILE and ends
//                                the program with exit code 0 from inside
//                                the library's pump, as Cancel does; the
//                                unload runs as an exit handler
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ftplib/ftp_binding.h"

namespace {

ftplib::ProgramBinding Binding() {
  ftplib::ProgramBinding binding;
  binding.load_failure_text = ftplib::kGannetLoadFailureText;
  binding.show_box = [](ftplib::BoxKind kind, const std::string &caption, const std::string &text) {
    std::printf("box %s [%s] %s\n", kind == ftplib::BoxKind::LoadFailure ? "load" : "version", caption.c_str(),
                text.c_str());
    std::fflush(stdout);
  };
  return binding;
}

void UnloadAtExit() {
  ftplib::UnloadFtpLibrary();
  std::printf("unloaded at exit\n");
  std::fflush(stdout);
}

int ExitInPump(const char *host, const char *file) {
  // Registered before the library is loaded, so it runs after the library's
  // own static objects would be destroyed.
  std::atexit(UnloadAtExit);
  ftplib::StartFtpLibrary(Binding());
  auto &ftp = ftplib::Ftp();
  FtpSink sink{};
  sink.pump = [](void *) {
    if (ftplib::Ftp().FtpBytesTransferred() > 0) {
      std::printf("exit from pump\n");
      std::fflush(stdout);
      std::exit(0);
    }
  };
  ftp.FtpInit(&sink);
  ftp.FtpSetSynchronousMode();
  if (ftp.FtpLogin(host, "tester", "s3cret-pw", nullptr, 0) != 0) return 3;
  const int rc = ftp.FtpSendFile(file, "big", 'I', 0, nullptr, 0);
  std::printf("transfer ended with %d\n", rc);
  return 4;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "exit-in-pump") == 0) return ExitInPump(argv[2], argv[3]);
  ftplib::StartFtpLibrary(Binding());
  char version[255] = {};
  ftplib::Ftp().Ftp4wVer(version, sizeof version);
  std::printf("started %s\n", version);
  ftplib::UnloadFtpLibrary();
  std::printf("unloaded %d\n", ftplib::IsFtpLibraryLoaded() ? 1 : 0);
  return 0;
}
