#include "engine/remote_times.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "engine/action_phase.h"
#include "engine/listing_parser.h"
#include "engine/run.h"
#include "ftplib/ftp_binding.h"

namespace tarnwell {
namespace {

constexpr int kReplySize = 1024;

// YYYYMMDDHHMMSS of calendar seconds counted like UTC.
std::string TimeValue(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// Seconds rounded to the nearest quarter hour (every time zone is a whole
// number of them).
int64_t QuarterHours(int64_t seconds) {
  const int64_t q = 900;
  return (seconds >= 0 ? (seconds + q / 2) / q : -((-seconds + q / 2) / q)) * q;
}

void WarnOffset(Run &run, int64_t measured, const std::string &measured_on) {
  run.ServerClock.warned = true;
  run.logs.LogError("Warning - the server's clock is " + std::to_string(measured) +
                        " minutes ahead of the local clock (measured on " + measured_on + "), but TimeDif is " +
                        std::to_string(run.data.RunSettings.TimeDif) + ": set TimeDif to " + std::to_string(measured),
                    true);
}

// MDTM of one remote path: the answer's time, nullopt when there is none.
std::optional<int64_t> AskModificationTime(Run &run, const std::string &path) {
  std::vector<char> reply(kReplySize, '\0');
  const int code = CallFtp(ftplib::Ftp().FtpQuote, ("MDTM " + path).c_str(), reply.data(), kReplySize);
  if (!RunGoesOn(run)) return std::nullopt;
  if (code != 213) return std::nullopt;
  return ParseModificationTimeReply(reply.data());
}

}  // namespace

std::optional<int64_t> ParseModificationTimeReply(const std::string &reply) {
  if (reply.size() < 18 || reply.compare(0, 4, "213 ") != 0) return std::nullopt;
  int fields[6] = {};
  const int widths[6] = {4, 2, 2, 2, 2, 2};
  std::size_t at = 4;
  for (int f = 0; f < 6; ++f) {
    for (int i = 0; i < widths[f]; ++i, ++at) {
      const char c = reply[at];
      if (c < '0' || c > '9') return std::nullopt;
      fields[f] = fields[f] * 10 + (c - '0');
    }
  }
  if (at < reply.size() && reply[at] != '.' && reply[at] != '\n' && reply[at] != '\r') return std::nullopt;
  if (fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > 31 || fields[3] > 23 || fields[4] > 59 ||
      fields[5] > 60)
    return std::nullopt;
  return CalendarSeconds(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
}

ExactTimeSource ServerTimes::Source() {
  return [this](int local_file, int remote_file) { return Ask(local_file, remote_file); };
}

std::optional<int64_t> ServerTimes::Ask(int local_file, int remote_file) {
  if (!run_.Server.mdtm || run_.DisconnectDone) return std::nullopt;
  const Inventory &remote = run_.data.Remote;
  const std::string path = DeletePath(remote, remote.Files[static_cast<std::size_t>(remote_file)]);
  ++asked_;
  const std::optional<int64_t> told = AskModificationTime(run_, path);
  if (told) CheckOffset(local_file, remote_file, *told);
  return told;
}

void ServerTimes::CheckOffset(int local_file, int remote_file, int64_t told) {
  const TFileInformation &local = run_.data.Local.Files[static_cast<std::size_t>(local_file)];
  const TFileInformation &remote = run_.data.Remote.Files[static_cast<std::size_t>(remote_file)];
  if (run_.ServerClock.warned || remote.TimeSpan != 60 || local.WallTime == 0) return;
  const int64_t listed_minus_told = remote.WallTime - (told - told % 60);
  // The same minute: MDTM answers on the LIST's clock, which tells nothing
  // here (the check after the uploads measures that clock).
  if (listed_minus_told == 0) {
    run_.ServerClock.mdtm_on_list_clock = true;
    return;
  }
  // The server's LIST clock against UTC and ours against UTC: the
  // difference is what TimeDif should be.
  const int64_t server_offset = QuarterHours(listed_minus_told);
  const int64_t local_offset = QuarterHours(local.WallTime - local.ModTime);
  const int64_t measured = (server_offset - local_offset) / 60;
  if (std::llabs(measured) > 24 * 60) return;
  run_.ServerClock.offset_measured = true;
  if (measured == run_.data.RunSettings.TimeDif) return;
  WarnOffset(run_, measured, DeletePath(run_.data.Remote, remote));
}

void ServerTimes::Probe(const DirectoryMatches &matches) {
  if (!run_.Server.mdtm || run_.Server.mlsd || asked_ > 0) return;
  const Inventory &local = run_.data.Local;
  const Inventory &remote = run_.data.Remote;
  for (int k = 0; k < local.FileCount; ++k) {
    const TFileInformation &file = local.Files[static_cast<std::size_t>(k)];
    const int m = matches.local[static_cast<std::size_t>(file.DirIndex)];
    if (m < 0 || file.WallTime == 0) continue;
    for (int r = remote.FirstFile[static_cast<std::size_t>(m)];
         r <= remote.LastFile[static_cast<std::size_t>(m)] && r < remote.FileCount; ++r) {
      const TFileInformation &other = remote.Files[static_cast<std::size_t>(r)];
      if (r < 0 || other.DirIndex != m || other.TimeSpan != 60 || other.LongName != file.LongName) continue;
      Ask(k, r);
      return;
    }
  }
}

void NoteUploadEnded(Run &run, const std::string &remote_path) {
  if (!run.ServerClock.first_uploaded.empty()) return;
  run.ServerClock.first_uploaded = remote_path;
  run.ServerClock.first_upload_ended = static_cast<int64_t>(std::time(nullptr));
}

void CheckClockAfterUploads(Run &run) {
  ServerClockNotes &clock = run.ServerClock;
  // Exact listings need no TimeDif; an offset measured or reported already
  // needs no second look; and without an upload there is nothing to ask.
  if (run.Server.mlsd || !run.Server.mdtm || run.DisconnectDone || clock.offset_measured || clock.warned ||
      clock.first_uploaded.empty())
    return;
  const std::optional<int64_t> told = AskModificationTime(run, clock.first_uploaded);
  if (!told) return;
  // The file's time on the server is the end of its upload on the server's
  // clock; the minute of slack in rounding covers a slow transfer.
  const int64_t server_offset = QuarterHours(*told - clock.first_upload_ended);
  // An answer in UTC says nothing about the clock of the LIST times, unless
  // MDTM was seen to answer on that clock.
  if (server_offset == 0 && !clock.mdtm_on_list_clock) return;
  const std::time_t now = static_cast<std::time_t>(clock.first_upload_ended);
  std::tm wall{};
  localtime_r(&now, &wall);
  const int64_t local_offset = QuarterHours(
      CalendarSeconds(wall.tm_year + 1900, wall.tm_mon + 1, wall.tm_mday, wall.tm_hour, wall.tm_min, wall.tm_sec) -
      clock.first_upload_ended);
  const int64_t measured = (server_offset - local_offset) / 60;
  if (measured == run.data.RunSettings.TimeDif || std::llabs(measured) > 24 * 60) return;
  std::string shown = clock.first_uploaded;
  if (shown.rfind("./", 0) == 0) shown.erase(0, 2);
  WarnOffset(run, measured, shown);
}

std::string KeepLocalTimeCommand(const std::string &remote_path, int64_t local_utc_seconds) {
  return "MFMT " + TimeValue(local_utc_seconds) + " " + remote_path;
}

void KeepLocalTime(Run &run, const std::string &remote_path, int64_t local_utc_seconds) {
  if (!ServerKeepsLocalTimes(run)) return;
  std::vector<char> reply(kReplySize, '\0');
  CallFtp(ftplib::Ftp().FtpQuote, KeepLocalTimeCommand(remote_path, local_utc_seconds).c_str(), reply.data(),
          kReplySize);
  if (!run.DisconnectDone) ThrowPendingPumpError(run);
}

bool ServerKeepsLocalTimes(const Run &run) { return run.Server.mfmt && run.Server.mlsd; }

}  // namespace tarnwell
