// Whole runs against the real test server for sites built the way people
// build them: directories that are links, long names, names that fold into
// one another.
#include "publish_fixture.h"

#include <algorithm>

namespace publishtest {
namespace {

// A directory of the site that is a link (inside or outside the site) is
// published as a directory: its files reach the server, and a later run
// with Delete neither removes nor re-sends them.
TEST_F(Publish, ALinkedDirectoryIsPublishedAsADirectory) {
  StartServer();
  testsupport::TempDir outside{"tarnwell-manual"};
  testsupport::WriteFile(outside.Path() / "manual.html", "the manual");
  enginetest::SetLocalTime(outside.Path() / "manual.html", 2020, 5, 17, 9, 30);
  WriteOld("index.html", "home");
  WriteOld("real/page.html", "page");
  fs::create_directory_symlink(outside.Path(), Site() / "docs");
  fs::create_directory_symlink(Site() / "real", Site() / "alias");
  // What an earlier publish left on the server.
  testsupport::WriteFile(server->Root() / "docs" / "manual.html", "the old manual");
  settings.Delete = true;
  settings.AllLogs = true;
  const Tree expected = {{"index.html", "home"},
                         {"real/page.html", "page"},
                         {"alias/page.html", "page"},
                         {"docs/manual.html", "the manual"}};
  RunOnce();
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_EQ(ReadTree(server->Root()), expected);
  EXPECT_EQ(TraceCount("RMD"), 0) << Trace();
  EXPECT_EQ(TraceCount("DELE"), 0) << Trace();
  RunOnce();
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_EQ(ReadTree(server->Root()), expected);
  for (const char *command : {"STOR", "DELE", "RMD", "MKD"}) EXPECT_EQ(TraceCount(command), 0) << command << Trace();
}

// A link that cannot be followed stands for a part of the site the run did
// not see: what the server holds under its name, and everything else, stays.
TEST_F(Publish, ALinkThatCannotBeFollowedDeletesNothing) {
  StartServer();
  WriteOld("index.html", "home");
  fs::create_directory_symlink("/nonexistent/tarnwell/manual", Site() / "docs");
  fs::create_directory_symlink(Site(), Site() / "again");  // leads back to the root
  testsupport::WriteFile(server->Root() / "docs" / "manual.html", "published before");
  testsupport::WriteFile(server->Root() / "again" / "index.html", "published before");
  testsupport::WriteFile(server->Root() / "old.html", "gone locally");
  settings.Delete = true;
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), (Tree{{"index.html", "home"},
                                            {"docs/manual.html", "published before"},
                                            {"again/index.html", "published before"},
                                            {"old.html", "gone locally"}}));
  EXPECT_EQ(TraceCount("DELE"), 0) << Trace();
  EXPECT_EQ(TraceCount("RMD"), 0) << Trace();
  EXPECT_EQ(Errors(),
            (Lines{"Error: unable to follow link \"" + Root() + "/docs\" (No such file or directory) - skipped",
                   "Error: unable to follow link \"" + Root() +
                       "/again\" (it leads back to a directory above it) - skipped",
                   "Warning - the local scan did not see the whole site (a link could not be followed), so nothing was "
                   "deleted on the server"}));
}

// Long names are published whole and found again: a directory of 250 bytes
// and a file of 255, and two names that differ only after their 230th byte,
// each with its own content.
TEST_F(Publish, LongNamesArePublishedWholeAndFoundAgain) {
  StartServer();
  const std::string common(230, 'c');
  const std::string dir(250, 'd');
  const std::string file(255, 'f');
  WriteOld(common + "-one.html", "one");
  WriteOld(common + "-two.html", "two");
  WriteOld(dir + "/" + file, "deep");
  const Tree expected = {{common + "-one.html", "one"}, {common + "-two.html", "two"}, {dir + "/" + file, "deep"}};
  RunOnce();
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_EQ(ReadTree(server->Root()), expected);
  RunOnce();
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_EQ(ReadTree(server->Root()), expected);
  for (const char *command : {"STOR", "DELE", "RMD", "MKD"}) EXPECT_EQ(TraceCount(command), 0) << command << Trace();
}

