/*
 * Publishes small sites to a test FTP server and compares the resulting files, the run's logs, the
 * traced FTP commands and the progress labels with exact expected values. A test first arranges
 * files and settings, then calls RunOnce, then reads the results; the settings stay in force for
 * later runs in the same test. The trace and the scan log cover the latest run alone, which is why
 * a count of zero STOR after a second run shows that nothing was sent again. The SitePublish tests
 * share a six-file site published below "www", while the tests built directly on Publish bring
 * their own files and use the server's root. The later tests turn Delete on and check what has to
 * survive it.
 */
#include "publish_fixture.h"

namespace publishtest {
namespace {

// The length is passed because the text holds a zero byte: without it the string would end after
// the 8 bytes up to "\r\n". The 20 bytes are the 19 written characters plus the literal's own
// closing zero, so the file also ends in a zero byte. A larger number would read past the literal.
// Line ends, zero and 0xff together show up a transfer that alters binary content.
const std::string kLogo("GIF89a\r\n\0\x01\xff binary\n", 20);

// Two local names end in ".htm" so that Rename has something to change, and two entries hold
// spaces, one a file in the root and one a directory. The three levels under "docs" give the tests
// on creation, listing and removal order something to order.
struct SitePublish : Publish {
  void SetUp() override {
    // The order matters: the base set-up comes first, and the server has to be started before its
    // Root() can be used to create "www".
    Publish::SetUp();
    StartServer();
    fs::create_directories(server->Root() / "www");
    settings.RemoteRoot = "www";
    settings.Rename = true;
    WriteOld("index.htm", "<html>home</html>\n");
    WriteOld("my page.htm", "<p>a name with a space</p>\r\n");
    WriteOld("docs/Guide.txt", "Read me.\n");
    WriteOld("docs/img/logo.gif", kLogo);
    WriteOld("docs/img/small/dot.gif", "GIF89a.");
    WriteOld("my dir/In Here.htm", "inside a directory with a space");
  }
  // The published directory as it lies on the server's disk, so checks made through it do not
  // depend on the FTP listing under test. It does not follow RemoteRoot: a test that changes that
  // setting has to build its own path.
  fs::path Www() const { return server->Root() / "www"; }
};

// What the fixture's site looks like on the server with Rename on and no change of letter case:
// "index.htm" becomes "index.html", while "docs/Guide.txt" keeps its capital. It uses kLogo and
// therefore has to be defined after it, since constants in one source file are initialised in
// order.
const Tree kPublishedSite = {
    {"index.html", "<html>home</html>\n"}, {"my page.html", "<p>a name with a space</p>\r\n"},
    {"docs/Guide.txt", "Read me.\n"},      {"docs/img/logo.gif", kLogo},
    {"docs/img/small/dot.gif", "GIF89a."}, {"my dir/In Here.html", "inside a directory with a space"},
};

// "www" starts out empty, so the scan finds no files and counts only the root directory. The plan
// then needs 4 directories (docs, my dir, docs/img, docs/img/small) and 6 files, whose 113 bytes
// in all are shown as 0KB.
TEST_F(SitePublish, FirstPublishMirrorsTheSiteAndLogsEveryAction) {
  RunOnce();
  EXPECT_EQ(ReadTree(Www()), kPublishedSite);
  EXPECT_EQ(Errors(), Lines{});

  EXPECT_EQ(RemFiles(), (Lines{"Scanning directory: .", "{0 files (0Kb) found in 1 directories (inc root)}"}));
  const Lines session = Session();
  EXPECT_EQ(Section(session, "Scan Remote Files:"),
            (Lines{"Scan Remote Files:", "==================", "", "{See Remfiles.Lst for details}",
                   "{0 files (0Kb) found in 1 directories (inc root)}"}));
  EXPECT_EQ(Section(session, "Decide Actions"), (Lines{"Decide Actions", "==============", "", "Create 4 directories",
                                                       "Copy 6 files (0KB)", "Delete 0 files", "Delete 0 dirs"}));
  EXPECT_EQ(Section(session, "Delete Old Files:"),
            (Lines{"Delete Old Files:", "=================", "", "{See Actions.Log for details}"}));
  EXPECT_EQ(Section(session, "Remove Directories:"),
            (Lines{"Remove Directories:", "===================", "", "{See Actions.Log for details}"}));
  EXPECT_EQ(Section(session, "Create Directories:"),
            (Lines{"Create Directories:", "===================", "", "{See Actions.Log or details}", "{OK}"}));
  EXPECT_EQ(Section(session, "Upload Files:"),
            (Lines{"Upload Files:", "=============", "", "{See Actions.Log for details}", "{OK}"}));

  // Local paths as the run names them (folded), then the file read from disk.
  const std::string root = Root();
  // The order is part of the check: a directory is created only after its parent, level by level,
  // and the uploads likewise go from the root downwards. The deletion and removal sections have a
  // heading but no "{OK}", because there was nothing to do in them.
  EXPECT_EQ(Actions(),
            Concat({{"", "", "", "Delete Old Files:", "=================", ""},
                    {"", "", "", "Remove Directories:", "===================", ""},
                    {"", "", "", "Create Directories:", "===================", "", "docs created", "my dir created",
                     "docs/img created", "docs/img/small created", "{OK}"},
                    {"", "", "", "Upload Files:", "=============", "",
                     root + "/index.htm uploaded as ./index.html [" + root + "/index.htm]",
                     root + "/my page.htm uploaded as ./my page.html [" + root + "/my page.htm]",
                     root + "/docs/guide.txt uploaded as ./docs/Guide.txt [" + root + "/docs/Guide.txt]",
                     root + "/my dir/in here.htm uploaded as ./my dir/In Here.html [" + root + "/my dir/In Here.htm]",
                     root + "/docs/img/logo.gif uploaded as ./docs/img/logo.gif [" + root + "/docs/img/logo.gif]",
                     root + "/docs/img/small/dot.gif uploaded as ./docs/img/small/dot.gif [" + root +
                         "/docs/img/small/dot.gif]",
                     "{OK}"}}));
  EXPECT_EQ(view.Texts(Label::LblMDProg).back(), "Done");
  EXPECT_EQ(view.Texts(Label::LblCFProg).back(), "Done");
  EXPECT_EQ(view.Text(Label::LblCF), "Copy Files");
  // The counter has to read zero once the run is over, even though files were sent.
  EXPECT_EQ(run.data.BytesUploaded, 0);
}

// The first run fills the server; the checks are about the second, which has to recognise its own
// uploads, including the names that Rename changed.
TEST_F(SitePublish, SecondRunUploadsNothingAndListsTheSpacedDirectoryFromInside) {
  RunOnce();
  RunOnce();
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_EQ(TraceCount("STOR"), 0) << Trace();
  EXPECT_EQ(TraceCount("MKD"), 0) << Trace();
  EXPECT_EQ(Section(Session(), "Decide Actions"), (Lines{"Decide Actions", "==============", "", "Create 0 directories",
                                                         "Copy 0 files (0KB)", "Delete 0 files", "Delete 0 dirs"}));
  EXPECT_EQ(view.Texts(Label::LblCFProg), Lines{"None to copy"});
  EXPECT_EQ(view.Texts(Label::LblMDProg), Lines{"None to create"});
  EXPECT_EQ(Section(Actions(), "Upload Files:"), (Lines{"Upload Files:", "=============", ""}));

  // "./my dir" is listed after changing into it; "./docs/img", listed
  // after it, is still found relative to the home directory.
  EXPECT_GE(EnteredCount("my dir"), 1) << Trace();
  EXPECT_GE(TraceCount("PWD"), 1) << Trace();
  EXPECT_GE(TraceCount("CWD /www"), 1) << Trace();
  // One change of directory per directory below the home directory (the
  // server's paths are one tree), one into the home directory at login and
  // one back there after the last listing.
  EXPECT_EQ(TraceCount("CWD "), 4 + 2) << Trace();
  const Lines remfiles = RemFiles();
  const Lines scanned = {"Scanning directory: .", "Scanning directory: ./docs", "Scanning directory: ./my dir",
                         "Scanning directory: ./docs/img", "Scanning directory: ./docs/img/small"};
  Lines scanning;
  // Searching backwards from position 0 can match only at the start of the line, so this is a
  // "begins with" test. The collected order is by level: "./my dir" comes before "./docs/img".
  for (const std::string &line : remfiles)
    if (line.rfind("Scanning directory: ", 0) == 0) scanning.push_back(line);
  EXPECT_EQ(scanning, scanned);
  EXPECT_EQ(remfiles.back(), "{6 files (0Kb) found in 5 directories (inc root)}");
  int found = 0;
  // The comparison yields 0 or 1, so the sum is the number of lines that begin with "Found file:
  // ".
  for (const std::string &line : remfiles) found += line.rfind("Found file: ", 0) == 0;
  EXPECT_EQ(found, 6);
}

// The saved directory that the scan returns to holds a space itself.
TEST_F(SitePublish, AHomeDirectoryWithASpaceIsRestoredAfterListingFromInside) {
  fs::create_directories(server->Root() / "my www");
  // Replaces the "www" chosen in SetUp. Were the saved path cut at its space, the return to "/my
  // www" would fail and directories listed after "./my dir" would be sought in the wrong place;
  // the count of 6 files in 5 directories guards against that.
  settings.RemoteRoot = "my www";
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root() / "my www"), kPublishedSite);
  RunOnce();
  EXPECT_EQ(TraceCount("STOR"), 0) << Trace();
  EXPECT_GE(TraceCount("CWD /my www"), 1) << Trace();
  EXPECT_EQ(RemFiles().back(), "{6 files (0Kb) found in 5 directories (inc root)}");
  EXPECT_EQ(Errors(), Lines{});
}

