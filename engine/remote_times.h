// Times to the second from the server, for the comparisons that a LIST
// time (to the minute) cannot decide, and for keeping the local file's time
// on the server after an upload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/planner.h"

namespace tarnwell {

struct Run;

// "213 YYYYMMDDHHMMSS[.sss]" (RFC 3659 section 3): the time as calendar
// seconds counted like UTC (CalendarSeconds); nullopt for anything else.
std::optional<int64_t> ParseModificationTimeReply(const std::string &reply);

// The run's source of exact times: MDTM of the remote file (nothing when the
// server does not list MDTM). Each answer that shows the server's clock
// offset is compared with TimeDif; the first that disagrees gives one
// warning line with the offset measured.
class ServerTimes {
 public:
  explicit ServerTimes(Run &run) : run_(run) {}
  ExactTimeSource Source();
  // Asked when the comparisons needed no exact time: one file listed with a
  // time of day is asked for, so that a wrong TimeDif is still noticed.
  void Probe(const DirectoryMatches &matches);
  int Asked() const { return asked_; }

 private:
  std::optional<int64_t> Ask(int local_file, int remote_file);
  void CheckOffset(int local_file, int remote_file, int64_t told);

  Run &run_;
  int asked_ = 0;
};

// Called when a file's upload is complete: the first one is remembered,
// with the local clock at that moment, for CheckClockAfterUploads.
void NoteUploadEnded(Run &run, const std::string &remote_path);
// Once after the uploads, when the run could not measure the server's clock
// offset from the listing (a server that lists and answers MDTM in its own
// local time agrees with itself): the first uploaded file's MDTM against the
// local clock at the end of its upload. A measured offset other than TimeDif
// gives the offset warning; the run's decisions are not changed.
void CheckClockAfterUploads(Run &run);

// After an upload: sets the remote file's modification time to the local
// file's (MFMT) where the server offers it and lists exact times. A refusal
// is no error; the trace shows the exchange.
void KeepLocalTime(Run &run, const std::string &remote_path, int64_t local_utc_seconds);
// Whether the run's uploads leave the local file's time on the server
// (KeepLocalTime) rather than the time the upload ended.
bool ServerKeepsLocalTimes(const Run &run);
// The command KeepLocalTime sends for one file, for an upload connection of
// its own.
std::string KeepLocalTimeCommand(const std::string &remote_path, int64_t local_utc_seconds);

}  // namespace tarnwell
