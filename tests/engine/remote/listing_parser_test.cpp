#include "engine/listing_parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/run_data.h"

namespace {

using tarnwell::ListingDate;
using tarnwell::ListingEntry;
using tarnwell::ListingEntryKind;
using Kind = tarnwell::ListingEntryKind;

struct LineCase {
  const char *label;
  std::string line;
  ListingDate today;
  Kind kind;
  std::string name = "";
  int64_t size = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  std::string year_text = "";
};

constexpr ListingDate k10Mar1998{1998, 3, 10};
constexpr ListingDate k1Jan2027{2027, 1, 1};
constexpr ListingDate k31Dec2026{2026, 12, 31};
constexpr ListingDate k22Dec2026{2026, 12, 22};

const std::string kLongName(300, 'n');

const LineCase kLineCases[] = {
    {"file_with_time_of_day_in_a_later_month_is_last_year",
     "-rw-r--r--   1 web  users  4096 Apr 30 14:07 my page.htm", k10Mar1998, Kind::File, "my page.htm", 4096, 1997, 4,
     30, 14, 7, "(probably not this year)"},
    {"directory_with_year", "drwxr-xr-x   2 web  users   512 Jan  5  1996 old", k10Mar1998, Kind::Directory, "old"},
    {"no_group_column_with_year", "-rw-r--r--  1 web  4096 Dec 01 1995 a.gif", k10Mar1998, Kind::File, "a.gif", 4096,
     1995, 12, 1, 0, 0, "(1995)"},
    {"no_group_column_with_time", "-rw-r--r--  1 web  77 Mar 09 08:05 b.gif", k10Mar1998, Kind::File, "b.gif", 77, 1998,
     3, 9, 8, 5, "(probably this year)"},
    {"total_line", "total 12", k10Mar1998, Kind::Ignored},
    {"blank_line", "", k10Mar1998, Kind::Ignored},
    {"spaces_only", "      ", k10Mar1998, Kind::Ignored},
    {"other_listing_style", "01-05-20  10:00AM       <DIR>          old", k10Mar1998, Kind::Ignored},
    {"empty_name", "-rw-r--r--   1 web  users  4096 Apr 30 14:07", k10Mar1998, Kind::Failure},
    {"empty_name_after_trailing_spaces", "-rw-r--r--   1 web  users  4096 Apr 30 14:07   ", k10Mar1998, Kind::Failure},
    {"size_not_a_number", "-rw-r--r--   1 web  users  40x6 Apr 30 14:07 a", k10Mar1998, Kind::Failure},
    {"negative_size", "-rw-r--r--   1 web  users  -5 Apr 30 14:07 a", k10Mar1998, Kind::Failure},
    {"size_beyond_64_bits", "-rw-r--r--   1 web  users  99999999999999999999 Apr 30 14:07 a", k10Mar1998,
     Kind::Failure},
    {"day_beyond_16_bits", "-rw-r--r--   1 web  users  1 Apr 40000 14:07 a", k10Mar1998, Kind::Failure},
    {"hour_not_a_number", "-rw-r--r--   1 web  users  1 Apr 30 ab:07 a", k10Mar1998, Kind::Failure},
    {"minute_missing", "-rw-r--r--   1 web  users  1 Apr 30 14: a", k10Mar1998, Kind::Failure},
    {"year_not_a_number", "-rw-r--r--   1 web  users  1 Apr 30 19x5 a", k10Mar1998, Kind::Failure},
    {"file_over_4_gib", "-rw-r--r--   1 web  users  5000000000 Jan 05  2020 big.iso", k10Mar1998, Kind::File, "big.iso",
     5000000000, 2020, 1, 5, 0, 0, "(2020)"},
    {"lower_case_month_is_month_0", "-rw-r--r--   1 web  users  3 jan 05  2020 m.txt", k10Mar1998, Kind::File, "m.txt", 3,
     2020, 0, 5, 0, 0, "(2020)"},
    {"runs_of_spaces_in_name_kept", "-rw-r--r--   1 web  users  3 Jan 05  2020 two  spaces   here.txt", k10Mar1998,
     Kind::File, "two  spaces   here.txt", 3, 2020, 1, 5, 0, 0, "(2020)"},
    {"name_of_many_words", "-rw-r--r--   1 web  users  3 Jan 05  2020 a b c d e f g h i j k l.txt", k10Mar1998,
     Kind::File, "a b c d e f g h i j k l.txt", 3, 2020, 1, 5, 0, 0, "(2020)"},
    {"name_of_many_words_without_group", "-rw-r--r--   1 web  3 Jan 05 10:00 a b c d e f g h i j k l.txt", k10Mar1998,
     Kind::File, "a b c d e f g h i j k l.txt", 3, 1998, 1, 5, 10, 0, "(probably this year)"},
    {"directory_of_many_words", "drwxr-xr-x   2 web  users  512 Jan 05  2020 my  old   pages", k10Mar1998,
     Kind::Directory, "my  old   pages"},
    {"trailing_spaces_of_name_kept", "-rw-r--r--   1 web  users  3 Jan 05  2020 pad  ", k10Mar1998, Kind::File, "pad  ", 3,
     2020, 1, 5, 0, 0, "(2020)"},
    {"name_looking_like_a_year", "-rw-r--r--   1 web  users  3 Jan 05 10:00 2001", k10Mar1998, Kind::File, "2001", 3,
     1998, 1, 5, 10, 0, "(probably this year)"},
    {"symbolic_link_ignored", "lrwxrwxrwx   1 web  users  10 Jan 05 10:00 link.html -> index.html", k10Mar1998,
     Kind::Ignored},
    {"dot_file_is_an_entry", "-rw-r--r--   1 web  users  10 Jan 05 10:00 .htaccess", k10Mar1998, Kind::File,
     ".htaccess", 10, 1998, 1, 5, 10, 0, "(probably this year)"},
    {"dot_directory_is_an_entry", "drwxr-xr-x   2 web  users  512 Jan 05 10:00 .well-known", k10Mar1998,
     Kind::Directory, ".well-known"},
    {"dot_dot_prefixed_name_is_an_entry", "-rw-r--r--   1 web  users  1 Jan 05  2020 ..x", k10Mar1998, Kind::File, "..x",
     1, 2020, 1, 5, 0, 0, "(2020)"},
    {"current_directory_ignored", "drwxr-xr-x   2 web  users  512 Jan 05 10:00 .", k10Mar1998, Kind::Ignored},
    {"parent_directory_ignored", "drwxr-xr-x   2 web  users  512 Jan 05 10:00 ..", k10Mar1998, Kind::Ignored},
    {"upper_case_d_is_a_directory", "Drwxr-xr-x   2 web  users  512 Jan 05 10:00 Up", k10Mar1998, Kind::Directory, "Up"},
    {"directory_with_year_and_time", "drwxr-xr-x   2 web  users  512 Jan  5  1996 12:00 old", k10Mar1998,
     Kind::Directory, "old"},
    {"year_far_ahead_loses_1900", "-rw-r--r--   1 web  users  3 Jan 05  2999 f", k10Mar1998, Kind::File, "f", 3, 1099, 1,
     5, 0, 0, "(1099)"},
    {"new_year_day_later_date_is_last_year", "-rw-r--r--   1 web  users  3 Jan 05 10:00 f", k1Jan2027, Kind::File, "f", 3,
     2026, 1, 5, 10, 0, "(probably not this year)"},
    {"new_year_day_today_is_this_year", "-rw-r--r--   1 web  users  3 Jan 01 00:01 f", k1Jan2027, Kind::File, "f", 3,
     2027, 1, 1, 0, 1, "(probably this year)"},
    {"new_year_day_december_is_last_year", "-rw-r--r--   1 web  users  3 Dec 31 23:59 f", k1Jan2027, Kind::File, "f", 3,
     2026, 12, 31, 23, 59, "(probably not this year)"},
    {"new_years_eve_january_is_this_year", "-rw-r--r--   1 web  users  3 Jan 01 09:30 f", k31Dec2026, Kind::File, "f", 3,
     2026, 1, 1, 9, 30, "(probably this year)"},
    {"name_longer_than_a_record_is_cut", "-rw-r--r--   1 web  users  3 Jan 05  2020 " + kLongName, k10Mar1998,
     Kind::File, std::string(tarnwell::kMaxNameLength, 'n'), 3, 2020, 1, 5, 0, 0, "(2020)"},
    // What the test server really sends (tests/data/listings/pyftpdlib.txt).
    {"server_file", "-rw-r--r--   1 root     root            5 Dec 22 13:56 index.html", k22Dec2026, Kind::File,
     "index.html", 5, 2026, 12, 22, 13, 56, "(probably this year)"},
    {"server_old_file", "-rw-r--r--   1 root     root            0 Jan 05  2020 old.htm", k22Dec2026, Kind::File,
     "old.htm", 0, 2020, 1, 5, 0, 0, "(2020)"},
    {"server_directory", "drwxr-xr-x   2 root     root         4096 Dec 22 13:56 my dir", k22Dec2026,
     Kind::Directory, "my dir"},
};

void PrintTo(const LineCase &c, std::ostream *os) { *os << c.label; }

class ListingLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ListingLine, ParsesAsExpected) {
  const LineCase &c = GetParam();
  const ListingEntry entry = tarnwell::ParseListingLine(c.line, c.today);
  ASSERT_EQ(entry.kind, c.kind) << c.line << " / " << entry.failure;
  if (c.kind == Kind::File || c.kind == Kind::Directory) {
    EXPECT_EQ(entry.name, c.name);
  }
  if (c.kind != Kind::File) return;
  EXPECT_EQ(entry.size, c.size);
  EXPECT_EQ(entry.year, c.year);
  EXPECT_EQ(entry.month, c.month);
  EXPECT_EQ(entry.day, c.day);
  EXPECT_EQ(entry.hour, c.hour);
  EXPECT_EQ(entry.minute, c.minute);
  EXPECT_EQ(entry.year_text, c.year_text);
  EXPECT_EQ(entry.time_key, tarnwell::MakeTimeKey(c.year, c.month, c.day, c.hour * 60 + c.minute));
}