// Two local files that would reach the server under one name are both held
// back and reported: the server's copy is neither overwritten nor deleted,
// and the rest of the site is published.
TEST_F(Publish, NamesThatWouldBeOneOnTheServerAreReportedAndHeldBack) {
  StartServer();
  testsupport::WriteFile(server->Root() / "a.html", "on the server");
  testsupport::WriteFile(server->Root() / "docs" / "readme.txt", "on the server too");
  WriteOld("a.htm", "the old page");
  WriteOld("a.html", "the new page");
  WriteOld("Docs/README.TXT", "upper");
  WriteOld("docs/readme.txt", "lower");
  WriteOld("index.html", "home");
  settings.Rename = true;
  settings.UseLongFN = false;  // names go to the server in lower case
  settings.Delete = true;
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()),
            (Tree{{"a.html", "on the server"}, {"docs/readme.txt", "on the server too"}, {"index.html", "home"}}));
  EXPECT_EQ(Errors(), (Lines{"Error: \"a.htm\" and \"a.html\" in the site's root would all be \"a.html\" on the server "
                             "- none of them is uploaded until they are renamed",
                             "Error: \"Docs\" and \"docs\" in the site's root would all be \"docs\" on the server - "
                             "none of them is uploaded until they are renamed"}));
  EXPECT_EQ(TraceCount("DELE"), 0) << Trace();
  EXPECT_EQ(TraceCount("RMD"), 0) << Trace();
  EXPECT_EQ(TraceCount("STOR"), 1) << Trace();
}

// What the run keeps whole on the server whatever it holds -- the host's
// dot-directories and what the exclusion list names -- is not even entered;
// a dot-directory the site publishes is listed and kept in step.
TEST_F(Publish, DirectoriesKeptWholeAreNotListed) {
  StartServer();
  testsupport::WriteFile(server->Root() / ".trash" / "deep" / "old.html", "the host's");
  testsupport::WriteFile(server->Root() / "node_modules" / "x.js", "excluded");
  testsupport::WriteFile(server->Root() / ".well-known" / "stale.txt", "published once, gone locally");
  WriteOld(".well-known/security.txt", "Contact: web@example.org");
  WriteOld("index.html", "home");
  settings.Exclude = std::string(tarnwell::kDefaultExclude) + ";node_modules/";
  settings.Delete = true;
  RunOnce();
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_EQ(ReadTree(server->Root()), (Tree{{".trash/deep/old.html", "the host's"},
                                            {"node_modules/x.js", "excluded"},
                                            {".well-known/security.txt", "Contact: web@example.org"},
                                            {"index.html", "home"}}));
  EXPECT_EQ(EnteredCount(".trash"), 0) << Trace();
  EXPECT_EQ(EnteredCount("node_modules"), 0) << Trace();
  EXPECT_GE(EnteredCount(".well-known"), 1) << Trace();
  const Lines remfiles = RemFiles();
  for (const char *line : {"Not listed, kept as it is: ./.trash", "Not listed, kept as it is: ./node_modules"})
    EXPECT_NE(std::find(remfiles.begin(), remfiles.end(), line), remfiles.end()) << line;
}

// A server whose names are UTF-8 (the test server says so in FEAT) cannot
// take a local name that is not: it stored "caf\xe9.html" as another name,
// which every later run deleted and sent again. Such names are left out
// with a warning; the rest of the site, also below a directory so named,
// is published once.
TEST_F(Publish, NamesThatAreNotUtf8AreLeftOutForAUtf8Server) {
  StartServer();
  const std::string latin1_file = "caf\xe9.html";
  const std::string latin1_dir = "men\xfc";
  WriteOld(latin1_file, "coffee");
  WriteOld(latin1_dir + "/dish.html", "dish");
  WriteOld("docs/caf\xc3\xa9.html", "well-formed");
  WriteOld("index.html", "home");
  settings.Delete = true;
  const Lines warnings = {
      "Warning - \"" + Root() + "/" + latin1_dir +
          "\" cannot be published (its name is not valid UTF-8, which the server's names are) - skipped",
      "Warning - \"" + Root() + "/" + latin1_file +
          "\" cannot be published (its name is not valid UTF-8, which the server's names are) - skipped"};
  const Tree expected = {{"index.html", "home"}, {"docs/caf\xc3\xa9.html", "well-formed"}};
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));
    RunOnce();
    EXPECT_EQ(ReadTree(server->Root()), expected);
    EXPECT_EQ(Errors(), warnings);
    EXPECT_EQ(TraceCount("DELE"), 0) << Trace();
    if (round == 2) {
      EXPECT_EQ(TraceCount("STOR"), 0) << Trace();
    }
  }
}

}  // namespace
}  // namespace publishtest
