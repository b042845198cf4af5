/*
 * Checks how one line of an FTP directory listing becomes a ListingEntry, in the long LIST form,
 * whose missing year is guessed from a given date, and in the machine form of MLSD, which carries
 * a full time. Hand-written tables feed single lines to the two parsers and compare the fields
 * that count for the expected kind. Captured listings go through CapturedLines, ParseCapture and
 * Sorted, and are then held against one shared list of entries plus what a given server adds to
 * it. The last tests pin the calendar arithmetic and the date on the server's clock that the year
 * guess rests on. The tables are constant; the one piece of process state changed here is the TZ
 * variable, which its test puts back.
 */
#include "engine/listing_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/run_data.h"

namespace {

using tarnwell::ListingDate;
using tarnwell::ListingEntry;
using tarnwell::ListingEntryKind;
using Kind = tarnwell::ListingEntryKind;

// One LIST line and what it must parse to. The expected kind decides how much of a row is
// compared: a file in full, a directory by name alone, ignored and failed lines by kind alone.
// Rows may therefore stop early and leave the rest at the defaults.
struct LineCase {
  // Doubles as the test's name, so it must be unique in its table and hold nothing but letters,
  // digits and underscores, or GoogleTest refuses the suite.
  const char *label;
  std::string line;
  // The date the parser takes as today. It is passed in rather than read from the clock, so the
  // guessed years do not change with the day the tests run.
  ListingDate today;
  Kind kind;
  std::string name = "";
  // 64 bits wide because listed files may pass 4 GiB: the row with 5000000000 would not fit in 32
  // bits.
  int64_t size = 0;
  // For a line that shows a year instead of a time, hour and minute are expected as 0. Month 0 is
  // a legal result too: it is what an unrecognised month such as "jan" gives.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  // The parser's remark on the year: the year itself in brackets when the line shows one,
  // otherwise whether the guess fell on this year or not.
  std::string year_text = "";
};

// A day early in the year, so that most months lie ahead of it: "Apr 30 14:07" must fall back to
// 1997, while "Mar 09 08:05" stays in 1998.
constexpr ListingDate k10Mar1998{1998, 3, 10};
// The first and last day of a year are the edges of the guess. From 1 January, "Dec 31" and "Jan
// 05" both belong to 2026; from 31 December, "Jan 01" is still of 2026.
constexpr ListingDate k1Jan2027{2027, 1, 1};
constexpr ListingDate k31Dec2026{2026, 12, 31};
// Also the date handed to the parser for the captured listings. In the table it shows the one day
// of tolerance: Dec 23 counts as 2026, Dec 24 as 2025.
constexpr ListingDate k22Dec2026{2026, 12, 22};

// Longer than the 255 bytes a file name usually may have. It stands above the table because
// objects at namespace scope are initialised in order of definition, and one row builds its line
// from this string.
const std::string kLongName(300, 'n');

// Rows worth knowing before changing the parser: one separator after the time or year is dropped
// and further spaces belong to the name, so "2020   x" gives "  x". After a year, a time is
// skipped if a name follows it ("1996 12:00 old" gives "old") but is itself the name if nothing
// does ("1996 12:34" gives "12:34"). After a time column, a second time is part of the name. A
// year far ahead loses 1900, so 2999 becomes 1099.
const LineCase kLineCases[] = {
    {"file_with_time_of_day_in_a_later_month_is_last_year", "-rw-r--r--   1 web  users  4096 Apr 30 14:07 my page.htm",
     k10Mar1998, Kind::File, "my page.htm", 4096, 1997, 4, 30, 14, 7, "(probably not this year)"},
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
    {"lower_case_month_is_month_0", "-rw-r--r--   1 web  users  3 jan 05  2020 m.txt", k10Mar1998, Kind::File, "m.txt",
     3, 2020, 0, 5, 0, 0, "(2020)"},
    {"runs_of_spaces_in_name_kept", "-rw-r--r--   1 web  users  3 Jan 05  2020 two  spaces   here.txt", k10Mar1998,
     Kind::File, "two  spaces   here.txt", 3, 2020, 1, 5, 0, 0, "(2020)"},
    {"name_of_many_words", "-rw-r--r--   1 web  users  3 Jan 05  2020 a b c d e f g h i j k l.txt", k10Mar1998,
     Kind::File, "a b c d e f g h i j k l.txt", 3, 2020, 1, 5, 0, 0, "(2020)"},
    {"name_of_many_words_without_group", "-rw-r--r--   1 web  3 Jan 05 10:00 a b c d e f g h i j k l.txt", k10Mar1998,
     Kind::File, "a b c d e f g h i j k l.txt", 3, 1998, 1, 5, 10, 0, "(probably this year)"},
    {"directory_of_many_words", "drwxr-xr-x   2 web  users  512 Jan 05  2020 my  old   pages", k10Mar1998,
     Kind::Directory, "my  old   pages"},
    {"trailing_spaces_of_name_kept", "-rw-r--r--   1 web  users  3 Jan 05  2020 pad  ", k10Mar1998, Kind::File, "pad  ",
     3, 2020, 1, 5, 0, 0, "(2020)"},
    {"name_looking_like_a_year", "-rw-r--r--   1 web  users  3 Jan 05 10:00 2001", k10Mar1998, Kind::File, "2001", 3,
     1998, 1, 5, 10, 0, "(probably this year)"},
    {"symbolic_link_ignored", "lrwxrwxrwx   1 web  users  10 Jan 05 10:00 link.html -> index.html", k10Mar1998,
     Kind::Ignored},
    {"dot_file_is_an_entry", "-rw-r--r--   1 web  users  10 Jan 05 10:00 .htaccess", k10Mar1998, Kind::File,
     ".htaccess", 10, 1998, 1, 5, 10, 0, "(probably this year)"},
    {"dot_directory_is_an_entry", "drwxr-xr-x   2 web  users  512 Jan 05 10:00 .well-known", k10Mar1998,
     Kind::Directory, ".well-known"},
    {"dot_dot_prefixed_name_is_an_entry", "-rw-r--r--   1 web  users  1 Jan 05  2020 ..x", k10Mar1998, Kind::File,
     "..x", 1, 2020, 1, 5, 0, 0, "(2020)"},
    {"current_directory_ignored", "drwxr-xr-x   2 web  users  512 Jan 05 10:00 .", k10Mar1998, Kind::Ignored},
    {"parent_directory_ignored", "drwxr-xr-x   2 web  users  512 Jan 05 10:00 ..", k10Mar1998, Kind::Ignored},
    {"upper_case_d_is_a_directory", "Drwxr-xr-x   2 web  users  512 Jan 05 10:00 Up", k10Mar1998, Kind::Directory,
     "Up"},
    {"directory_with_year_and_time", "drwxr-xr-x   2 web  users  512 Jan  5  1996 12:00 old", k10Mar1998,
     Kind::Directory, "old"},
    {"year_far_ahead_loses_1900", "-rw-r--r--   1 web  users  3 Jan 05  2999 f", k10Mar1998, Kind::File, "f", 3, 1099,
     1, 5, 0, 0, "(1099)"},
    {"new_year_day_later_date_is_last_year", "-rw-r--r--   1 web  users  3 Jan 05 10:00 f", k1Jan2027, Kind::File, "f",
     3, 2026, 1, 5, 10, 0, "(probably not this year)"},
    {"new_year_day_today_is_this_year", "-rw-r--r--   1 web  users  3 Jan 01 00:01 f", k1Jan2027, Kind::File, "f", 3,
     2027, 1, 1, 0, 1, "(probably this year)"},
    {"new_year_day_december_is_last_year", "-rw-r--r--   1 web  users  3 Dec 31 23:59 f", k1Jan2027, Kind::File, "f", 3,
     2026, 12, 31, 23, 59, "(probably not this year)"},
    {"new_years_eve_january_is_this_year", "-rw-r--r--   1 web  users  3 Jan 01 09:30 f", k31Dec2026, Kind::File, "f",
     3, 2026, 1, 1, 9, 30, "(probably this year)"},
    // The parser never cuts a name: a name too long to keep is left out where
    // it is recorded, never shortened into another name.
    {"long_name_kept_whole", "-rw-r--r--   1 web  users  3 Jan 05  2020 " + kLongName, k10Mar1998, Kind::File,
     kLongName, 3, 2020, 1, 5, 0, 0, "(2020)"},
    // Names begin one separator after the time or year column.
    {"leading_space_kept", "-rw-r--r--    1 1001     1001           14 Dec 22 18:02  lead.txt", k22Dec2026, Kind::File,
     " lead.txt", 14, 2026, 12, 22, 18, 2, "(probably this year)"},
    {"leading_spaces_after_a_year_kept", "-rw-r--r--   1 web  users  3 Jan 05  2020   x", k10Mar1998, Kind::File, "  x",
     3, 2020, 1, 5, 0, 0, "(2020)"},
    {"directory_beginning_with_a_time", "drwxr-xr-x    2 1001     1001         4096 Dec 22 18:02 10:30 meeting",
     k22Dec2026, Kind::Directory, "10:30 meeting"},
    {"directory_named_like_a_time", "drwxr-xr-x    2 1001     1001         4096 Dec 22 18:02 12:34", k22Dec2026,
     Kind::Directory, "12:34"},
    {"directory_with_a_year_named_like_a_time", "drwxr-xr-x   2 web  users  512 Jan  5  1996 12:34", k10Mar1998,
     Kind::Directory, "12:34"},
    {"file_beginning_with_a_time", "-rw-r--r--   1 web  users  3 Dec 22 18:02 10:30 notes.txt", k22Dec2026, Kind::File,
     "10:30 notes.txt", 3, 2026, 12, 22, 18, 2, "(probably this year)"},
    {"no_group_column_file_named_like_a_time", "-rw-r--r--  1 web  77 Mar 09 08:05 12:34", k10Mar1998, Kind::File,
     "12:34", 77, 1998, 3, 9, 8, 5, "(probably this year)"},
    {"space_padded_day", "-rw-r--r--   1 corpususer corpusgrp        4 Dec  1  1995 old-1995.txt", k22Dec2026,
     Kind::File, "old-1995.txt", 4, 1995, 12, 1, 0, 0, "(1995)"},
    {"glob_characters_are_plain_bytes", "drwxr-xr-x   2 web  users  512 Dec 22 18:02 a[1]", k22Dec2026, Kind::Directory,
     "a[1]"},
    // A server whose clock runs ahead of ours lists files dated tomorrow:
    // they are of this year, not nearly a year old.
    {"tomorrow_is_this_year", "-rw-r--r--   1 web  users  3 Dec 23 01:10 f", k22Dec2026, Kind::File, "f", 3, 2026, 12,
     23, 1, 10, "(probably this year)"},
    {"tomorrow_across_a_month_is_this_year", "-rw-r--r--   1 web  users  3 Apr 01 01:10 f", ListingDate{2026, 3, 31},
     Kind::File, "f", 3, 2026, 4, 1, 1, 10, "(probably this year)"},
    {"two_days_ahead_is_last_year", "-rw-r--r--   1 web  users  3 Dec 24 01:10 f", k22Dec2026, Kind::File, "f", 3, 2025,
     12, 24, 1, 10, "(probably not this year)"},
    // What the test server really sends (tests/data/listings/pyftpdlib.txt).
    {"server_file", "-rw-r--r--   1 root     root            5 Dec 22 13:56 index.html", k22Dec2026, Kind::File,
     "index.html", 5, 2026, 12, 22, 13, 56, "(probably this year)"},
    {"server_old_file", "-rw-r--r--   1 root     root            0 Jan 05  2020 old.htm", k22Dec2026, Kind::File,
     "old.htm", 0, 2020, 1, 5, 0, 0, "(2020)"},
    {"server_directory", "drwxr-xr-x   2 root     root         4096 Dec 22 13:56 my dir", k22Dec2026, Kind::Directory,
     "my dir"},
};

// GoogleTest finds this through the argument's namespace and shows the label in its messages;
// without it a failing row would be printed as raw bytes.
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.label; }

