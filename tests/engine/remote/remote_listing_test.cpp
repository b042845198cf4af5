// Reading one directory's listing into the remote inventory, without a
// server: the listing lines are given as the listing file would hold them.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/listing_reader.h"
#include "engine/run.h"
#include "recording_view.h"
#include "test_ftp_server.h"

namespace {

using tarnwell::Label;
using tarnwell::LogKind;
using Lines = std::vector<std::string>;

// This stands in for today in each Read. The year of a listing line that gives only a time is
// judged against it: Apr 30 falls after 10 March, so the log calls such a date "probably not this
// year". Changing it changes the expected log texts.
constexpr tarnwell::ListingDate k10Mar1998{1998, 3, 10};

// Members are destroyed in reverse order, so run goes before the view it points to and before the
// directory its logs were begun in. Keep run declared last.
struct RemoteListing : ::testing::Test {
  testsupport::TempDir program_dir{"tarnwell-program"};
  testsupport::RecordingView view;
  tarnwell::Run run;

  void SetUp() override {
    run.view = &view;
    run.ProgramDir = program_dir.Path();
    run.data.RunSettings.SubDirs = true;
    run.logs.Begin(run.ProgramDir, false, run.view);
    tarnwell::Inventory &remote = run.data.Remote;
    remote.Create(false);
    // Slot 0 is the root and slot 1 the directory that Read lists by default, so the first
    // directory a listing adds lands in slot 2.
    remote.Dirs[0] = ".";
    remote.Dirs[1] = "./docs";
    remote.DirCount = 2;
  }
  // Returns false when a line cannot be read. An entry that is merely left out still gives true,
  // so tests of left-out entries must look at the records, Doubtful and the errors log as well.
  bool Read(const Lines &lines, int index = 1, tarnwell::ListingForm form = tarnwell::ListingForm::Long) {
    return tarnwell::ReadListing(run, index, lines, k10Mar1998, form);
  }
  // FileCount bounds the walk, and the names come back in the order they were recorded, which the
  // comparisons rely on.
  Lines FileNames() const {
    Lines names;
    for (int k = 0; k < run.data.Remote.FileCount; ++k) names.push_back(run.data.Remote.Files[k].ShortName);
    return names;
  }
  const Lines &RemFiles() const { return run.logs.Lines(LogKind::RemFiles); }
  const Lines &Errors() const { return run.logs.Lines(LogKind::Errors); }
};

const std::string kFileA = "-rw-r--r--   1 web  users  4096 Apr 30 14:07 my page.htm";
const std::string kFileB = "-rw-r--r--   1 web  users  10 Jan 05  1996 b.gif";
// The size field "4x96" is not a number, and that alone makes the line unreadable; the rest
// matches kFileA.
const std::string kBroken = "-rw-r--r--   1 web  users  4x96 Apr 30 14:07 broken.htm";

struct ListingCase {
  const char *label;
  Lines lines;
  bool ok;
  Lines files;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the
// parameter's contents.
void PrintTo(const ListingCase &c, std::ostream *os) { *os << c.label; }

class ListingShapes : public RemoteListing, public ::testing::WithParamInterface<ListingCase> {};

// The files are compared even when Read fails: reading stops at the broken line, so what came
// before it stays recorded and what follows is never reached.
TEST_P(ListingShapes, RecordsTheFilesOfTheListing) {
  const ListingCase &c = GetParam();
  EXPECT_EQ(Read(c.lines), c.ok);
  EXPECT_EQ(FileNames(), c.files);
}

// A line that does not look like an entry, such as a blank or header line, is skipped without
// failing the listing. A line that looks like one but has a bad field ends it.
INSTANTIATE_TEST_SUITE_P(
    Listings, ListingShapes,
    ::testing::Values(
        ListingCase{"empty_listing", {}, true, {}}, ListingCase{"total_line_only", {"total 0"}, true, {}},
        ListingCase{"one_entry_without_total_line", {kFileA}, true, {"my page.htm"}},
        ListingCase{"total_line_then_entries", {"total 12", kFileA, kFileB}, true, {"my page.htm", "b.gif"}},
        ListingCase{"headers_between_entries_ignored",
                    {kFileA, "", "some header text", kFileB},
                    true,
                    {"my page.htm", "b.gif"}},
        ListingCase{"records_before_a_broken_line_stay", {kFileA, kBroken, kFileB}, false, {"my page.htm"}}),
    [](const ::testing::TestParamInfo<ListingCase> &info) { return info.param.label; });

TEST_F(RemoteListing, FoundFilesAndDirectoriesAreRecorded) {
  // The directory line stands between the two files, which shows that recording it disturbs
  // neither the file indexes nor the byte total.
  ASSERT_TRUE(Read({kFileA, "drwxr-xr-x   2 web  users   512 Jan  5  1996 old stuff", kFileB}));
  const tarnwell::TFileInformation &file = run.data.Remote.Files[0];
  EXPECT_EQ(file.LongName, "my page.htm");
  EXPECT_EQ(file.DirIndex, 1);
  EXPECT_EQ(file.Size, 4096);
  // 4096 + 10 = 4106; the 512 of the directory line is not added.
  EXPECT_EQ(run.data.Remote.Bytes, 4106);
  EXPECT_EQ(run.data.Remote.DirCount, 3);
  EXPECT_EQ(run.data.Remote.Dirs[2], "./docs/old stuff");
  EXPECT_TRUE(run.data.DirFlags[2]);
  // Hours and minutes are not padded, so 14:07 reads 14:7. A line that carries a year has no time
  // and is logged as 0:0.
  EXPECT_EQ(RemFiles(),
            (Lines{"Found file: my page.htm   [4096 bytes long, timestamp=14:7 on 30/4 (probably not this year)]",
                   "Found file: b.gif   [10 bytes long, timestamp=0:0 on 5/1 (1996)]"}));
  // The label changes once per file and not for the directory. It still says 2 directories after
  // the third was recorded, so the number is not DirCount. Sizes are in whole Kb: 4106 / 1024
  // gives 4.
  EXPECT_EQ(view.Texts(Label::LblSRFProg), (Lines{"1 files (4Kb) found in 2 directories (inc root) so far",
                                                  "2 files (4Kb) found in 2 directories (inc root) so far"}));
}

// The ignored directory is no error: Read succeeds, DirCount stays at the fixture's 2, and the
// file after it is still recorded.
TEST_F(RemoteListing, WithoutSubDirsDirectoriesAreIgnored) {
  run.data.RunSettings.SubDirs = false;
  ASSERT_TRUE(Read({"drwxr-xr-x   2 web  users   512 Jan  5  1996 old", kFileB}));
  EXPECT_EQ(run.data.Remote.DirCount, 2);
  EXPECT_EQ(FileNames(), Lines{"b.gif"});
}

// An empty configured address selects the one set at build time; any other is shown as given.
struct SupportCase {
  const char *label;
  std::string configured;
  std::string shown;
};

void PrintTo(const SupportCase &c, std::ostream *os) { *os << c.label; }

class UnreadableListing : public RemoteListing, public ::testing::WithParamInterface<SupportCase> {};

TEST_P(UnreadableListing, NamesTheDirectoryAndWhereToReport) {
  run.SupportAddress = GetParam().configured;
  ASSERT_FALSE(Read({kBroken}));
  EXPECT_EQ(view.Text(Label::LblSRFProg),
            "Problem reading directory listing:  contact " + GetParam().shown + " for more information");
  // The same message goes to both logs, but the remote files log wraps it in braces.
  EXPECT_EQ(RemFiles(), Lines{"{Error: A problem occurred reading remote directory listing \"./docs\"}"});
  EXPECT_EQ(Errors(), Lines{"Error: A problem occurred reading remote directory listing \"./docs\""});
  EXPECT_TRUE(run.logs.ErrorLogged());
}

INSTANTIATE_TEST_SUITE_P(Support, UnreadableListing,
                         ::testing::Values(SupportCase{"build_setting_by_default", "", TARNWELL_SUPPORT_ADDRESS},
                                           SupportCase{"run_setting", "help@example.org", "help@example.org"}),
                         [](const ::testing::TestParamInfo<SupportCase> &info) { return info.param.label; });

// The logs name only the directory; the trace says which line and why.
TEST_F(RemoteListing, TheTraceSaysWhyTheLineCouldNotBeRead) {
  const std::filesystem::path trace = program_dir.Path() / "ftpp21.log";
  // The descriptor has to be in the run before Read, since the reason is written while the line is
  // being parsed.
  run.TraceFd = ::open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(run.TraceFd, 0);
  EXPECT_FALSE(Read({kBroken}));
  ::close(run.TraceFd);
  // The run outlives this body, and the system may reuse a closed descriptor number, so the run
  // must not keep it.
  run.TraceFd = -1;
  EXPECT_EQ(testsupport::ReadFile(trace), "Listing line not read (bad size 4x96): " + kBroken + "\n");
}

// One size of 9000000000000000000 fits in a signed 64-bit total, whose maximum is
// 9223372036854775807, but two do not. The second file fails the listing before it is recorded,
// and the first stays.
TEST_F(RemoteListing, AByteTotalBeyond64BitsIsAnUnreadableListing) {
  const std::string huge = "-rw-r--r--   1 web  users  9000000000000000000 Jan 05  1996 ";
  EXPECT_FALSE(Read({huge + "a.iso", huge + "b.iso"}));
  EXPECT_EQ(FileNames(), Lines{"a.iso"});
  EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(RemoteListing, TheFileRecordLimitWarnsOnceAndKeepsCountingBytes) {
  Lines lines;
  // Three files more than can be recorded: a warning given per file would show up as three lines.
  for (int i = 0; i < tarnwell::kMaxFileRecords + 3; ++i)
    lines.push_back("-rw-r--r--   1 web  users  2 Jan 05  1996 f" + std::to_string(i));
  ASSERT_TRUE(Read(lines));
  EXPECT_EQ(run.data.Remote.FileCount, tarnwell::kMaxFileRecords);
  // The total covers every line, including the three files without a record, at 2 bytes each.
  EXPECT_EQ(run.data.Remote.Bytes, 2 * static_cast<int64_t>(lines.size()));
  const std::string warning =
      "Warning - There are more then 16300 files in you site - Tarnwell may not function correctly";
  EXPECT_EQ(Errors(), Lines{warning});
  EXPECT_EQ(run.logs.Lines(LogKind::Session), Lines{warning});
}

TEST_F(RemoteListing, DirectoriesBeyondTheLimitAreLeftOut) {
  Lines lines;
  for (int i = 0; i < tarnwell::kMaxDirs + 5; ++i)
    lines.push_back("drwxr-xr-x   2 web  users  512 Jan 05  1996 d" + std::to_string(i));
  // Index 0 lists the root, so the new paths begin with "./" and not "./docs/".
  ASSERT_TRUE(Read(lines, 0));
  EXPECT_EQ(run.data.Remote.DirCount, tarnwell::kMaxDirs);
  // The fixture already fills slots 0 and 1, so directory d<i> lands in slot i + 2 and the last
  // slot holds number kMaxDirs - 3. The remaining seven are dropped without an error line.
  EXPECT_EQ(run.data.Remote.Dirs[tarnwell::kMaxDirs - 1], "./d" + std::to_string(tarnwell::kMaxDirs - 3));
  EXPECT_TRUE(Errors().empty());
}

// Bounds on what a listing can make the run keep: a path over 4096 bytes
// is left out (and its directory doubtful), left-out entries are logged one
// by one only up to ten per directory, and files beyond the record limit
// are counted but neither kept nor logged.
TEST_F(RemoteListing, APathBeyond4096BytesIsLeftOutAndItsDirectoryIsDoubtful) {
  run.data.Remote.Dirs[1] = "./" + std::string(4000, 'd');
  // The directory path has 4002 bytes; with the slash and a name of 93 the file's path is exactly
  // 4096. The directory entry below has one byte more, 4097, and is the one left out.
  const std::string fits(4096 - run.data.Remote.Dirs[1].size() - 1, 'f');
  ASSERT_TRUE(Read({"-rw-r--r--   1 web  users  3 Jan 05  2020 " + fits,
                    "drwxr-xr-x   2 web  users  512 Jan 05  2020 " + fits + "x"}));
  EXPECT_EQ(FileNames(), Lines{fits});
  EXPECT_EQ(run.data.Remote.DirCount, 2);
  EXPECT_TRUE(run.data.Remote.Doubtful[1]);
  EXPECT_FALSE(run.data.Remote.Doubtful[0]);
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_NE(Errors()[0].find("left out: the path is longer than 4096 bytes"), std::string::npos) << Errors()[0];
}

TEST_F(RemoteListing, LeftOutEntriesAreLoggedUpToTenPerDirectory) {
  Lines lines;
  // The slash makes each name unacceptable, so all 25 entries are left out: ten are logged and the
  // closing line counts the other 15.
  for (int i = 0; i < 25; ++i) lines.push_back("-rw-r--r--   1 web  users  3 Jan 05  2020 a/" + std::to_string(i));
  ASSERT_TRUE(Read(lines));
  EXPECT_EQ(FileNames(), Lines{});
  const Lines &errors = Errors();
  ASSERT_EQ(errors.size(), 12u);  // ten entries, the doubtful directory, the rest counted
  EXPECT_EQ(errors.back(), "Warning - 15 more remote entries in ./docs left out");
}

TEST_F(RemoteListing, FilesBeyondTheRecordLimitAreNotLoggedOneByOne) {
  Lines lines;
  for (int i = 0; i < tarnwell::kMaxFileRecords + 100; ++i)
    lines.push_back("-rw-r--r--   1 web  users  2 Jan 05  1996 f" + std::to_string(i));
  ASSERT_TRUE(Read(lines));
  int found = 0;
  // The comparison yields 0 or 1, so this counts the lines that begin with the prefix and passes
  // over any other line in the log.
  for (const std::string &line : RemFiles()) found += line.rfind("Found file: ", 0) == 0;
  EXPECT_EQ(found, tarnwell::kMaxFileRecords);
}

struct NameCase {
  const char *label;
  // A std::string, because one case holds a NUL byte that a C string would end at.
  std::string name;
  bool utf8;
  std::string why;  // empty: kept
};
void PrintTo(const NameCase &c, std::ostream *os) { *os << c.label; }

class ListedNames : public RemoteListing, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ListedNames, AreKeptOrLeftOutWithTheirReason) {
  const NameCase &c = GetParam();
  // Only with this flag on must a name be valid UTF-8: the single byte e9 is kept without it and
  // refused with it.
  run.Server.utf8 = c.utf8;
  // The name is all that follows the one space after the facts, so a leading space belongs to it
  // and it can even be empty.
  ASSERT_TRUE(Read({"type=file;size=3;modify=20200101000000; " + c.name}, 1, tarnwell::ListingForm::Machine));
  // A left-out name makes its directory doubtful, because the inventory no longer shows all that
  // the server holds there.
  EXPECT_EQ(run.data.Remote.Doubtful[1], !c.why.empty());
  if (c.why.empty()) {
    EXPECT_EQ(FileNames(), Lines{c.name});
    EXPECT_EQ(Errors(), Lines{});
  } else {
    EXPECT_EQ(FileNames(), Lines{});
    ASSERT_FALSE(Errors().empty());
    EXPECT_NE(Errors()[0].find(" left out: " + c.why), std::string::npos) << Errors()[0];
  }
}

// The length limit counts bytes, with 255 kept and 256 refused. The 231 continuation bytes stay
// below it, so UTF-8 is the reason given. The bytes c0 af are a two-byte form of "/", and ed a0 80
// encodes the surrogate D800; UTF-8 permits neither. The NUL case passes its length, 3, or the
// string would end after "a".
INSTANTIATE_TEST_SUITE_P(
    Names, ListedNames,
    ::testing::Values(NameCase{"plain", "index.html", true, ""}, NameCase{"leading_space", " lead.txt", true, ""},
                      NameCase{"dot_file", ".htaccess", true, ""}, NameCase{"utf8", "\xc3\xa9.html", true, ""},
                      NameCase{"latin1_without_utf8", "\xe9.html", false, ""},
                      NameCase{"name_of_255_bytes", std::string(255, 'n'), true, ""},
                      NameCase{"name_of_256_bytes", std::string(256, 'n'), true, "the name is longer than 255 bytes"},
                      NameCase{"slash", "a/b", true, "a name may not hold \"/\""},
                      NameCase{"nul", std::string("a\0b", 3), true, "a name may not hold a NUL byte"},
                      NameCase{"dot", ".", true, "a name may not be \".\" or \"..\""},
                      NameCase{"dot_dot", "..", true, "a name may not be \".\" or \"..\""},
                      NameCase{"empty", "", true, "the name is empty"},
                      NameCase{"latin1_with_utf8", "\xe9.html", true, "the name is not valid UTF-8"},
                      NameCase{"continuation_bytes_only", std::string(231, '\x80'), true,
                               "the name is not valid UTF-8"},
                      NameCase{"overlong_encoding", "\xc0\xaf", true, "the name is not valid UTF-8"},
                      NameCase{"surrogate", "\xed\xa0\x80", true, "the name is not valid UTF-8"}),
    [](const ::testing::TestParamInfo<NameCase> &info) { return info.param.label; });

}  // namespace
