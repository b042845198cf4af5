// One run of a profile: the driver, its phases and the cancellation.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/run_data.h"
#include "engine/run_logs.h"
#include "engine/run_view.h"

namespace tarnwell {

// Everything a run needs besides its data: where it writes, what it reports
// to, and the flags the program start sets.
struct Run {
  RunData data;
  RunLogs logs;
  RunView *view = nullptr;
  std::filesystem::path ProgramDir;  // logs, "ftpp21.log", "ftpdir.tmp"
  std::chrono::system_clock::time_point RunStartTime;
  bool AutoRun = false;
  std::string SupportAddress;  // shown when a listing cannot be read
  int TraceFd = -1;            // "ftpp21.log", handed to the library
  bool ConnectedLibrary = false;
};

// Performs one complete run with the given settings. An error that a phase
// does not handle ends the run where it is: its text goes to the view's error
// box, and the run stays unfinished (LblDProg empty) until CancelRun.
void RunProfile(Run &run, const ProfileRecord &settings);

// The run in progress (or last run), for the window's Cancel button.
Run *CurrentRun();

// Logs the user's cancellation and performs Disconnect.
void CancelRun(Run &run);
void CancelRun();  // the current run, if there is one

// The phases, in the order of a run.
void ScanLocalFiles(Run &run);
bool Connect(Run &run);
bool Login(Run &run);
bool ScanRemoteFiles(Run &run);
void DecideActions(Run &run);
bool DeleteOldFiles(Run &run);
bool RemoveDirectories(Run &run);
bool CreateDirectories(Run &run);
bool UploadFiles(Run &run);
void Disconnect(Run &run);

// Rounds bytes / 1024 to the nearest integer, halves to the even neighbour.
int64_t KilobytesRounded(int64_t bytes);

}  // namespace tarnwell
