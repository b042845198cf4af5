// Helpers of the engine tests: a run wired to a recording view, with its
// program directory and site directory in fresh temporary directories.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/run.h"
#include "ftplib/ftp_binding.h"
#include "recording_view.h"
#include "test_ftp_server.h"

namespace enginetest {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using tarnwell::Label;
using tarnwell::LabelColour;
using tarnwell::LogKind;
using testsupport::Concat;

// The FTP library beside the test loads and has its entry points; it is
// unloaded again, so that the run under test loads it itself.
inline bool FtpLibraryUsable() {
  if (!ftplib::LoadFtpLibrary()) return false;
  const bool usable = ftplib::Ftp().Ftp4wVer != nullptr && ftplib::Ftp().FtpOpenConnection != nullptr;
  ftplib::UnloadFtpLibrary();
  return usable;
}

// A file's lines, split at CR LF; a last line without CR LF is kept too.
inline std::vector<std::string> ReadLines(const fs::path &path) {
  const std::string bytes = testsupport::ReadFile(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Local time stamp of a file (seconds 0).
inline void SetLocalTime(const fs::path &path, int year, int month, int day, int hour, int minute) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_isdst = -1;
  const std::time_t t = std::mktime(&when);
  struct timespec times[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A run with its own program and site directories. The start time lies well
// after every stamp the tests give their files.
struct RunFixture {
  testsupport::TempDir program_dir{"tarnwell-program"};
  testsupport::TempDir site_dir{"tarnwell-site"};
  testsupport::RecordingView view;
  tarnwell::Run run;
  tarnwell::ProfileRecord settings;

  RunFixture() {
    run.view = &view;
    run.ProgramDir = program_dir.Path();
    run.RunStartTime = std::chrono::system_clock::now() + std::chrono::hours(1);
    settings.Name = "test";
    settings.LocalRoot = site_dir.Path().string();
    settings.LongRoot = settings.LocalRoot;
  }
  ~RunFixture() {
    // The scan leaves the program directory current; it is about to go.
    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(), ignored);
  }
  fs::path Site() const { return site_dir.Path(); }
  fs::path Program() const { return program_dir.Path(); }
  void Write(const std::string &relative, const std::string &content = "x") {
    testsupport::WriteFile(Site() / relative, content);
  }
  // Begins a run's data and logs, as RunProfile does, without any phase.
  void BeginRun() {
    run.data = tarnwell::RunData{};
    run.data.RunSettings = settings;
    run.DisconnectDone = false;
    run.logs.Begin(run.ProgramDir, settings.AllLogs, run.view);
  }
  // Begins the run and runs the local scan alone.
  void ScanOnly() {
    BeginRun();
    tarnwell::ScanLocalFiles(run);
  }
  const std::vector<std::string> &LogLines(tarnwell::LogKind kind) const { return run.logs.Lines(kind); }
  std::vector<std::string> FileLines(const char *name) const { return ReadLines(Program() / name); }
};

}  // namespace enginetest
