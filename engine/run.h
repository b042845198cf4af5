// One run of a profile: the driver, its phases and the cancellation.
#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/planner.h"
#include "engine/run_data.h"
#include "ftp4w/ftp4w.h"
#include "engine/run_files.h"
#include "engine/run_logs.h"
#include "engine/run_view.h"

namespace tarnwell {

// What the server said it offers (FEAT, RFC 2389), asked once per run.
struct ServerFeatures {
  bool mlsd = false;  // MLST listed: directories are listed with MLSD
  bool mdtm = false;  // exact modification times of files
  bool mfmt = false;  // a file's modification time can be set
  bool utf8 = false;  // names are UTF-8
  bool tvfs = false;  // paths are one "/"-separated tree (RFC 3659)
};

// What the run learnt about the server's clock, for the check after the
// uploads (CheckClockAfterUploads).
struct ServerClockNotes {
  bool offset_measured = false;     // a LIST time and an exact time gave the offset
  bool mdtm_on_list_clock = false;  // MDTM agreed with a LIST time to the minute
  bool warned = false;              // the offset warning was written
  std::string first_uploaded;       // the remote path of the first file uploaded
  int64_t first_upload_ended = 0;   // the local clock (UTC seconds) when it was complete
};

// Everything a run needs besides its data: where it writes, what it reports
// to, and the flags the program start sets.
class UploadPool;

struct Run {
  RunData data;
  RunLogs logs;
  RunView *view = nullptr;
  std::filesystem::path ProgramDir;  // logs, "ftpp21.log", "ftpdir.tmp"
  // The program directory, opened and checked by RunProfile; every run file
  // is reached through it.
  ProgramDirHandle ProgramDirFiles;
  // Keeps a second run out of the program directory. The program start may
  // take it before the run (to refuse at once); RunProfile takes it else.
  ProgramDirLock Lock;
  std::chrono::system_clock::time_point RunStartTime;
  bool AutoRun = false;
  // A preview: the run scans both sides and decides, then disconnects
  // without changing anything on the server.
  bool DryRun = false;
  // Lets this one run delete more than the profile's MaxDelete allows.
  bool AllowDeletes = false;
  // What the planner decided, as the user reads it (set by DecideActions).
  std::optional<PlanListing> PlannedActions;
  // The plan a preview showed, when the run was started from it: the run
  // says so when it decides something else.
  std::optional<PlanListing> PreviewedPlan;
  std::string SupportAddress;  // shown when a listing cannot be read
  ServerFeatures Server;       // filled by the remote scan
  ServerClockNotes ServerClock;
  bool ServerListAll = false;        // LIST -a shows the dot-files (Unix servers)
  std::string RemoteStartDirectory;  // where the remote scan began (PWD)
  int TraceFd = -1;                  // "ftpp21.log", handed to the library; closed by Disconnect
  // The message sink handed to FtpInit: its pump lets the view process
  // pending messages while a library call waits. Lives as long as the run.
  FtpSink LibrarySink{};
  // Set when Disconnect has begun: it runs once per run, and the driver
  // calls no further phase after it (a cancellation from inside a phase).
  bool DisconnectDone = false;
  // An exception thrown by the view while the library was pumping: it cannot
  // pass through the library, so it waits here until the library call returns.
  std::exception_ptr PumpError;
  // Stores the fingerprint that the user chose to trust as the profile's
  // Certificate (the program's profile store; none in tests that do not ask).
  std::function<void(const std::string &profile, const std::string &fingerprint)> StoreCertificatePin;
  // While files go over several connections: stops them all at once (the
  // first thing Disconnect does), and the bytes of the files in flight
  // (moved, whole sizes) for the progress percentage.
  std::function<void()> StopUploads;
  // The same while directories are listed over several connections.
  std::function<void()> StopListings;
  // Extra connections that the remote scan logged in and left for the
  // upload phase (each standing in some directory of the site). Disconnect
  // closes those left over; Cancel drops them without a word.
  std::vector<Ftp4wSession *> SpareSessions;
  // The upload connections started (and logging in) before the phases that
  // come before the upload (StartUploadConnections); the upload takes them.
  std::shared_ptr<UploadPool> StartedUploads;
  std::function<std::pair<int64_t, int64_t>()> UploadCounts;
  // With Connections above 1: the password for the upload connections'
  // logins, kept from the login phase until they have logged in.
  std::string UploadLoginPass;
};

// Performs one complete run with the given settings. ProgramDir is made
// absolute first and checked (the user's own, closed to others) and locked;
// when it cannot be used the reason goes to the error box and the run ends
// before it began (nothing is written, there is nothing to cancel). A
// RunStartTime left at its default is set to now. An error that a phase
// does not handle ends the run where it is: its text goes to the view's error
// box, and the run stays unfinished (LblDProg empty) until CancelRun.
void RunProfile(Run &run, const ProfileRecord &settings);

// Logs the user's cancellation and performs Disconnect.
void CancelRun(Run &run);

// The phases, in the order of a run.
void ScanLocalFiles(Run &run);
void ScanLocalDirectory(Run &run, int index);  // one registered local directory
// For a server whose names are UTF-8: leaves out of the local inventory,
// with a warning each, the files and directories whose names are not (the
// server would store them under another name, or refuse them).
void LeaveOutNamesNotInUtf8(Run &run);
bool Connect(Run &run);
// Closes the extra connections that no phase took (SpareSessions): with a
// goodbye, or at once.
void CloseSpareSessions(Run &run, bool politely = true);
bool Login(Run &run);
bool ScanRemoteFiles(Run &run);
void DecideActions(Run &run);
bool DeleteOldFiles(Run &run);
bool RemoveDirectories(Run &run);
bool CreateDirectories(Run &run);
// With Connections above 1 and more than one file to copy: starts the
// upload's extra connections, which log in while the deletions and the new
// directories are done over the run's own connection.
void StartUploadConnections(Run &run);
bool UploadFiles(Run &run);
void Disconnect(Run &run);

// The handle through which the run's files are opened: the program
// directory's, or AT_FDCWD (names relative to the current directory) for a
// run without a program directory.
int ProgramDirFd(const Run &run);
// The name to open a run file by, relative to ProgramDirFd.
std::string RunFileName(const Run &run, const std::string &name);

// Helpers every phase uses.
// Opens a session-log section: three empty lines (not before the first
// section), the title, a line of "=" as long as the title, an empty line.
void LogSectionTitle(Run &run, const std::string &title, bool first_section = false);
// White caption and progress labels while a phase works; window text after.
void MarkPhaseActive(Run &run, Label caption, Label progress);
void MarkPhaseEnded(Run &run, Label caption, Label progress);
// Sets a label's text and repaints it at once.
void ShowProgress(Run &run, Label label, const std::string &text);
// The bytes of the transfer in progress and its size (of all files in
// flight when several connections upload); 0, 0 when none runs.
std::pair<int64_t, int64_t> TransferCounts(const Run *run);

// Overwrites a copy of a password and empties it.
void WipePassword(std::string &password);

// Rethrows (once) an exception the view threw inside the library's pump.
void ThrowPendingPumpError(Run &run);

// Rounds bytes / 1024 to the nearest integer, halves to the even neighbour.
int64_t KilobytesRounded(int64_t bytes);
// "<n> files (<k>Kb) found in <directories> directories (inc root)": the
// progress and summary line of both scans.
std::string FilesFoundText(const Inventory &inventory, int directories);

}  // namespace tarnwell