TEST_F(SitePublish, TouchingOneFileUploadsThatFileAlone) {
  RunOnce();
  // Two minutes ahead makes the file newer than the copy uploaded a moment ago, even though the
  // seconds are not passed on: 10:00:59 becomes 10:02:59 and is handed over as 10:02, still later
  // than the start.
  const auto now = std::time(nullptr) + 120;
  std::tm local{};
  localtime_r(&now, &local);
  // In std::tm the year counts from 1900 and the month from 0, so 2024 is stored as 124 and
  // January as 0; hence the two additions.
  enginetest::SetLocalTime(Site() / "docs/Guide.txt", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                           local.tm_hour, local.tm_min);
  testsupport::WriteFile(Site() / "docs/Guide.txt", "Read me, changed.\n");
  // Writing the file gives it the current time, so the time has to be set after the write.
  enginetest::SetLocalTime(Site() / "docs/Guide.txt", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                           local.tm_hour, local.tm_min);
  // The file is dated about two minutes ahead of the clock; moving the run's start an hour ahead
  // keeps that date before the start of the run.
  run.RunStartTime = std::chrono::system_clock::now() + std::chrono::hours(1);
  RunOnce();
  // Counts go by the beginning of the command, so this one covers uploads under whatever name.
  // Together with the next count it shows that the single STOR was the one to the temporary name.
  EXPECT_EQ(TraceCount("STOR"), 1) << Trace();
  // Sent under its temporary name, then renamed over the target.
  EXPECT_EQ(TraceCount("STOR ./docs/.tarnwell-part.Guide.txt"), 1) << Trace();
  EXPECT_EQ(TraceCount("RNTO ./docs/Guide.txt"), 1) << Trace();
  const std::string root = Root();
  EXPECT_EQ(Section(Actions(), "Upload Files:"),
            (Lines{"Upload Files:", "=============", "",
                   root + "/docs/guide.txt uploaded as ./docs/Guide.txt [" + root + "/docs/Guide.txt]", "{OK}"}));
  Tree expected = kPublishedSite;
  expected["docs/Guide.txt"] = "Read me, changed.\n";
  EXPECT_EQ(ReadTree(Www()), expected);
}

