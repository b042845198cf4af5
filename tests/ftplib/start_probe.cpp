// Runs the binding's start check as a program does and writes what happened
// to standard output: the box it was asked to show, or "started" with the
// version text when the library was accepted. Used by the binding's tests.
#include <cstdio>
#include <string>

#include "ftplib/ftp_binding.h"

int main() {
  ftplib::ProgramBinding binding;
  binding.load_failure_text = ftplib::kGannetLoadFailureText;
  binding.show_box = [](ftplib::BoxKind kind, const std::string &caption, const std::string &text) {
    std::printf("box %s [%s] %s\n", kind == ftplib::BoxKind::LoadFailure ? "load" : "version", caption.c_str(),
                text.c_str());
    std::fflush(stdout);
  };
  ftplib::StartFtpLibrary(binding);
  char version[255] = {};
  ftplib::Ftp().Ftp4wVer(version, sizeof version);
  std::printf("started %s\n", version);
  ftplib::UnloadFtpLibrary();
  std::printf("unloaded %d\n", ftplib::IsFtpLibraryLoaded() ? 1 : 0);
  return 0;
}
