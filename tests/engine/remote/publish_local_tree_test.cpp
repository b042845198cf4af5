// Whole runs against the real test server for sites built the way people
// build them: directories that are links, long names, names that fold into
// one another.
#include "publish_fixture.h"

namespace {

using publishtest::Lines;
using publishtest::Publish;
using publishtest::ReadTree;
using publishtest::Section;
using publishtest::Tree;
namespace fs = std::filesystem;

// A directory of the site that is a link (inside or outside the site) is
// published as a directory: its files reach the server, and a later run
// with Delete neither removes nor re-sends them.
TEST_F(Publish, ALinkedDirectoryIsPublishedAsADirectory) {
  StartServer();
  testsupport::TempDir outside{"tarnwell-manual"};
  testsupport::WriteFile(outside.path() / "manual.html", "the manual");
  enginetest::SetLocalTime(outside.path() / "manual.html", 2020, 5, 17, 9, 30);
  WriteOld("index.html", "home");
  WriteOld("real/page.html", "page");
  fs::create_directory_symlink(outside.path(), site() / "docs");
  fs::create_directory_symlink(site() / "real", site() / "alias");
  // What an earlier publish left on the server.
  testsupport::WriteFile(server->root() / "docs" / "manual.html", "the old manual");
  settings.Delete = true;
  settings.AllLogs = true;
  const Tree expected = {{"index.html", "home"},
                         {"real/page.html", "page"},
                         {"alias/page.html", "page"},
                         {"docs/manual.html", "the manual"}};
  RunOnce();
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_EQ(ReadTree(server->root()), expected);
  EXPECT_EQ(TraceCount("RMD"), 0) << Trace();
  EXPECT_EQ(TraceCount("DELE"), 0) << Trace();
  RunOnce();
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_EQ(ReadTree(server->root()), expected);
  for (const char *command : {"STOR", "DELE", "RMD", "MKD"}) EXPECT_EQ(TraceCount(command), 0) << command << Trace();
}

// A link that cannot be followed stands for a part of the site the run did
// not see: what the server holds under its name, and everything else, stays.
TEST_F(Publish, ALinkThatCannotBeFollowedDeletesNothing) {
  StartServer();
  WriteOld("index.html", "home");
  fs::create_directory_symlink("/nonexistent/tarnwell/manual", site() / "docs");
  fs::create_directory_symlink(site(), site() / "again");  // leads back to the root
  testsupport::WriteFile(server->root() / "docs" / "manual.html", "published before");
  testsupport::WriteFile(server->root() / "again" / "index.html", "published before");
  testsupport::WriteFile(server->root() / "old.html", "gone locally");
  settings.Delete = true;
  RunOnce();
  EXPECT_EQ(ReadTree(server->root()), (Tree{{"index.html", "home"},
                                            {"docs/manual.html", "published before"},
                                            {"again/index.html", "published before"},
                                            {"old.html", "gone locally"}}));
  EXPECT_EQ(TraceCount("DELE"), 0) << Trace();
  EXPECT_EQ(TraceCount("RMD"), 0) << Trace();
  EXPECT_EQ(Errors(),
            (Lines{"Error: unable to follow link \"" + Root() + "/docs\" (No such file or directory) - skipped",
                   "Error: unable to follow link \"" + Root() + "/again\" (it leads back to a directory above it) - skipped",
                   "Warning - the local scan did not see the whole site (a link could not be followed), so nothing was "
                   "deleted on the server"}));
}

}  // namespace
