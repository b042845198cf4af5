// Comparing a local file with the server's copy when the listing's time
// says only the minute: the exact time is asked where the minute leaves the
// question open, and only there. Then whole runs of same-size edits made
// right after a publish, with exact listings and with LIST alone, on a
// server clock in UTC and in its own local time.
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "engine/listing_parser.h"
#include "engine/planner.h"
#include "engine/remote_times.h"
#include "publish_fixture.h"

namespace publishtest {
namespace {

using tarnwell::CalendarSeconds;
using tarnwell::TFileInformation;

// 2026-12-23 10:00:30 on the local clock, which is UTC here.
constexpr int64_t kLocal = 1798020030;
static_assert(kLocal % 60 == 30);

TFileInformation LocalFile(int64_t utc, int64_t wall) {
  TFileInformation file;
  file.ModTime = utc;
  file.WallTime = wall;
  return file;
}
TFileInformation Listed(int64_t wall, int span = 60) {
  TFileInformation file;
  file.WallTime = wall;
  file.TimeSpan = span;
  return file;
}
TFileInformation Exact(int64_t utc) {
  TFileInformation file;
  file.ModTime = utc;
  file.ExactTime = true;
  return file;
}

struct TimeCase {
  const char *label;
  TFileInformation local;
  TFileInformation remote;
  int time_dif;
  std::optional<int64_t> told;  // what MDTM answers, if asked
  bool current;
  bool asks;
  // The server keeps the local file's time (MLSD and MFMT): its second is
  // the file's own, not the second in which the upload ended.
  bool kept = false;
};
void PrintTo(const TimeCase &c, std::ostream *os) { *os << c.label; }

const int64_t kMinute = kLocal - 30;  // 10:00:00
const int64_t kIst = 330 * 60;        // a server clock 5 h 30 ahead

const TimeCase kTimeCases[] = {
    {"exact_later_is_current", LocalFile(kLocal, kLocal), Exact(kLocal + 1), 0, {}, true, false},
    {"exact_same_second_is_current", LocalFile(kLocal, kLocal), Exact(kLocal), 0, {}, true, false, true},
    {"exact_a_second_earlier_is_changed", LocalFile(kLocal, kLocal), Exact(kLocal - 1), 0, {}, false, false, true},
    {"exact_times_need_no_time_dif", LocalFile(kLocal, kLocal), Exact(kLocal), 60, {}, true, false, true},
    // Where the server's time is when the upload ended, an edit made later
    // in that second shows the same second: it must go.
    {"exact_upload_second_is_changed", LocalFile(kLocal, kLocal), Exact(kLocal), 0, {}, false, false},
    {"same_minute_upload_second_is_changed", LocalFile(kLocal, kLocal), Listed(kMinute), 0, kLocal, false, true},
    {"local_clock_upload_second_is_changed", LocalFile(kLocal, kLocal), Listed(kMinute + kIst), 330, kLocal + kIst,
     false, true},
    {"listed_minute_starting_at_the_local_second_asks", LocalFile(kMinute, kMinute), Listed(kMinute), 0, kMinute + 20,
     true, true},
    {"listed_next_minute_is_current_unasked", LocalFile(kLocal, kLocal), Listed(kMinute + 60), 0, {}, true, false},
    {"listed_minute_before_is_changed_unasked", LocalFile(kLocal, kLocal), Listed(kMinute - 60), 0, {}, false, false},
    {"same_minute_later_second_is_current", LocalFile(kLocal, kLocal), Listed(kMinute), 0, kLocal + 15, true, true},
    {"same_minute_earlier_second_is_changed", LocalFile(kLocal, kLocal), Listed(kMinute), 0, kLocal - 10, false, true},
    {"same_minute_without_an_answer_is_changed", LocalFile(kLocal, kLocal), Listed(kMinute), 0, std::nullopt, false,
     true},
    {"time_dif_moves_the_local_time_onto_the_server_clock", LocalFile(kLocal, kLocal), Listed(kMinute + kIst), 330,
     kLocal + 15, true, true},
    // MDTM on the LIST's clock (it agrees with the LIST time to the
    // minute): compared with the local time shifted the same way.
    {"local_clock_answer_later_is_current", LocalFile(kLocal, kLocal), Listed(kMinute + kIst), 330, kLocal + kIst + 15,
     true, true},
    {"local_clock_answer_earlier_is_changed", LocalFile(kLocal, kLocal), Listed(kMinute + kIst), 330,
     kLocal + kIst - 10, false, true},
    // A UTC answer to a server whose LIST is in local time.
    {"utc_answer_later_is_current", LocalFile(kLocal, kLocal), Listed(kMinute + kIst), 330, kLocal + 15, true, true},
    {"utc_answer_earlier_is_changed", LocalFile(kLocal, kLocal), Listed(kMinute + kIst), 330, kLocal - 10, false, true},
    // A listing that shows a year says only the day.
    {"listed_day_holding_the_local_time_asks", LocalFile(kLocal, kLocal), Listed(kLocal - 36030, 86400), 0, kLocal + 5,
     true, true},
    {"listed_day_after_is_current_unasked",
     LocalFile(kLocal, kLocal),
     Listed(kLocal - 36030 + 86400, 86400),
     0,
     {},
     true,
     false},
};

class ExactTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ExactTime, DecidesAndAsksOnlyWhereTheListingCannot) {
  const TimeCase &c = GetParam();
  tarnwell::ProfileRecord settings;
  settings.TimeDif = static_cast<int16_t>(c.time_dif);
  int asked = 0;
  const bool current = tarnwell::RemoteIsCurrent(
      c.local, c.remote, settings,
      [&]() {
        ++asked;
        return c.told;
      },
      c.kept);
  EXPECT_EQ(current, c.current);
  EXPECT_EQ(asked, c.asks ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactTime, ::testing::ValuesIn(kTimeCases),
                         [](const ::testing::TestParamInfo<TimeCase> &info) { return info.param.label; });

TEST(ModificationTimeReply, ReadsTheTimeAndNothingElse) {
  const int64_t t = CalendarSeconds(2026, 12, 21, 12, 32, 7);
  EXPECT_EQ(tarnwell::ParseModificationTimeReply("213 20261221123207"), t);
  EXPECT_EQ(tarnwell::ParseModificationTimeReply("213 20261221123207.250"), t);
  for (const char *bad : {"", "213", "550 No such file.", "213 2026122112320", "213 2026122112320x",
                          "213 20261321123207", "213 20261221243207", "213 20261221123207 extra", "200 20261221123207"})
    EXPECT_EQ(tarnwell::ParseModificationTimeReply(bad), std::nullopt) << bad;
}

// Whole runs: ten files published, then three rounds of five same-size
// edits, each published a moment later.
struct SameMinuteEdits : Publish {
  void WriteNow(const std::string &name, const std::string &content) { Write(name, content); }
  // The files the last run sent, by name: STOR straight to a name, or to a
  // temporary name renamed over it (RNTO).
  Lines Stored() const {
    Lines names;
    std::string line;
    for (char c : Trace() + "\n") {
      if (c == '\n') {
        const bool temporary = line.find(".tarnwell-part.") != std::string::npos;
        if (line.rfind("STOR ./", 0) == 0 && !temporary) names.push_back(line.substr(7));
        if (line.rfind("RNTO ./", 0) == 0) names.push_back(line.substr(7));
        line.clear();
      } else if (c != '\r') {
        line += c;
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void ThreeRoundsUploadExactlyTheEditedFiles() {
    for (int i = 0; i < 10; ++i) WriteNow("f" + std::to_string(i) + ".txt", "version 0");
    WriteOld("old.txt", "an old file");
    RunOnce();
    ASSERT_EQ(Stored().size(), 11u) << Trace();
    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      // A second apart from the upload: the server keeps whole seconds.
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      Lines edited;
      for (int i = round - 1; i < round + 4; ++i) {
        const std::string name = "f" + std::to_string(i % 10) + ".txt";
        WriteNow(name, "version " + std::to_string(round));
        edited.push_back(name);
      }
      std::sort(edited.begin(), edited.end());
      RunOnce();
      EXPECT_EQ(Stored(), edited) << Trace();
      EXPECT_EQ(Errors(), Lines{});
    }
    RunOnce();
    EXPECT_EQ(Stored(), Lines{}) << Trace();
    EXPECT_EQ(Errors(), Lines{});
    EXPECT_EQ(testsupport::ReadFile(server->Root() / "f3.txt"), "version 3");
  }
};

TEST_F(SameMinuteEdits, MachineListingAndKeptTimes) {
  StartServer();
  ThreeRoundsUploadExactlyTheEditedFiles();
  // Exact listings need no MDTM, and the server keeps the local file's time.
  EXPECT_EQ(TraceCount("MDTM"), 0);
  EXPECT_EQ(fs::last_write_time(server->Root() / "old.txt"), fs::last_write_time(Site() / "old.txt"));
}

TEST_F(SameMinuteEdits, ListTimesAskMdtmOnlyForFilesTheMinuteCannotDecide) {
  StartServer({"--no-mlst"});
  ThreeRoundsUploadExactlyTheEditedFiles();
  // The last run changed nothing: only the ten files written within the
  // minute of their upload were asked for; the old file is clearly current.
  EXPECT_LE(TraceCount("MDTM"), 10) << Trace();
  EXPECT_EQ(TraceCount("MDTM ./old.txt") + TraceCount("MDTM old.txt"), 0) << Trace();
  EXPECT_EQ(TraceCount("MFMT"), 0);
}

// An edit made right after a publish, within the second in which the
// upload ended: the server's time (the upload's, to the second) equals the
// edited file's second, and the edit must still be published.
TEST_F(SameMinuteEdits, AnEditWithinTheUploadsSecondIsPublished) {
  StartServer({"--no-mlst"});
  WriteNow("page.html", "version 0");
  RunOnce();
  ASSERT_EQ(Stored(), Lines{"page.html"}) << Trace();
  WriteNow("page.html", "version 1");
  fs::last_write_time(Site() / "page.html", fs::last_write_time(server->Root() / "page.html"));
  // Past that second, so that this upload's own second is a later one.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  RunOnce();
  EXPECT_EQ(Stored(), Lines{"page.html"}) << Trace();
  EXPECT_EQ(testsupport::ReadFile(server->Root() / "page.html"), "version 1");
  RunOnce();
  EXPECT_EQ(Stored(), Lines{}) << Trace();
  EXPECT_EQ(Errors(), Lines{});
}

// A server that lists and answers MDTM in its own local time, 5 h 30 ahead
// of UTC, as vsftpd with use_localtime=YES does; TimeDif says so.
TEST_F(SameMinuteEdits, ServerLocalTimeInListAndMdtm) {
  StartServer({"--no-mlst", "--tz", "IST-5:30"});
  settings.TimeDif = 330;
  ThreeRoundsUploadExactlyTheEditedFiles();
}

// LIST in the server's local time, MDTM in UTC, and a TimeDif that does not
// say so: the offset measured on one file is reported once, with the value
// to set.
TEST_F(Publish, AClockOffsetThatTimeDifDoesNotShowIsReported) {
  StartServer({"--no-mlst", "--tz", "IST-5:30", "--utc-mdtm"});
  Write("index.html", "home");
  RunOnce();
  RunOnce();
  EXPECT_EQ(Errors(), Lines{"Warning - the server's clock is 330 minutes ahead of the local clock (measured on "
                            "index.html), but TimeDif is 0: set TimeDif to 330"});
  settings.TimeDif = 330;
  RunOnce();
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_EQ(TraceCount("STOR"), 0) << Trace();
}

// A server that lists and answers MDTM in its own local time: LIST and
// MDTM agree with each other, so only the time of a file just uploaded,
// against the local clock at the end of its upload, shows the offset. The
// warning comes in the first run, when TimeDif does not say so.
struct ZoneCase {
  const char *label;
  const char *zone;  // the server's TZ
  int time_dif;
  int measured;  // the offset the warning gives; none when it is time_dif
};
void PrintTo(const ZoneCase &c, std::ostream *os) { *os << c.label; }

struct ClockOnServerLocalTime : Publish, ::testing::WithParamInterface<ZoneCase> {};

TEST_P(ClockOnServerLocalTime, TheFirstUploadShowsAnOffsetTimeDifDoesNotSay) {
  const ZoneCase &c = GetParam();
  StartServer({"--no-mlst", "--tz", c.zone});
  settings.TimeDif = static_cast<int16_t>(c.time_dif);
  Write("index.html", "home");
  RunOnce();
  ASSERT_EQ(TraceCount("STOR"), 1) << Trace();
  const Lines expected = c.measured == c.time_dif
                             ? Lines{}
                             : Lines{"Warning - the server's clock is " + std::to_string(c.measured) +
                                     " minutes ahead of the local clock (measured on index.html), but TimeDif is " +
                                     std::to_string(c.time_dif) + ": set TimeDif to " + std::to_string(c.measured)};
  EXPECT_EQ(Errors(), expected) << Trace();
  // The check asks for the one uploaded file only.
  EXPECT_EQ(TraceCount("MDTM"), 1) << Trace();
}

const ZoneCase kZoneCases[] = {
    {"two_hours_ahead_time_dif_0", "XXX-2", 0, 120},
    {"two_hours_ahead_time_dif_120", "XXX-2", 120, 120},
    {"five_hours_behind_time_dif_0", "XXX+5", 0, -300},
};

INSTANTIATE_TEST_SUITE_P(Zones, ClockOnServerLocalTime, ::testing::ValuesIn(kZoneCases),
                         [](const ::testing::TestParamInfo<ZoneCase> &info) { return info.param.label; });

}  // namespace
}  // namespace publishtest