// One setting of DelFromRoot with the log lines and server files it should lead to. The label also
// becomes part of the test's name, so it may hold only letters, digits and underscores.
struct DeleteCase {
  const char *label;
  bool del_from_root;
  Lines actions;  // the deletion and removal sections
  Tree server;    // what stays on the server
};

// GoogleTest finds this function through the namespace of DeleteCase, so it has to stay in the
// same one. Failure messages then show the label instead of the raw bytes of the struct.
void PrintTo(const DeleteCase &c, std::ostream *os) { *os << c.label; }

// SitePublish already brings in the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class DeletePublish : public SitePublish, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeletePublish, LocallyRemovedFilesAndDirectoriesGoDeepestFirst) {
  const DeleteCase &c = GetParam();
  RunOnce();
  fs::remove(Site() / "my page.htm");
  fs::remove_all(Site() / "docs/img");
  // Switched on only for the second run, after the first has published the whole site and the
  // local files have been removed.
  settings.Delete = true;
  settings.DelFromRoot = c.del_from_root;
  RunOnce();
  const Lines actions = Actions();
  EXPECT_EQ(Concat({Section(actions, "Delete Old Files:"), Section(actions, "Remove Directories:")}), c.actions);
  EXPECT_EQ(ReadTree(Www()), c.server);
  // Checked separately because the compared trees name files only: an empty "docs/img" left behind
  // would not show in them.
  EXPECT_FALSE(fs::exists(Www() / "docs/img"));
  EXPECT_EQ(Errors(), Lines{});
}

