/*
 * Builds small site trees on disk, runs the local scan alone over them and checks the inventory,
 * the log lines and the coverage flags that tell whether the scan saw everything. A test prepares
 * the tree and the settings first, then calls ScanOnly, and reads the result from the run it
 * shares with the fixture; tests with several cases scan again in the same run. In the inventory a
 * file record points to its directory by DirIndex, while FirstFile and LastFile bound each
 * directory's run of records. The tests at the end call the long-name helpers directly, without a
 * scan.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "engine/long_names.h"
#include "engine_test_support.h"

namespace enginetest {
namespace {

struct LocalScan : ::testing::Test, RunFixture {
  // A reference into the run, not a copy, so after another ScanOnly it shows the newer scan's
  // result.
  const tarnwell::Inventory &Local() const { return run.data.Local; }
  std::string Root() const { return Site().string(); }
};

TEST_F(LocalScan, DirectoriesAreScannedLevelByLevelInNameOrder) {
  Write("z.txt");
  Write("b/.keep-hidden");
  Write("a/a2");
  Write("a/a1");
  Write("a/Mixed Case/c1");
  Write("c/.keep");  // names that begin with "." are entries like any other
  ScanOnly();
  ASSERT_EQ(Local().DirCount, 5);
  const Lines dirs(Local().Dirs.begin(), Local().Dirs.begin() + 5);
  EXPECT_EQ(dirs, (Lines{Root(), Root() + "/a", Root() + "/b", Root() + "/c", Root() + "/a/Mixed Case"}));
  EXPECT_EQ(Local().DiskDirs[4], Site() / "a" / "Mixed Case");
  // Inclusive record ranges by directory slot: z.txt is record 0, a1 and a2 are 1 and 2, and so
  // on. "a/Mixed Case" comes after "c" because the whole first level is scanned before the second,
  // so its only file is the last record.
  const struct { int first, last; } slots[] = {{0, 0}, {1, 2}, {3, 3}, {4, 4}, {5, 5}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Local().FirstFile[i], slots[i].first) << "slot " << i;
    EXPECT_EQ(Local().LastFile[i], slots[i].last) << "slot " << i;
    EXPECT_EQ(Local().LongDirs[i], Local().Dirs[i]);
  }
  ASSERT_EQ(Local().FileCount, 6);
  Lines names;
  for (int k = 0; k < 6; ++k) names.push_back(Local().Files[static_cast<std::size_t>(k)].DiskName);
  EXPECT_EQ(names, (Lines{"z.txt", "a1", "a2", ".keep-hidden", ".keep", "c1"}));
  EXPECT_EQ(Local().Files[5].DirIndex, 4);
  EXPECT_TRUE(run.data.LocalCoverage.Complete());
  for (int i = 0; i < tarnwell::kMaxDirs; ++i) ASSERT_FALSE(run.data.DirFlags[i]) << i;
}

TEST_F(LocalScan, WithoutSubDirsOnlyTheRootIsScanned) {
  // Leaving sub-directories out by setting is no gap in the scan, so the coverage still counts as
  // complete.
  settings.SubDirs = false;
  Write("top.txt");
  Write("a/inner.txt");
  ScanOnly();
  EXPECT_EQ(Local().DirCount, 1);
  EXPECT_EQ(Local().FileCount, 1);
  EXPECT_TRUE(run.data.LocalCoverage.Complete());
}

TEST_F(LocalScan, AnEmptyRootGivesItsScanningLineAndAZeroSummary) {
  settings.AllLogs = true;
  ScanOnly();
  EXPECT_EQ(Local().DirCount, 1);
  EXPECT_EQ(Local().FirstFile[0], 0);
  // An empty run ends one before its start, so a loop from FirstFile to LastFile does not run at
  // all.
  EXPECT_EQ(Local().LastFile[0], -1);
  const std::string summary = "{0 files (0Kb) found in 1 directories (inc root)}";
  EXPECT_EQ(FileLines("locfiles.lst"), (Lines{"Scanning directory " + Root() + " (" + Root() + ")", summary}));
  EXPECT_EQ(FileLines("session.log"), (Lines{"Scan Local Directory Structure:", "===============================", "",
                                             "{See LocFiles.Lst for details}", summary}));
  // The label shows the summary without the braces that the logs put around it.
  EXPECT_EQ(view.Texts(Label::LblSLFProg), Lines{"0 files (0Kb) found in 1 directories (inc root)"});
  // Each label changes colour twice, to White and then back to WindowText, so no highlight is left
  // behind.
  EXPECT_EQ(view.Colours(Label::LblSLF), (std::vector<LabelColour>{LabelColour::White, LabelColour::WindowText}));
  EXPECT_EQ(view.Colours(Label::LblSLFProg), (std::vector<LabelColour>{LabelColour::White, LabelColour::WindowText}));
  EXPECT_EQ(fs::current_path(), fs::canonical(Program()));  // the program's directory is current again
}

// One file on disk and the names its record must carry with Rename on. The added letter follows
// the case of the suffix, .HTM becoming .HTML and .htm becoming .html, while the mixed .Htm stays
// as it is.
struct NameCase {
  const char *disk;
  int size;
  const char *short_name;  // with Rename
  const char *long_name;
};

TEST_F(LocalScan, NamesAreRecordedAsOnDiskWithTheRenameSuffixAndNoQuotes) {
  // Listed without regard to case, ties in byte order (upper case first).
  const NameCase cases[] = {
      {"a.html", 1000, "a.html", "a.html"},
      {"INDEX.HTM", 500, "INDEX.HTML", "INDEX.HTML"},
      {"Index.Htm", 30, "Index.Htm", "Index.Htm"},
      {"index.htm", 5, "index.html", "index.html"},
      {"my page.htm", 1, "my page.html", "my page.html"},
  };
  for (const auto &c : cases) {
    Write(c.disk, std::string(static_cast<std::size_t>(c.size), 'x'));
    // A fixed stamp makes the log text predictable. It is written day first and without leading
    // zeros: 10:05 on 3 July 1998 reads "10:5 on 3/7/1998".
    enginetest::SetLocalTime(Site() / c.disk, 1998, 7, 3, 10, 5);
  }
  // Both passes scan the same five files, so any difference in the results comes from UseLongFN
  // alone.
  for (bool long_names : {true, false}) {
    SCOPED_TRACE(long_names ? "UseLongFN" : "short names");
    settings.Rename = true;
    settings.UseLongFN = long_names;
    ScanOnly();
    // Without long names the server gets lower-case names: INDEX.HTM and
    // index.htm would both be index.html there, so neither is recorded.
    const std::vector<int> recorded = long_names ? std::vector<int>{0, 1, 2, 3, 4} : std::vector<int>{0, 2, 4};
    EXPECT_EQ(run.logs.Lines(LogKind::Errors),
              long_names ? Lines{}
                         : Lines{"Error: \"INDEX.HTM\" and \"index.htm\" in the site's root would all be "
                                 "\"index.html\" on the server - none of them is uploaded until they are renamed"});
    ASSERT_EQ(Local().FileCount, static_cast<int>(recorded.size()));
    Lines expected_lines = {"Scanning directory " + Root() + " (" + Root() + ")"};
    int64_t bytes = 0;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
      const auto &record = Local().Files[i];
      // Maps a record's position back to its case: without long names record 1 is case 2,
      // Index.Htm, because case 1 was held back.
      const NameCase &c = cases[recorded[i]];
      EXPECT_EQ(record.DiskName, c.disk);
      EXPECT_EQ(record.ShortName, c.short_name);
      EXPECT_EQ(record.LongName, c.long_name);
      EXPECT_EQ(record.Size, c.size);
      // Only recorded files are summed. Without long names that is 1000 + 30 + 1 = 1031 bytes,
      // which the summary shows as 1Kb.
      bytes += c.size;
      std::string lower = c.disk;
      // tolower is defined only for values that fit an unsigned char (and EOF), hence the cast
      // before the call.
      for (char &ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // The name in brackets is the disk name in lower case, without the Rename suffix: INDEX.HTM
      // is logged as "INDEX.HTML (index.htm)".
      expected_lines.push_back(std::string("Found file: ") + c.long_name + " (" + lower + ")   [" +
                               std::to_string(c.size) + " bytes, timestamp=10:5 on 3/7/1998]");
    }
    // 1536 bytes in all: 1.5 Kb rounds to the even 2.
    expected_lines.push_back(long_names ? "{5 files (2Kb) found in 1 directories (inc root)}"
                                        : "{3 files (1Kb) found in 1 directories (inc root)}");
    EXPECT_EQ(LogLines(LogKind::LocFiles), expected_lines);
    EXPECT_EQ(Local().Bytes, bytes);
    // The clash is listed once, under the name on the server, not under the two local names that
    // lead to it.
    EXPECT_EQ(Local().HeldBack, long_names ? Lines{} : Lines{"index.html"});
  }
}

TEST_F(LocalScan, TheTimeKeyShiftsByTheServersClockDifference) {
  Write("page.html");
  enginetest::SetLocalTime(Site() / "page.html", 1998, 7, 3, 10, 5);
  const struct {
    int16_t time_dif;
    // The minute count in the key starts at one: 10:05 is 10 * 60 + 5 = 605 minutes after midnight
    // and is passed as 606. TimeDif is added to that, giving 666 for 60 and 546 for -60.
    int32_t minutes;
  } cases[] = {{0, 606}, {60, 666}, {-60, 546}};
  for (const auto &c : cases) {
    settings.TimeDif = c.time_dif;
    ScanOnly();
    ASSERT_EQ(Local().FileCount, 1);
    EXPECT_EQ(Local().Files[0].TimeKey, tarnwell::MakeTimeKey(1998, 7, 3, c.minutes)) << c.time_dif;
  }
}

TEST_F(LocalScan, AFileStampedAfterTheRunStartIsWarnedAboutThreeTimes) {
  settings.AllLogs = true;
  // The start lies inside a second; a stamp in that same second is no later.
  const auto start = std::chrono::system_clock::from_time_t(2000000000) + std::chrono::milliseconds(700);
  // A fixed start makes the result independent of the real clock.
  run.RunStartTime = start;
  Write("future.txt");
  Write("same-second.txt");
  // The two entries are access and modification time. The first stamp lies 300 ms after the run's
  // start, the second 700 ms before it, so only future.txt may be warned about.
  const struct timespec future[2] = {{2000000001, 0}, {2000000001, 0}};
  const struct timespec same[2] = {{2000000000, 0}, {2000000000, 0}};
  // Writing a file sets its time to now, so the stamps have to be set after both writes and before
  // the scan.
  utimensat(AT_FDCWD, (Site() / "future.txt").c_str(), future, 0);
  utimensat(AT_FDCWD, (Site() / "same-second.txt").c_str(), same, 0);
  ScanOnly();
  const std::string warning =
      "Warning - file future.txt has a time-stamp later than now, Tarnwell may not function correctly";
  auto count = [&](const Lines &lines) { return std::count(lines.begin(), lines.end(), warning); };
  EXPECT_EQ(count(FileLines("locfiles.lst")), 1);
  EXPECT_EQ(count(FileLines("session.log")), 1);
  // The whole error log is compared, which also proves that same-second.txt caused no warning.
  EXPECT_EQ(FileLines("errors.log"), Lines{warning});
  EXPECT_TRUE(run.logs.ErrorLogged());
  EXPECT_EQ(Local().FileCount, 2);  // recorded all the same
}

TEST_F(LocalScan, ADirectoryThatVanishesBeforeItsScanIsReportedAndSkipped) {
  Write("gone/lost.txt");
  Write("kept/found.txt");
  // After the root is scanned and its sub-directories registered, the run
  // processes messages: that is when "gone" disappears.
  view.on_process_messages = [this] {
    // Messages can be processed more than once in a scan; the check leaves later calls with
    // nothing to do.
    if (fs::exists(Site() / "gone")) fs::remove_all(Site() / "gone");
  };
  ScanOnly();
  EXPECT_EQ(run.logs.Lines(LogKind::Errors),
            Lines{"Error: unable to access directory \"" + Root() + "/gone\" - skipped"});
  EXPECT_TRUE(run.logs.ErrorLogged());
  EXPECT_TRUE(run.data.LocalCoverage.unreadable_directory);
  EXPECT_FALSE(run.data.LocalCoverage.Complete());
  // The vanished directory keeps its slot: "gone" stays at index 1 and "kept" at 2, so indexes
  // given out earlier remain valid.
  ASSERT_EQ(Local().DirCount, 3);
  EXPECT_EQ(Local().FirstFile[1], 0);  // gone: no files
  EXPECT_EQ(Local().LastFile[1], -1);
  ASSERT_EQ(Local().FileCount, 1);
  EXPECT_EQ(Local().Files[0].DiskName, "found.txt");
}

TEST_F(LocalScan, ARootThatCannotBeEnteredLeavesTheScanIncomplete) {
  settings.LocalRoot = (Site() / "no such dir").string();
  ScanOnly();
  EXPECT_EQ(run.logs.Lines(LogKind::Errors),
            Lines{"Error: unable to access directory \"" + settings.LocalRoot + "\" - skipped"});
  EXPECT_EQ(Local().FileCount, 0);
  // Without this flag a root that could not be entered would look just like a site with no files
  // in it.
  EXPECT_FALSE(run.data.LocalCoverage.Complete());
}

TEST_F(LocalScan, AFileThatVanishesBetweenListingAndReadingIsNotRecorded) {
  // The names f100 to f124 all have the same width, so they are listed in the order of their
  // numbers. The 20th record is f119, which means f122 is already listed but not yet read when it
  // is removed.
  for (int i = 0; i < 25; ++i) Write("f" + std::to_string(100 + i));
  // Messages are processed after the 20th record; f122 goes then.
  view.on_process_messages = [this] {
    // The callback can run again after f122 is gone. The overload with an error code does not
    // throw, so a failed removal cannot break off the scan.
    std::error_code ignored;
    fs::remove(Site() / "f122", ignored);
  };
  ScanOnly();
  EXPECT_EQ(Local().FileCount, 24);
  EXPECT_EQ(run.logs.Lines(LogKind::Errors),
            Lines{"Error: unable to read the date and size of file \"" + Root() + "/f122\" - skipped"});
  for (int i = 0; i < Local().FileCount; ++i) EXPECT_NE(Local().Files[static_cast<std::size_t>(i)].DiskName, "f122");
  EXPECT_TRUE(run.data.LocalCoverage.Complete());  // the file is gone: the scan saw all there is
}

// A file whose status cannot be read for another reason than its absence
// may still have its copy on the server: the scan is incomplete, so that
// nothing is deleted there on its account.
TEST_F(LocalScan, AnEntryWhoseStatusCannotBeReadLeavesTheScanIncomplete) {
  Write("plain.txt");
  // Following this link fails with ELOOP, whose system text appears in the error line. Unlike a
  // file that has vanished, the entry is still there, so the scan cannot claim to have seen
  // everything.
  fs::create_symlink("loop", Site() / "loop");  // a link to itself
  ScanOnly();
  ASSERT_EQ(Local().FileCount, 1);
  EXPECT_EQ(Local().Files[0].DiskName, "plain.txt");
  EXPECT_EQ(run.logs.Lines(LogKind::Errors), Lines{"Error: unable to follow link \"" + Root() +
                                                   "/loop\" (Too many levels of symbolic links) - skipped"});
  EXPECT_TRUE(run.data.LocalCoverage.unfollowable_link);
  EXPECT_FALSE(run.data.LocalCoverage.Complete());
}

// Every file the scan recorded, by its path relative to the root.
std::set<std::string> RecordedPaths(const tarnwell::Inventory &local, const std::string &root) {
  // A set makes the comparison independent of the scan order, which other tests check.
  std::set<std::string> paths;
  // FileCount is the bound, not the size of Files, since Files may hold a spare record past the
  // counted ones.
  for (int k = 0; k < local.FileCount; ++k) {
    const auto &file = local.Files[static_cast<std::size_t>(k)];
    // Cuts the root off the directory's path. For the root nothing remains and the file name
    // stands alone; for "/docs/img" the leading separator goes and one is added at the end, giving
    // "docs/img/".
    std::string dir = local.Dirs[static_cast<std::size_t>(file.DirIndex)].substr(root.size());
    if (!dir.empty()) dir = dir.substr(1) + "/";
    paths.insert(dir + file.DiskName);
  }
  return paths;
}

// A link counts as what it points to: a file is read, a directory inside
// or outside the site is entered like any other, also when two links lead
// to one directory. System entries are left out.
TEST_F(LocalScan, LinksAreReadAsWhatTheyPointToSystemEntriesLeftOut) {
  testsupport::TempDir outside{"tarnwell-outside"};
  testsupport::WriteFile(outside.Path() / "manual.html", "manual");
  Write("plain.txt", "12345");
  Write("sub/inner.txt");
  // A named pipe stands for the system entries: it must give no record, no error and no gap in the
  // coverage.
  ASSERT_EQ(mkfifo((Site() / "pipe").c_str(), 0600), 0);
  fs::create_symlink(Site() / "plain.txt", Site() / "linked.txt");
  fs::create_directory_symlink(Site() / "sub", Site() / "linkdir");
  fs::create_directory_symlink(outside.Path(), Site() / "docs");
  // This link lies inside "sub", which "linkdir" also points to, so the scan reaches it by two
  // paths and must enter it on both.
  fs::create_directory_symlink(outside.Path(), Site() / "sub" / "manual");
  ScanOnly();
  EXPECT_TRUE(run.logs.Lines(LogKind::Errors).empty());
  EXPECT_TRUE(run.data.LocalCoverage.Complete());
  ASSERT_EQ(Local().DirCount, 6);
  const Lines dirs(Local().Dirs.begin(), Local().Dirs.begin() + 6);
  // The second level follows the order of the parents: linkdir comes before sub, so linkdir/manual
  // comes before sub/manual.
  EXPECT_EQ(dirs, (Lines{Root(), Root() + "/docs", Root() + "/linkdir", Root() + "/sub", Root() + "/linkdir/manual",
                         Root() + "/sub/manual"}));
  // The one manual.html outside the site is recorded three times, through docs, linkdir/manual and
  // sub/manual. A directory reached twice is no loop as long as it does not lie above itself on
  // the path.
  EXPECT_EQ(RecordedPaths(Local(), Root()),
            (std::set<std::string>{"linked.txt", "plain.txt", "docs/manual.html", "linkdir/inner.txt", "sub/inner.txt",
                                   "linkdir/manual/manual.html", "sub/manual/manual.html"}));
  EXPECT_EQ(Local().Files[0].DiskName, "linked.txt");
  // Five is the length of "12345" in plain.txt; the link's own size would be the length of its
  // target path.
  EXPECT_EQ(Local().Files[0].Size, 5);  // read as the file it points at
}

// A link that cannot be followed may stand for files still on the server:
// the scan records the rest, says why, and counts as incomplete, so that
// nothing is deleted on its account.
TEST_F(LocalScan, LinksThatCannotBeFollowedLeaveTheScanIncomplete) {
  const struct {
    const char *label;
    const char *link;    // relative to the site
    const char *target;  // relative to the site's parent, or absolute
    const char *reason;
  } cases[] = {
      {"dangling", "gone", "/nonexistent/tarnwell/target", "No such file or directory"},
      {"back_to_the_root", "docs/up", "", "it leads back to a directory above it"},
      {"to_its_own_directory", "docs/self", "docs", "it leads back to a directory above it"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from an empty site, or the link of the case before would add a second
    // error. remove_all deletes a link itself and not what it points to.
    for (const auto &entry : fs::directory_iterator(Site())) fs::remove_all(entry.path());
    Write("index.html");
    Write("docs/page.html");
    // A target that is not absolute is joined to Site(): the empty one gives the root itself,
    // "docs" gives the docs directory.
    const fs::path target = c.target[0] == '/' ? fs::path(c.target) : Site() / c.target;
    fs::create_directory_symlink(target, Site() / c.link);
    ScanOnly();
    EXPECT_EQ(run.logs.Lines(LogKind::Errors),
              Lines{"Error: unable to follow link \"" + Root() + "/" + c.link + "\" (" + c.reason + ") - skipped"});
    EXPECT_TRUE(run.data.LocalCoverage.unfollowable_link);
    EXPECT_FALSE(run.data.LocalCoverage.Complete());
    EXPECT_EQ(RecordedPaths(Local(), Root()), (std::set<std::string>{"index.html", "docs/page.html"}));
    // Only the root and docs count: a link that is refused takes no directory slot.
    EXPECT_EQ(Local().DirCount, 2);
  }
}

TEST_F(LocalScan, DotEntriesAreScannedAndTheExclusionListLeavesEntriesOut) {
  for (const char *path :
       {".htaccess", ".well-known/security.txt", ".git/config", ".git/objects/ab/cd", ".env", ".env.local", "page.swp",
        "page.html~", ".DS_Store", "Thumbs.db", "docs/.DS_Store", "docs/.htaccess", "docs/drafts/x.html",
        "drafts/y.html", "docs/.git", "index.html", ".hg/store", ".svn/entries", "docs/img/a.png"})
    Write(path);
  const struct {
    const char *label;
    std::string exclude;
    std::set<std::string> recorded;
  } cases[] = {
      {"the default list",
       tarnwell::kDefaultExclude,
       // ".git" as a file is no directory: the "/" pattern passes it.
       {".htaccess", ".well-known/security.txt", "docs/.htaccess", "docs/drafts/x.html", "drafts/y.html", "docs/.git",
        "index.html", "docs/img/a.png"}},
      {"an emptied list",
       "",
       {".htaccess", ".well-known/security.txt", ".git/config", ".git/objects/ab/cd", ".env", ".env.local", "page.swp",
        "page.html~", ".DS_Store", "Thumbs.db", "docs/.DS_Store", "docs/.htaccess", "docs/drafts/x.html",
        "drafts/y.html", "docs/.git", "index.html", ".hg/store", ".svn/entries", "docs/img/a.png"}},
      {"a path, a bare directory name, a file pattern, blanks",
       " docs/drafts/ ; img/;*.swp;.*;; ",
       {"drafts/y.html", "index.html", "Thumbs.db", "page.html~"}},
      {"a pattern for files and directories alike",
       "drafts;???ex.html",
       {".htaccess", ".well-known/security.txt", ".git/config", ".git/objects/ab/cd", ".env", ".env.local", "page.swp",
        "page.html~", ".DS_Store", "Thumbs.db", "docs/.DS_Store", "docs/.htaccess", "docs/.git", ".hg/store",
        ".svn/entries", "docs/img/a.png"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // The tree stays the same for all cases; only the list changes, so a file left out in one case
    // must be back when the next list allows it.
    settings.Exclude = c.exclude;
    ScanOnly();
    EXPECT_EQ(RecordedPaths(Local(), Root()), c.recorded);
    if (c.exclude == tarnwell::kDefaultExclude) {
      // The file list says what was left out, directory by directory.
      Lines left_out;
      for (const std::string &line : LogLines(LogKind::LocFiles))
        if (line.rfind("Left out", 0) == 0) left_out.push_back(line);
      // A directory that is left out gives one line ending in "/", and nothing is logged for what
      // it holds: .git/config has no line of its own.
      EXPECT_EQ(left_out,
                (Lines{"Left out (Exclude): .DS_Store", "Left out (Exclude): .env", "Left out (Exclude): .env.local",
                       "Left out (Exclude): .git/", "Left out (Exclude): .hg/", "Left out (Exclude): .svn/",
                       "Left out (Exclude): page.html~", "Left out (Exclude): page.swp",
                       "Left out (Exclude): Thumbs.db", "Left out (Exclude): docs/.DS_Store"}));
    }
    // What the user's list leaves out is no gap, so the scan stays complete.
    EXPECT_TRUE(run.data.LocalCoverage.Complete());
    EXPECT_TRUE(run.logs.Lines(LogKind::Errors).empty());
  }
}

// Names are kept whole up to a file system's 255 bytes: two long names
// that differ only after their 230th byte stay two names. What the server
// cannot be given is left out with a warning, and the scan goes on.
TEST_F(LocalScan, LongNamesAreKeptWholeWhatCannotBeSentIsLeftOut) {
  const std::string common(230, 'n');
  const std::string longest(255, 'l');
  // With ".htm" the name has 251 + 4 = 255 bytes and can still exist on disk; Rename makes it
  // ".html" and so 256, one too many for the server.
  const std::string almost(251, 'r');  // with Rename, 256 bytes on the server
  for (const std::string &name : {common + "-first.html", common + "-second.html", longest, almost + ".htm",
                                  std::string("line\nbreak.html"), std::string("index.htm")})
    Write(name, name.substr(0, 4));
  // The limit holds for each name, not for the path: this directory of 250 bytes and the file in
  // it are both accepted.
  Write(std::string(250, 'd') + "/inner.html");
  settings.Rename = true;
  ScanOnly();
  // The line break is written as a backslash and an "n", so that the message stays on one line of
  // the log.
  EXPECT_EQ(run.logs.Lines(LogKind::Errors),
            (Lines{"Warning - \"" + Root() +
                       "/line\\nbreak.html\" cannot be published (its name holds a line break) - "
                       "skipped",
                   "Warning - \"" + Root() + "/" + almost +
                       ".htm\" cannot be published (its name on the server would "
                       "be longer than 255 bytes) - skipped"}));
  std::set<std::string> long_names;
  for (int k = 0; k < Local().FileCount; ++k) long_names.insert(Local().Files[static_cast<std::size_t>(k)].LongName);
  EXPECT_EQ(long_names, (std::set<std::string>{common + "-first.html", common + "-second.html", longest, "index.html",
                                               "inner.html"}));
  ASSERT_EQ(Local().DirCount, 2);
  EXPECT_EQ(Local().Dirs[1], Root() + "/" + std::string(250, 'd'));
  // Names that cannot be published are reported, but the scan did see them, so it still counts as
  // complete.
  EXPECT_TRUE(run.data.LocalCoverage.Complete());
}

// Two local names that the server would take for one are both held back:
// one upload would silently overwrite the other. Names that stay apart on
// the server are published as they are.
TEST_F(LocalScan, NamesThatWouldBeOneOnTheServerAreHeldBack) {
  const struct {
    const char *label;
    std::vector<std::string> paths;  // files; a trailing "/x" makes a directory
    // Each of these can turn two names into one: rename makes .htm into .html, upper folds names
    // to capitals, and with long_names off they are folded to lower case.
    bool rename, upper, long_names;
    Lines errors;
    // Paths as on the server, one for each clash however many names share it: three spellings of
    // page.html give the single entry DOCS/PAGE.HTML.
    Lines held_back;
    // Local paths, not server names. The set is empty for short names because a clash of
    // directories holds back everything in them: Docs/a.html and docs/b.html go, although their
    // own names differ.
    std::set<std::string> recorded;
  } cases[] = {
      {"rename_suffix",
       {"a.htm", "a.html", "b.htm"},
       true,
       false,
       true,
       {"Error: \"a.htm\" and \"a.html\" in the site's root would all be \"a.html\" on the server - none of them is "
        "uploaded until they are renamed"},
       {"a.html"},
       {"b.htm"}},
      {"upper_case",
       {"docs/Page.html", "docs/PAGE.html", "docs/page.HTML", "docs/other.html"},
       false,
       true,
       true,
       {"Error: \"PAGE.html\", \"Page.html\" and \"page.HTML\" in \"docs\" would all be \"DOCS/PAGE.HTML\" on the "
        "server - none of them is uploaded until they are renamed"},
       {"DOCS/PAGE.HTML"},
       {"docs/other.html"}},
      {"short_names_fold_directories_and_files_together",
       {"Docs/a.html", "docs/b.html", "readme", "README/c"},
       false,
       false,
       false,
       {"Error: \"Docs\" and \"docs\" in the site's root would all be \"docs\" on the server - none of them is "
        "uploaded until they are renamed",
        "Error: \"README\" and \"readme\" in the site's root would all be \"readme\" on the server - none of them is "
        "uploaded until they are renamed"},
       {"docs", "readme"},
       {}},
      {"long_names_keep_letter_case_apart",
       {"Page.html", "page.html"},
       false,
       false,
       true,
       {},
       {},
       {"Page.html", "page.html"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto &entry : fs::directory_iterator(Site())) fs::remove_all(entry.path());
    // The clashing spellings can only exist side by side on a file system that distinguishes
    // letter case.
    for (const std::string &path : c.paths) Write(path);
    settings.Rename = c.rename;
    settings.Upper = c.upper;
    settings.UseLongFN = c.long_names;
    ScanOnly();
    EXPECT_EQ(run.logs.Lines(LogKind::Errors), c.errors);
    EXPECT_EQ(Local().HeldBack, c.held_back);
    EXPECT_EQ(RecordedPaths(Local(), Root()), c.recorded);
    // A clash is passed on through HeldBack and the error log, not as a gap in the coverage.
    EXPECT_TRUE(run.data.LocalCoverage.Complete());
  }
}

// For a server whose names are UTF-8, names that are not are taken out of
// the inventory; what stays keeps its order, its directory runs and its
// parents.
TEST_F(LocalScan, NamesThatAreNotUtf8AreTakenOutOfTheInventoryWhole) {
  Write("a.html");
  // The byte \xff never occurs in UTF-8, and \xe9 would have to be followed by two continuation
  // bytes, which "/" and "." are not.
  Write("b\xff.html");
  Write("bad\xe9/x.html");
  Write("bad\xe9/deeper/y.html");
  Write("good/c.html");
  Write("good/d\xe9.html");
  Write("good/inner/e.html");
  ScanOnly();
  // The scan itself takes such names in: root, bad, good, bad/deeper and good/inner, with seven
  // files. Only the call below removes them.
  ASSERT_EQ(Local().DirCount, 5);
  ASSERT_EQ(Local().FileCount, 7);
  tarnwell::LeaveOutNamesNotInUtf8(run);
  EXPECT_EQ(run.logs.Lines(LogKind::Errors).size(), 3u);  // the directory once, two files
  ASSERT_EQ(Local().DirCount, 3);
  const Lines dirs(Local().Dirs.begin(), Local().Dirs.begin() + 3);
  EXPECT_EQ(dirs, (Lines{Root(), Root() + "/good", Root() + "/good/inner"}));
  // The removal shifts the slots, so parent indexes must be rewritten: "good" was directory 2 and
  // is now 1, and good/inner has to follow it.
  EXPECT_EQ(Local().ParentDirs[2], 1);
  EXPECT_EQ(Local().DiskDirs[2], Site() / "good" / "inner");
  ASSERT_EQ(Local().FileCount, 3);
  const struct {
    const char *name;
    int dir;
  } files[] = {{"a.html", 0}, {"c.html", 1}, {"e.html", 2}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(Local().Files[static_cast<std::size_t>(k)].DiskName, files[k].name);
    EXPECT_EQ(Local().Files[static_cast<std::size_t>(k)].DirIndex, files[k].dir);
    // One file is left in each directory, so run k must be exactly record k. Ranges from before
    // the removal would point at the wrong files or past the end.
    EXPECT_EQ(Local().FirstFile[static_cast<std::size_t>(k)], k);
    EXPECT_EQ(Local().LastFile[static_cast<std::size_t>(k)], k);
  }
}

TEST_F(LocalScan, ARootWithATrailingSeparatorGivesNoDoubleSeparator) {
  settings.LocalRoot = Root() + "/";
  Write("a/x");
  ScanOnly();
  ASSERT_EQ(Local().DirCount, 2);
  // Simply adding "/a" to the given root would produce two separators in a row.
  EXPECT_EQ(Local().Dirs[1], Root() + "/a");
  EXPECT_EQ(Local().FileCount, 1);
}

TEST_F(LocalScan, ARelativeRootStillReachesItsFilesAfterTheScan) {
  Write("a/page.html");
  fs::current_path(Site().parent_path());
  // Just the last part of the path, which has a meaning only while the site's parent is the
  // current directory.
  settings.LocalRoot = Site().filename().string();
  ScanOnly();  // leaves the program directory current
  ASSERT_EQ(Local().DirCount, 2);
  EXPECT_EQ(Local().Dirs[1], settings.LocalRoot + "/a");  // as the profile gives it
  // After the scan the current directory is a different one, from which the relative root no
  // longer leads to the site. DiskDirs must therefore be absolute, while Dirs keeps the text of
  // the profile.
  EXPECT_TRUE(Local().DiskDirs[1].is_absolute());
  EXPECT_TRUE(fs::exists(Local().DiskDirs[1] / Local().Files[0].DiskName));
}

TEST(LongNames, GetLongNameNamesOnlyExistingFilesAndDirectories) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.Path() / "file.txt", "x");
  testsupport::WriteFile(dir.Path() / "My Pics" / "a", "x");
  testsupport::WriteFile(dir.Path() / ".hidden", "x");
  ASSERT_EQ(mkfifo((dir.Path() / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir.Path() / "file.txt", dir.Path() / "link.txt");
  // "Failed!" is the answer for everything that is not a single name of a file or directory. ".."
  // and "My Pics/a" do exist, but one is a special entry and the other a path.
  const struct {
    const char *name, *expected;
  } cases[] = {
      {"file.txt", "file.txt"}, {"My Pics", "My Pics"}, {"link.txt", "link.txt"},
      {".hidden", ".hidden"},   {"missing", "Failed!"}, {"pipe", "Failed!"},
      {"", "Failed!"},          {"..", "Failed!"},      {"My Pics/a", "Failed!"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(tarnwell::GetLongName(dir.Path(), c.name), c.expected) << c.name;
    // With the status the scan has read already: the same answer.
    struct stat status {};
    // "missing" has no status and is skipped here. For the empty name stat succeeds, since the
    // joined path is the directory itself, so the function has to refuse it by the name and not by
    // the mode.
    if (stat((dir.Path() / c.name).c_str(), &status) == 0) {
      EXPECT_EQ(tarnwell::GetLongName(c.name, status.st_mode), c.expected) << c.name;
    }
  }
  // Relative to the current directory.
  fs::current_path(dir.Path());
  EXPECT_EQ(tarnwell::GetLongName("file.txt"), "file.txt");
  EXPECT_EQ(tarnwell::GetLongName("missing"), "Failed!");
  // Leaves the temporary directory before its object goes out of scope, so that later tests do not
  // start in a directory that may be gone.
  fs::current_path(fs::temp_directory_path());
}

TEST(LongNames, LongPathIsThePathUnchangedWithoutQuotes) {
  // Covers blanks, a separator at the end and the bare root, none of which may be quoted, trimmed
  // or changed.
  for (const char *path : {"/srv/site", "/srv/My Pics/Old", "/srv/My Pics/", "/"})
    EXPECT_EQ(tarnwell::LongPath(path), path);
}

}  // namespace
}  // namespace enginetest
