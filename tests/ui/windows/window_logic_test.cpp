// The windows' logic that needs no window: number boxes, the upload
// percentage, the name rule and the chooser's lists.
#include "ui/windows/window_logic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/run_errors.h"
#include "test_ftp_server.h"

namespace tarnwell {
namespace {

// An unreadable text gives 0 instead of an error, and the whole text has to be a number: "12a" is
// 0, not 12, and a leading blank spoils " 7" as well. The result alone therefore cannot tell a
// typed 0 from a bad text. 32767 and -32768 are the two ends of int16_t and must still pass.
TEST(NumberBoxValue, TextsAndTheirValues) {
  struct Case {
    const char *text;
    int16_t value;
  };
  const Case cases[] = {
      {"0", 0},   {"10", 10}, {"-60", -60}, {"+5", 5}, {"32767", 32767}, {"-32768", -32768},
      {"abc", 0}, {"", 0},    {"12a", 0},   {"-", 0},  {" 7", 0},        {"1.5", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(NumberBoxValue(c.text), c.value) << '"' << c.text << '"';
}

// One step past either end throws instead of wrapping round. The long row of nines does not fit 64
// bits either, so an overflow while reading the digits has to end in this error too, not in the 0
// of an unreadable text.
TEST(NumberBoxValue, OutOfRangeIsARangeCheckError) {
  for (const char *text : {"40000", "32768", "-32769", "99999999999999999999999"}) {
    try {
      NumberBoxValue(text);
      ADD_FAILURE() << text << " was accepted";
    } catch (const UnhandledError &e) {
      EXPECT_STREQ(e.what(), "Range check error") << text;
    }
  }
}

// The percentage is rounded down, so 100 appears only when all is done: 799 of 800 is 99.875 and
// gives 99. The rows near kMax rule out a plain done * 100 in 64 bits, which would overflow there.
TEST(WholePercent, ExactForAnyCounts) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t done, total, percent;
  };
  const Case cases[] = {
      {600, 800, 75},
      {0, 800, 0},
      {800, 800, 100},
      {799, 800, 99},
      // 100 times the size is beyond 32 bits.
      {37'500'000, 50'000'000, 75},
      {2'147'483'000, 2'147'483'647, 99},
      // Beyond 2 GiB, and at the very top of the 64-bit range.
      {3'000'000'000LL, 4'000'000'000LL, 75},
      {kMax / 2, kMax, 49},
      {kMax - 1, kMax, 99},
      {kMax, kMax, 100},
  };
  for (const Case &c : cases) EXPECT_EQ(WholePercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

// No text is expected at either end of the scale: 5 of 800 is 0.6 percent, which rounds down to 0
// and counts as nothing sent. The row with a total of 0 also checks that nothing is divided by it.
TEST(UploadProgressText, WhenTheTimerShowsAPercentage) {
  struct Case {
    const char *name;
    bool row_active;
    int64_t done, total;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"three quarters", true, 600, 800, "index.html   (75%)"},
      {"hundredfold beyond 32 bits", true, 37'500'000, 50'000'000, "index.html   (75%)"},
      {"no transfer", true, 0, 0, std::nullopt},
      {"copy row not active", false, 600, 800, std::nullopt},
      {"nothing sent yet", true, 5, 800, std::nullopt},
      {"all sent", true, 800, 800, std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(UploadProgressText("index.html", c.row_active, c.done, c.total), c.text) << c.name;
}

TEST(NameDialogAccepts, OnlyANewNonEmptyName) {
  EXPECT_FALSE(NameDialogAccepts("", false));
  EXPECT_FALSE(NameDialogAccepts("Site", true));
  EXPECT_TRUE(NameDialogAccepts("Site", false));
}

// The expected paths keep the order of the table, and the second line for / adds nothing. A line
// without a mount point is skipped without an error.
TEST(VolumeMountPoints, RealVolumesOnly) {
  // The table writes a blank inside a path as a backslash and its octal code 040, which has to be
  // turned back into a blank.
  const std::string mounts =
      "sysfs /sys sysfs rw,nosuid 0 0\n"
      "proc /proc proc rw 0 0\n"
      "/dev/sda1 / ext4 rw,relatime 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
      "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n"
      "/dev/sda1 / ext4 rw 0 0\n"
      "broken-line\n";
  const std::vector<std::filesystem::path> expected = {"/", "/media/usb stick", "/mnt/nfs"};
  EXPECT_EQ(VolumeMountPoints(mounts), expected);
}

// The home directory is passed with a trailing slash and the volume without one. As paths these
// compare unequal, so the slash has to go before duplicates are dropped.
TEST(StartPlaces, RootHomeThenVolumesEachOnce) {
  const std::vector<std::filesystem::path> expected = {"/", "/home/ann", "/media/usb"};
  EXPECT_EQ(StartPlaces("/home/ann/", {"/", "/media/usb", "/home/ann"}), expected);
}

TEST(DirListEntries, ComponentsThenSubDirectoriesAsOnDisk) {
  testsupport::TempDir temp;
  const auto site = temp.Path() / "My Site";
  testsupport::WriteFile(site / "Images" / "a.png", "x");
  testsupport::WriteFile(site / "about" / "index.html", "x");
  testsupport::WriteFile(site / ".git" / "HEAD", "x");
  testsupport::WriteFile(site / "index.html", "x");
  std::filesystem::create_directory(site / "zeta");
  std::filesystem::create_directory_symlink(site / "about", site / "link-to-about");

  const auto entries = DirListEntries(site);
  // Root first, one entry per component down to the site, which is current.
  std::vector<std::filesystem::path> components;
  // Walking an absolute path yields "/" first and then each name, so the site itself sits at index
  // components.size() - 1.
  for (const auto &part : site) components.push_back(part);
  // The 3 are about, Images and zeta. This is an ASSERT because the indexing below would run past
  // the end of a shorter list.
  ASSERT_EQ(entries.size(), components.size() + 3);
  EXPECT_EQ(entries.front().path, "/");
  const DirListEntry &current = entries[components.size() - 1];
  EXPECT_EQ(current.path, site);
  EXPECT_EQ(current.text, "My Site");
  EXPECT_TRUE(current.current);
  // Then the sub-directories, letter case kept, sorted without regard to it,
  // hidden ones and links left out.
  std::vector<std::string> subs;
  for (std::size_t i = components.size(); i < entries.size(); ++i) {
    subs.push_back(entries[i].text);
    EXPECT_EQ(entries[i].path, site / entries[i].text);
    EXPECT_EQ(entries[i].depth, current.depth + 1);
    EXPECT_FALSE(entries[i].current);
  }
  // A sort by character code would put Images first, since capitals come before small letters.
  EXPECT_EQ(subs, (std::vector<std::string>{"about", "Images", "zeta"}));
}

}  // namespace
}  // namespace tarnwell