// The inner directory comes first, since a directory can be removed only once it is empty. Both
// cases share these lines because DelFromRoot affects the files lying in the root, not these
// directories.
const Lines kRemovedDirectories = {"Remove Directories:",    "===================", "",
                                   "docs/img/small removed", "docs/img removed",    "{OK}"};

// The cases differ in one file: "my page.html" lies in the root, so it is deleted in the first
// case and, in the second, is missing from the log and still on the server. The final function
// turns each label into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Deletion, DeletePublish,
    ::testing::Values(DeleteCase{"from_the_root_too",
                                 true,
                                 Concat({{"Delete Old Files:", "=================", "", "my page.html deleted",
                                          "docs/img/logo.gif deleted", "docs/img/small/dot.gif deleted", "{OK}"},
                                         kRemovedDirectories}),
                                 {{"index.html", "<html>home</html>\n"},
                                  {"docs/Guide.txt", "Read me.\n"},
                                  {"my dir/In Here.html", "inside a directory with a space"}}},
                      DeleteCase{"root_files_stay_without_del_from_root",
                                 false,
                                 Concat({{"Delete Old Files:", "=================", "", "docs/img/logo.gif deleted",
                                          "docs/img/small/dot.gif deleted", "{OK}"},
                                         kRemovedDirectories}),
                                 {{"index.html", "<html>home</html>\n"},
                                  {"my page.html", "<p>a name with a space</p>\r\n"},
                                  {"docs/Guide.txt", "Read me.\n"},
                                  {"my dir/In Here.html", "inside a directory with a space"}}}),
    [](const ::testing::TestParamInfo<DeleteCase> &info) { return info.param.label; });

// Letter case on the server: Upper names every directory and file in upper
// case; a second run finds them all again.
TEST_F(SitePublish, UpperPublishesUpperCaseNamesAndFindsThemAgain) {
  // Rename is still on from SetUp, so both changes apply: "index.htm" ends up as "INDEX.HTML".
  settings.Upper = true;
  settings.UseLongFN = false;
  RunOnce();
  EXPECT_EQ(ReadTree(Www()), (Tree{{"INDEX.HTML", "<html>home</html>\n"},
                                   {"MY PAGE.HTML", "<p>a name with a space</p>\r\n"},
                                   {"DOCS/GUIDE.TXT", "Read me.\n"},
                                   {"DOCS/IMG/LOGO.GIF", kLogo},
                                   {"DOCS/IMG/SMALL/DOT.GIF", "GIF89a."},
                                   {"MY DIR/IN HERE.HTML", "inside a directory with a space"}}));
  RunOnce();
  EXPECT_EQ(TraceCount("STOR"), 0) << Trace();
  EXPECT_EQ(Errors(), Lines{});
}

TEST_F(SitePublish, UpperWithLongNamesFindsItsUploadsAgain) {
  // Upper wins over UseLongFN here: "docs/Guide.txt" still arrives as "DOCS/GUIDE.TXT". With
  // Delete on, a run that compared the unchanged local names with the server's would delete its
  // own uploads and send them again, so the second run must show no STOR, DELE or RMD.
  settings.Upper = true;
  settings.UseLongFN = true;
  settings.Delete = true;
  RunOnce();
  const Tree first = ReadTree(Www());
  EXPECT_EQ(first.count("DOCS/GUIDE.TXT"), 1u);
  RunOnce();
  EXPECT_EQ(TraceCount("STOR"), 0) << Trace();
  EXPECT_EQ(TraceCount("DELE"), 0) << Trace();
  EXPECT_EQ(TraceCount("RMD"), 0) << Trace();
  EXPECT_EQ(ReadTree(Www()), first);
  EXPECT_EQ(Errors(), Lines{});
}