INSTANTIATE_TEST_SUITE_P(Lines, ListingLine, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase> &info) { return info.param.label; });

TEST(ListingLineKey, MatchesTheWorkedExample) {
  const ListingEntry entry =
      tarnwell::ParseListingLine("-rw-r--r--   1 web  users  4096 Apr 30 14:07 my page.htm", k10Mar1998);
  EXPECT_EQ(entry.time_key, 1997 * 500 + 4 * 32 + 30 + 847.0L / 1440);
}

// The captured listing of the test server, read as the remote scan reads
// "ftpdir.tmp": CR LF line ends.
TEST(CapturedListing, TestServerListingReadsWhole) {
  std::ifstream in(std::string(TARNWELL_LISTINGS_DIR) + "/pyftpdlib.txt", std::ios::binary);
  ASSERT_TRUE(in);
  struct Expected {
    Kind kind;
    std::string name;
    int64_t size;
  };
  const std::vector<Expected> expected = {
      {Kind::File, ".htaccess", 1},
      {Kind::File, "a name of many words in it.txt", 1},
      {Kind::Directory, "docs", 0},
      {Kind::File, "index.html", 5},
      {Kind::Ignored, "", 0},
      {Kind::File, "two  spaces.txt", 10},
      {Kind::Directory, "my dir", 0},
      {Kind::File, "old.htm", 0},
      {Kind::File, "In Here.htm", 2},
  };
  std::string line;
  std::size_t index = 0;
  while (std::getline(in, line)) {
    ASSERT_LT(index, expected.size());
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    const ListingEntry entry = tarnwell::ParseListingLine(line, k22Dec2026);
    EXPECT_EQ(entry.kind, expected[index].kind) << line;
    if (entry.kind != Kind::Ignored) {
      EXPECT_EQ(entry.name, expected[index].name) << line;
    }
    if (entry.kind == Kind::File) {
      EXPECT_EQ(entry.size, expected[index].size) << line;
    }
    ++index;
  }
  EXPECT_EQ(index, expected.size());
}

}  // namespace