class ListingLine : public ::testing::TestWithParam<LineCase> {};

// The checks narrow step by step from kind to name to the file's own fields, so that a row is
// never judged on values it leaves unset.
TEST_P(ListingLine, ParsesAsExpected) {
  const LineCase &c = GetParam();
  const ListingEntry entry = tarnwell::ParseListingLine(c.line, c.today);
  // Stops here on a wrong kind, since the other fields would then only add noise. The parser's
  // failure text is printed to tell why a line was rejected.
  ASSERT_EQ(entry.kind, c.kind) << c.line << " / " << entry.failure;
  if (c.kind == Kind::File || c.kind == Kind::Directory) {
    EXPECT_EQ(entry.name, c.name);
  }
  // A directory's size and date are not compared: the row for "old" has 512 in its line but leaves
  // the expected size at 0.
  if (c.kind != Kind::File) return;
  EXPECT_EQ(entry.size, c.size);
  EXPECT_EQ(entry.year, c.year);
  EXPECT_EQ(entry.month, c.month);
  EXPECT_EQ(entry.day, c.day);
  EXPECT_EQ(entry.hour, c.hour);
  EXPECT_EQ(entry.minute, c.minute);
  EXPECT_EQ(entry.year_text, c.year_text);
  // The last argument is the minute of the day, so 14:07 goes in as 14 * 60 + 7 = 847. This shows
  // that the entry's key agrees with its own date fields; the formula itself is pinned by the
  // worked example below.
  EXPECT_EQ(entry.time_key, tarnwell::MakeTimeKey(c.year, c.month, c.day, c.hour * 60 + c.minute));
}