// With Upper, a server file whose listed name differs from every local name
// only in letter case is deleted by its listed name, and the local file of
// the upper-case name, already on the server, stays.
TEST_F(SitePublish, UpperDeletesByTheListedName) {
  settings.Upper = true;
  settings.UseLongFN = false;
  RunOnce();
  // This needs a file system that tells letter case apart; otherwise the write would land in
  // "INDEX.HTML" and there would be no second file to delete.
  testsupport::WriteFile(Www() / "Index.html", "an older page under another letter case");
  settings.Delete = true;
  RunOnce();
  EXPECT_EQ(Section(Actions(), "Delete Old Files:"),
            (Lines{"Delete Old Files:", "=================", "", "Index.html deleted", "{OK}"}));
  // Deleting by the upper-case form of the name would have removed this file instead of the stale
  // one.
  EXPECT_EQ(testsupport::ReadFile(Www() / "INDEX.HTML"), "<html>home</html>\n");
  EXPECT_FALSE(fs::exists(Www() / "Index.html"));
}

// A site directory that cannot be entered looks empty: nothing on the
// server may be deleted because of it.
TEST_F(Publish, AnUnreadableSiteDeletesNothing) {
  StartServer();
  testsupport::WriteFile(server->Root() / "index.html", "keep");
  testsupport::WriteFile(server->Root() / "docs/page.html", "keep too");
  settings.LocalRoot = (Site() / "not-there").string();
  settings.LongRoot = settings.LocalRoot;
  // Both deletion switches are on, so only the failed local scan can hold the deletions back.
  settings.Delete = true;
  settings.DelFromRoot = true;
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), (Tree{{"index.html", "keep"}, {"docs/page.html", "keep too"}}));
  EXPECT_EQ(TraceCount("DELE"), 0);
  EXPECT_EQ(TraceCount("RMD"), 0);
  EXPECT_EQ(Errors(), (Lines{"Error: unable to access directory \"" + settings.LocalRoot + "\" - skipped",
                             "Warning - the local scan did not see the whole site (a directory could not be "
                             "entered), so nothing was deleted on the server"}));
}

// A web site's dot-files are published like any other file, the exclusion
// list keeps the rest off the server, and nothing the host or the list owns
// there is deleted. Later runs find everything current.
TEST_F(Publish, DotFilesArePublishedAndExcludedEntriesNeverReachTheServer) {
  StartServer();
  // These three entries exist only on the server, and Delete is on below. They have to survive
  // because they are the host's dot-entries or match the exclusion list, not because the site
  // holds them.
  testsupport::WriteFile(server->Root() / ".ftpquota", "host's");
  testsupport::WriteFile(server->Root() / "notes.swp", "excluded, from elsewhere");
  testsupport::WriteFile(server->Root() / ".ssh" / "authorized_keys", "host's");
  WriteOld(".htaccess", "Options -Indexes\n");
  WriteOld(".well-known/security.txt", "Contact: mailto:web@example.org\n");
  WriteOld(".git/config", "[core]\n");
  WriteOld(".git/HEAD", "ref: refs/heads/main\n");
  WriteOld(".env", "DB_PASSWORD=secret\n");
  WriteOld("docs/.htaccess", "Deny from all\n");
  WriteOld("docs/page.html", "page");
  WriteOld("docs/page.html.swp", "editor litter");
  WriteOld("index.html", "home");
  settings.Delete = true;
  const Tree expected = {{".ftpquota", "host's"},
                         {"notes.swp", "excluded, from elsewhere"},
                         {".ssh/authorized_keys", "host's"},
                         {".htaccess", "Options -Indexes\n"},
                         {".well-known/security.txt", "Contact: mailto:web@example.org\n"},
                         {"docs/.htaccess", "Deny from all\n"},
                         {"docs/page.html", "page"},
                         {"index.html", "home"}};
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), expected);
  EXPECT_EQ(Errors(), Lines{});
  // Checked on its own because an empty ".git" directory would not appear in the compared tree.
  EXPECT_FALSE(fs::exists(server->Root() / ".git"));
  // The third run would reveal a change that the second one caused, such as a file that looks out
  // of date again after being compared.
  for (int round = 2; round <= 3; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));
    RunOnce();
    EXPECT_EQ(ReadTree(server->Root()), expected);
    EXPECT_EQ(Errors(), Lines{});
    for (const char *command : {"STOR", "DELE", "RMD", "MKD"}) EXPECT_EQ(TraceCount(command), 0) << command << Trace();
  }
}

