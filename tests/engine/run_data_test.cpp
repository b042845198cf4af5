/*
 * Checks small parts of a run: the numeric key that orders file times, the rounding of bytes to
 * kilobytes, the life of the inventory tables and the wait that processes messages. The tests
 * share no state. Where several inputs go through one check they sit in a table, and the wait is
 * measured on the recording view's own clock.
 */
#include <gtest/gtest.h>

#include "engine/run.h"
#include "recording_view.h"

namespace {

using tarnwell::MakeTimeKey;

// Tolerance finer than a double's resolution at keys near 10^6 (about
// 1.2e-10): the key must be formed in extended precision.
constexpr long double kExtendedTolerance = 1e-12L;

struct TimeKeyCase {
  const char *name;
  int year, month, day;
  int32_t minutes;
  long double expected;
};

// The expected key is year * 500 + month * 32 + day + minutes / 1440: 3 July gives 7 * 32 + 3 =
// 227. Minutes may be negative or exceed a day, and 1470 adds 1470 / 1440 with no carry into the
// date.
TEST(MakeTimeKey, MatchesTheKeyFormula) {
  const TimeKeyCase cases[] = {
      {"ten_past_ten_timedif_0", 1998, 7, 3, 606, 1998.0L * 500 + 227 + 606.0L / 1440},
      {"server_one_hour_ahead", 1998, 7, 3, 666, 1998.0L * 500 + 227 + 666.0L / 1440},
      {"half_past_midnight_timedif_minus_60", 1998, 7, 3, -29, 1998.0L * 500 + 227 - 29.0L / 1440},
      {"minute_count_not_normalised", 2024, 2, 28, 1440 + 30, 2024.0L * 500 + 92 + 1470.0L / 1440},
      {"last_minute_of_the_day", 2026, 12, 31, 1439, 2026.0L * 500 + 415 + 1439.0L / 1440},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const long double key = MakeTimeKey(c.year, c.month, c.day, c.minutes);
    // The subtraction is done in long double and only the tiny difference is narrowed, so the cast
    // does not blur the comparison.
    EXPECT_NEAR(static_cast<double>(key - c.expected), 0.0, static_cast<double>(kExtendedTolerance));
  }
}

// Day parts reach at most 12 * 32 + 31 = 415, below the 500 that separates two years.
TEST(MakeTimeKey, OrderingProperties) {
  // Same minute on both sides with TimeDif 0: local key (minute + 1) is one
  // 1440th above the remote key.
  const long double remote = MakeTimeKey(1998, 7, 3, 606);
  const long double local = MakeTimeKey(1998, 7, 3, 606 + 1);
  EXPECT_NEAR(static_cast<double>(local - remote - 1.0L / 1440), 0.0, static_cast<double>(kExtendedTolerance));
  EXPECT_GT(local, remote);
  // 00:30 with TimeDif -60 lies below the same day's midnight.
  EXPECT_LT(MakeTimeKey(1998, 7, 3, 30 + 1 - 60), MakeTimeKey(1998, 7, 3, 0));
  // Days are units within a month; 31 January and 1 February are two apart.
  EXPECT_NEAR(static_cast<double>(MakeTimeKey(1998, 2, 1, 0) - MakeTimeKey(1998, 1, 31, 0)), 2.0, 1e-9);
  // A later year always wins over any day of the year before.
  EXPECT_GT(MakeTimeKey(1999, 1, 1, 0), MakeTimeKey(1998, 12, 31, 1439));
}

// Exact halves go to the even kilobyte: 1536 is 1.5 and gives 2, 2560 is 2.5 and also gives 2.
TEST(KilobytesRounded, HalvesGoToTheEvenNeighbour) {
  const struct {
    int64_t bytes, kb;
  } cases[] = {
      {0, 0},    {511, 0},  {512, 0},  {513, 1},  {1024, 1}, {1535, 1},
      {1536, 2}, {2560, 2}, {2561, 3}, {3584, 4}, {4608, 4}, {int64_t{3} << 30, int64_t{3} << 20},
  };
  for (const auto &c : cases) EXPECT_EQ(tarnwell::KilobytesRounded(c.bytes), c.kb) << c.bytes << " bytes";
}

TEST(Inventory, CreateGivesTheSlotTablesAndReleaseForgetsThem) {
  tarnwell::Inventory inventory;
  inventory.Create(true);
  EXPECT_TRUE(inventory.created);
  // 2001 entries make index 2000 valid.
  ASSERT_EQ(inventory.Dirs.size(), 2001u);
  ASSERT_EQ(inventory.LongDirs.size(), 2001u);
  ASSERT_EQ(inventory.DiskDirs.size(), 2001u);
  ASSERT_EQ(inventory.FirstFile.size(), 2001u);
  ASSERT_EQ(inventory.LastFile.size(), 2001u);
  EXPECT_EQ(inventory.FirstFile[2000], 0);
  EXPECT_EQ(inventory.LastFile[0], 0);
  EXPECT_EQ(inventory.Dirs[1234], "");
  inventory.Files.emplace_back();
  inventory.FileCount = 1;
  inventory.Release();
  EXPECT_FALSE(inventory.created);
  EXPECT_TRUE(inventory.Dirs.empty());
  EXPECT_TRUE(inventory.Files.empty());
  EXPECT_EQ(inventory.FileCount, 0);

  tarnwell::Inventory remote;
  remote.Create(false);
  // The flag decides whether LongDirs gets slots; Dirs is sized either way.
  EXPECT_TRUE(remote.LongDirs.empty());
  EXPECT_EQ(remote.Dirs.size(), 2001u);
}

TEST(WaitProcessingMessages, WaitsOnTheViewClockProcessingMessages) {
  const struct {
    double seconds;
    int min_messages;
  } cases[] = {{0.0, 1}, {1.0, 50}, {10.0, 500}};
  for (const auto &c : cases) {
    testsupport::RecordingView view;
    const auto start = view.Now();
    tarnwell::WaitProcessingMessages(view, c.seconds);
    const auto waited = std::chrono::duration<double>(view.Now() - start).count();
    EXPECT_GE(waited, c.seconds);
    EXPECT_LT(waited, c.seconds + 0.05);
    // Even a wait of zero seconds must process messages once; 50 calls in one second means a gap
    // of 20 ms or less on average.
    EXPECT_GE(view.process_messages_calls, c.min_messages) << c.seconds;
  }
}

}  // namespace