INSTANTIATE_TEST_SUITE_P(Lines, ListingLine, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase> &info) { return info.param.label; });

// Fixes the key's formula with plain numbers, independent of MakeTimeKey, which the table test
// uses on its expected side.
TEST(ListingLineKey, MatchesTheWorkedExample) {
  const ListingEntry entry =
      tarnwell::ParseListingLine("-rw-r--r--   1 web  users  4096 Apr 30 14:07 my page.htm", k10Mar1998);
  // 998500 + 128 + 30 + 0.588... = 998658.588.... A month weighs 32, more than its days, and a
  // year 500, more than the 416 that months, days and time can reach, so keys sort by date. The L
  // suffix matters: whole-number division of 847 by 1440 would give 0, and a plain double could
  // differ in the last digits of this exact comparison.
  EXPECT_EQ(entry.time_key, 1997 * 500 + 4 * 32 + 30 + 847.0L / 1440);
}

// The captured listing of the test server, read as the remote scan reads
// "ftpdir.tmp": CR LF line ends.
TEST(CapturedListing, TestServerListingReadsWhole) {
  // Binary mode keeps the CR on platforms that would otherwise translate line ends; the check for
  // it below depends on that.
  std::ifstream in(std::string(TARNWELL_LISTINGS_DIR) + "/pyftpdlib.txt", std::ios::binary);
  ASSERT_TRUE(in);
  struct Expected {
    Kind kind;
    std::string name;
    int64_t size;
  };
  // One row for each line of the file, in the file's order, because rows are matched by position.
  // The ignored line needs its row too, or all later ones would shift.
  const std::vector<Expected> expected = {
      {Kind::File, ".htaccess", 1},   {Kind::File, "a name of many words in it.txt", 1},
      {Kind::Directory, "docs", 0},   {Kind::File, "index.html", 5},
      {Kind::Ignored, "", 0},         {Kind::File, "two  spaces.txt", 10},
      {Kind::Directory, "my dir", 0}, {Kind::File, "old.htm", 0},
      {Kind::File, "In Here.htm", 2},
  };
  std::string line;
  std::size_t index = 0;
  while (std::getline(in, line)) {
    // Must come before the row is read: a file with more lines than rows would otherwise index
    // past the end of the vector.
    ASSERT_LT(index, expected.size());
    // Calling back() on an empty string is undefined, so emptiness is ruled out first.
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    // getline removed the LF; the CR goes here, as otherwise it would become the last byte of the
    // name.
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
  // Catches a file that ends early, which the loop alone would let pass.
  EXPECT_EQ(index, expected.size());
}

// The lines of a captured listing file, without their CR LF.
std::vector<std::string> CapturedLines(const std::string &file) {
  // A file that cannot be opened yields no lines and no error here; it shows up in the callers,
  // whose expected lists are not empty.
  std::ifstream in(std::string(TARNWELL_LISTINGS_DIR) + "/" + file, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Unlike the test above, this accepts lines without a CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The part of an entry on which different servers can be compared: dates and year remarks are left
// out.
struct Named {
  Kind kind;
  std::string name;
  // Stays 0 for directories, matching what ParseCapture stores for them.
  int64_t size = 0;
  // Compares all three members; EXPECT_EQ on vectors of Named relies on it.
  bool operator==(const Named &) const = default;
};
// The quotes make leading and trailing spaces of a name visible in a failure message.
void PrintTo(const Named &n, std::ostream *os) { *os << static_cast<int>(n.kind) << ":'" << n.name << "':" << n.size; }

// What every server listed in the root of the same tree (the captures
// tests/data/listings/*-list-root.txt): names byte for byte, links left out.
const std::vector<Named> kRootEntries = {
    {Kind::File, " leading space.txt", 14},
    {Kind::Directory, "a"},
    {Kind::File, "big.bin", 3221225472},
    {Kind::File, "eight-months.txt", 6},
    {Kind::Directory, "empty"},
    {Kind::File, "five-months.txt", 5},
    {Kind::File, "future-2days.txt", 7},
    {Kind::File, "my page.htm", 34},
    {Kind::Directory, "my site"},
    {Kind::File, "old-1995.txt", 4},
    {Kind::File, "this file name has ten words in it for sure.txt", 10},
    {Kind::File, "two  spaces.txt", 11},
    {Kind::File, "yesterday.txt", 10},
    {Kind::File, "\xc3\xa9.html", 8},
};

// Reads a whole capture with one of the two parsers, chosen by machine, and keeps what is not
// ignored in file order. The date given to the LIST parser affects the guessed year alone, which
// is not kept.
std::vector<Named> ParseCapture(const std::string &file, bool machine) {
  std::vector<Named> found;
  for (const std::string &line : CapturedLines(file)) {
    const ListingEntry entry =
        machine ? tarnwell::ParseMachineListingLine(line) : tarnwell::ParseListingLine(line, k22Dec2026);
    // A failed line is reported with its text and still added to the result. An ASSERT cannot be
    // used here because it returns no value, and this function has to return one.
    EXPECT_NE(entry.kind, Kind::Failure) << file << ": " << line;
    if (entry.kind == Kind::Ignored) continue;
    // The size listed for a directory says nothing about its content, so it is replaced by 0.
    found.push_back(Named{entry.kind, entry.name, entry.kind == Kind::File ? entry.size : 0});
  }
  return found;
}

// Servers list in different orders, so both sides of a comparison are sorted by the bytes of the
// name. The argument is a copy, which leaves the shared kRootEntries as it is.
std::vector<Named> Sorted(std::vector<Named> entries) {
  std::sort(entries.begin(), entries.end(), [](const Named &a, const Named &b) { return a.name < b.name; });
  return entries;
}

// The parameter is the start of the capture's file name; the tests append the ending for the
// listing command they check.
class CapturedRoot : public ::testing::TestWithParam<const char *> {};

// A missing, additional or altered name makes the sorted lists differ, so this covers links being
// left out as well as spaces and non-ASCII bytes being kept.
TEST_P(CapturedRoot, PlainListingGivesEveryNameByteForByte) {
  std::vector<Named> expected = kRootEntries;
  // Only this server shows dot-files without "-a".
  if (std::string(GetParam()) == "pyftpdlib") expected.push_back({Kind::File, ".htaccess", 14});
  EXPECT_EQ(Sorted(ParseCapture(std::string(GetParam()) + "-list-root.txt", false)), Sorted(expected));
}

// With "-a" the dot-file is expected from each of the servers, whereas "." and ".." must be
// dropped by the parser: neither is in the expected list.
TEST_P(CapturedRoot, DashAListingAddsTheDotFileAndDropsDotEntries) {
  std::vector<Named> expected = kRootEntries;
  expected.push_back({Kind::File, ".htaccess", 14});
  EXPECT_EQ(Sorted(ParseCapture(std::string(GetParam()) + "-list-dash-a.txt", false)), Sorted(expected));
}

INSTANTIATE_TEST_SUITE_P(Servers, CapturedRoot,
                         ::testing::Values("vsftpd", "vsftpd-utc", "proftpd", "pure-ftpd", "pyftpdlib"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           // A test name may not hold a hyphen, so "vsftpd-utc" becomes
                           // "vsftpd_utc". The parameter itself keeps its hyphen, since the file
                           // name is built from it.
                           std::string name = info.param;
                           for (char &c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

class CapturedMachineListing : public ::testing::TestWithParam<const char *> {};

// The same tree as in the LIST captures, read through the other parser, must give the same names
// and sizes.
TEST_P(CapturedMachineListing, GivesEveryNameAndLeavesOutLinksAndDirectoryEntries) {
  std::vector<Named> expected = kRootEntries;
  expected.push_back({Kind::File, ".htaccess", 14});
  std::vector<Named> found = ParseCapture(std::string(GetParam()) + "-mlsd-root.txt", true);
  // This server follows links in MLSD and reports what they point at.
  if (std::string(GetParam()) == "pyftpdlib") {
    // A followed link arrives with the type of its target, so nothing in the line marks it as a
    // link and the parser returns it as an ordinary entry.
    expected.push_back({Kind::Directory, "link-to-dir"});
    expected.push_back({Kind::File, "link to page", 34});
  }
  // Both sides are sorted here, after the additions, so the place where an entry was pushed does
  // not matter.
  EXPECT_EQ(Sorted(found), Sorted(expected));
}

INSTANTIATE_TEST_SUITE_P(Servers, CapturedMachineListing, ::testing::Values("proftpd", "pure-ftpd", "pyftpdlib"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           std::string name = info.param;
                           for (char &c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// One MLSD line and its expected entry, with the same early stop by kind as LineCase. It has no
// date for today because the modify fact carries the full year, and it adds the seconds that LIST
// lacks.
struct MachineCase {
  const char *label;
  std::string line;
  Kind kind;
  std::string name = "";
  int64_t size = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
void PrintTo(const MachineCase &c, std::ostream *os) { *os << c.label; }

// The first space ends the facts and everything behind it is the name, so "; a; b  c " gives "a; b
// c " with its last space. Without a space the line fails, even if a name seems to follow. The
// digits of modify are read as year, month, day, hour, minute and second: 20261221123207 is
// 2026-12-21 12:32:07. A file needs type, size and modify; a directory row shows that size may be
// absent there.
const MachineCase kMachineCases[] = {
    {"file_utc_to_the_second", "modify=20261221123207;perm=radfwMT;size=10;type=file;unique=fe0; yesterday.txt",
     Kind::File, "yesterday.txt", 10, 2026, 12, 21, 12, 32, 7},
    {"name_is_everything_after_the_first_separator", "type=file;size=3;modify=20261221123207; a; b  c ", Kind::File,
     "a; b  c ", 3, 2026, 12, 21, 12, 32, 7},
    {"leading_space_kept", "type=file;size=3;modify=20261221123207;  lead.txt", Kind::File, " lead.txt", 3, 2026, 12,
     21, 12, 32, 7},
    {"fraction_of_a_second_ignored", "type=file;size=3;modify=20261221123207.250; f", Kind::File, "f", 3, 2026, 12, 21,
     12, 32, 7},
    {"fact_names_in_any_case", "Type=File;Size=3;Modify=19951201000000; f", Kind::File, "f", 3, 1995, 12, 1, 0, 0, 0},
    {"directory", "type=dir;modify=20261222123232; my site", Kind::Directory, "my site"},
    {"current_directory_ignored", "type=cdir;modify=20261222123232; .", Kind::Ignored},
    {"parent_directory_ignored", "type=pdir;modify=20261222123232; ..", Kind::Ignored},
    {"link_ignored", "type=OS.unix=symlink;size=1;modify=20261222123232; link-to-dir", Kind::Ignored},
    {"other_link_form_ignored", "type=OS.unix=slink:;size=1;modify=20261222123232; link-to-dir", Kind::Ignored},
    {"blank_line_ignored", "", Kind::Ignored},
    {"no_separator", "type=file;size=3;modify=20261221123207;f", Kind::Failure},
    {"no_type", "size=3;modify=20261221123207; f", Kind::Failure},
    {"file_without_size", "type=file;modify=20261221123207; f", Kind::Failure},
    {"file_without_modify", "type=file;size=3; f", Kind::Failure},
    {"month_out_of_range", "type=file;size=3;modify=20261321123207; f", Kind::Failure},
    {"modify_with_letters", "type=file;size=3;modify=2026122112320x; f", Kind::Failure},
};

class MachineLine : public ::testing::TestWithParam<MachineCase> {};

// Follows the steps of the LIST test, but checks the seconds and the exact flag instead of the
// year remark and the time key.
TEST_P(MachineLine, ParsesAsExpected) {
  const MachineCase &c = GetParam();
  const ListingEntry entry = tarnwell::ParseMachineListingLine(c.line);
  ASSERT_EQ(entry.kind, c.kind) << c.line << " / " << entry.failure;
  if (c.kind == Kind::File || c.kind == Kind::Directory) {
    EXPECT_EQ(entry.name, c.name);
  }
  if (c.kind != Kind::File) return;
  // Marks the time as stated by the server to the second, not guessed from a date.
  EXPECT_TRUE(entry.exact);
  EXPECT_EQ(entry.size, c.size);
  // Compared as one list, so a failure shows the whole date and time at once.
  EXPECT_EQ((std::vector<int>{entry.year, entry.month, entry.day, entry.hour, entry.minute, entry.second}),
            (std::vector<int>{c.year, c.month, c.day, c.hour, c.minute, c.second}));
}

INSTANTIATE_TEST_SUITE_P(Lines, MachineLine, ::testing::ValuesIn(kMachineCases),
                         [](const ::testing::TestParamInfo<MachineCase> &info) { return info.param.label; });

// The result must not depend on the TZ setting of the machine: the arguments are taken as they
// are, with no local offset.
TEST(CalendarSeconds, CountsFromTheEpochWithoutATimeZone) {
  EXPECT_EQ(tarnwell::CalendarSeconds(1970, 1, 1, 0, 0, 0), 0);
  // The day after a leap day in a century year: 30 years and 60 days make 11017 days of 86400
  // seconds. Treating 2000 as a common year would give one day less.
  EXPECT_EQ(tarnwell::CalendarSeconds(2000, 3, 1, 0, 0, 0), 951868800);
  // 20809 whole days, or 1797897600 seconds, plus 45152 seconds for 12:32:32.
  EXPECT_EQ(tarnwell::CalendarSeconds(2026, 12, 22, 12, 32, 32), 1797942752);
}

// The year of a LIST time is guessed from today on the server's clock: at
// 19:30 local time five hours behind UTC, a server on UTC already lists
// files dated tomorrow, and they are of this year.
TEST(ServerDate, IsTheLocalDateShiftedByTimeDif) {
  // A null result means TZ was not set, which is different from set but empty; the two are
  // restored differently below.
  const char *old_tz = getenv("TZ");
  // Copied at once, because setenv may overwrite or move the text that getenv points to.
  const std::string saved = old_tz != nullptr ? old_tz : "";
  // In this notation a positive number lies west of UTC, so local time is five hours behind, with
  // no daylight saving to shift the result.
  setenv("TZ", "EST5", 1);
  // Makes the C library take up the changed variable; some local time functions need not read it
  // again by themselves.
  tzset();
  const int64_t evening = 1798072200;  // 2026-12-23 19:30 EST, 2026-12-24 00:30 UTC
  const ListingDate local = tarnwell::ServerDate(evening, 0);
  // The shift is in minutes: 19:30 plus 300 minutes is 00:30 on the next day, so the date moves
  // from the 23rd to the 24th.
  const ListingDate server = tarnwell::ServerDate(evening, 300);
  // The zone is put back before the results are checked, so that later tests in this process run
  // under the original setting.
  if (old_tz != nullptr) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_EQ((std::vector<int>{local.year, local.month, local.day}), (std::vector<int>{2026, 12, 23}));
  EXPECT_EQ((std::vector<int>{server.year, server.month, server.day}), (std::vector<int>{2026, 12, 24}));
  // The listed day equals the server's date, so the line is of this year and not of 2025.
  const ListingEntry entry = tarnwell::ParseListingLine("-rw-r--r--   1 web  users  3 Dec 24 00:20 f", server);
  EXPECT_EQ(entry.year, 2026);
}

}  // namespace