// The server's own dot-files and links are never deleted. A server
// without MLSD that shows dot-files only to "LIST -a", as most Unix servers
// do: the dot-files are listed and compared; links are no files of the site.
TEST_F(Publish, ServerDotFilesAndLinksAreLeftAlone) {
  StartServer({"--no-mlst", "--hide-dot-files"});
  testsupport::WriteFile(server->Root() / ".htaccess", "Deny from all");
  testsupport::WriteFile(server->Root() / "old.html", "old");
  fs::create_directories(server->Root() / ".well-known");
  // The target is relative to the link's own directory, so the link points at the very file this
  // run deletes.
  fs::create_symlink("old.html", server->Root() / "link.html");
  WriteOld("index.html", "new");
  settings.Delete = true;
  RunOnce();
  EXPECT_EQ(Section(Actions(), "Delete Old Files:"),
            (Lines{"Delete Old Files:", "=================", "", "old.html deleted", "{OK}"}));
  EXPECT_TRUE(fs::exists(server->Root() / ".htaccess"));
  EXPECT_TRUE(fs::exists(server->Root() / ".well-known"));
  // Once "old.html" is gone the link leads nowhere. Asking whether it exists would follow it and
  // answer no, so the test asks about the link itself.
  EXPECT_TRUE(fs::is_symlink(server->Root() / "link.html"));
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_GE(TraceCount("LIST -a"), 1) << Trace();
  const Lines remfiles = RemFiles();
  EXPECT_NE(std::find_if(remfiles.begin(), remfiles.end(),
                         [](const std::string &line) {
                           // "Deny from all" is 13 bytes. Finding the line shows that the dot-file
                           // was listed and then kept, rather than surviving because the run never
                           // saw it. Only the start of the line is compared, up to the size.
                           return line.rfind("Found file: .htaccess   [13 bytes", 0) == 0;
                         }),
            remfiles.end());
}

// This server follows links in MLSD: a link is listed as what it points at,
// under the same "unique" fact. Neither name is deleted; other stale files
// are.
TEST_F(Publish, LinksListedByMachineListingAreLeftAlone) {
  StartServer();
  testsupport::WriteFile(server->Root() / ".htaccess", "Deny from all");
  testsupport::WriteFile(server->Root() / "target.html", "target");
  testsupport::WriteFile(server->Root() / "old.html", "old");
  testsupport::WriteFile(server->Root() / "real/page.html", "page");
  fs::create_symlink("target.html", server->Root() / "link.html");
  fs::create_directory_symlink("real", server->Root() / "linked");
  WriteOld("index.html", "new");
  settings.Delete = true;
  RunOnce();
  // Makes sure the machine listing was really used; with a plain listing the test would not reach
  // the case it is about.
  EXPECT_GE(TraceCount("MLSD"), 1) << Trace();
  EXPECT_EQ(Section(Actions(), "Delete Old Files:"),
            (Lines{"Delete Old Files:", "=================", "", "old.html deleted", "{OK}"}));
  EXPECT_EQ(Section(Actions(), "Remove Directories:"), (Lines{"Remove Directories:", "===================", ""}));
  EXPECT_TRUE(fs::exists(server->Root() / ".htaccess"));
  EXPECT_TRUE(fs::is_symlink(server->Root() / "link.html"));
  // This file has no local counterpart, just like "old.html", yet it has to stay because the
  // listing cannot tell it from the link. The same holds for "real" and "linked", so no directory
  // is removed either.
  EXPECT_TRUE(fs::exists(server->Root() / "target.html"));
  EXPECT_TRUE(fs::exists(server->Root() / "real/page.html"));
  EXPECT_TRUE(fs::is_symlink(server->Root() / "linked"));
  EXPECT_EQ(Errors(), Lines{});
}

}  // namespace
}  // namespace publishtest
