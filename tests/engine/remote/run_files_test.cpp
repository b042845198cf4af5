// The run's files in the program directory against another local user who
// plants links or swaps files there, the checks on the directory itself,
// and the lock that keeps two runs apart. Whole runs against the real test
// server.
#include <sys/stat.h>
#include <unistd.h>

#include "engine/run_files.h"
#include "publish_fixture.h"

namespace publishtest {
namespace {

bool IsPlainFile(const fs::path &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Links planted at the names of run files, before the run (actions.log is
// kept from run to run) and while it runs (after the previous run's files
// are gone, before the new ones are made): none is written through.
TEST_F(Publish, LinksPlantedAtTheRunFilesAreNotFollowed) {
  StartServer();
  WriteOld("page.html", "page");
  testsupport::TempDir victim_dir{"tarnwell-victim"};
  const fs::path victim = victim_dir.Path() / "notes.txt";
  testsupport::WriteFile(victim, "the victim's notes\n");
  const char *planted_during[] = {"ftpp21.log", "ftpdir.tmp", "remfiles.lst"};
  fs::create_symlink(victim, Program() / "actions.log");
  bool planted = false;
  view.on_process_messages = [&] {
    if (planted) return;
    for (const char *name : planted_during) fs::create_symlink(victim, Program() / name);
    planted = true;
  };
  tarnwell::RunProfile(run, settings);
  ASSERT_TRUE(view.error_boxes.empty()) << view.error_boxes.front();
  ASSERT_TRUE(planted);
  EXPECT_EQ(testsupport::ReadFile(victim), "the victim's notes\n");
  struct stat st {};
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // its mode is not changed either
  for (const char *name : {"actions.log", "ftpp21.log", "ftpdir.tmp", "remfiles.lst", "session.log", "errors.log"})
    EXPECT_TRUE(IsPlainFile(Program() / name)) << name;
  EXPECT_EQ(testsupport::ReadFile(server->Root() / "page.html"), "page");
  EXPECT_EQ(TraceCount("STOR"), 1) << Trace();
}

// The listing file swapped for a forged one between the library's write
// and the read: the forged picture is not taken, the scan fails, and
// nothing is deleted.
TEST_F(Publish, AListingFileSwappedBeforeItIsReadIsNotTaken) {
  StartServer();
  WriteOld("page.html", "page");
  testsupport::WriteFile(server->Root() / "keep.txt", "on the server only");
  settings.Delete = true;
  const fs::path forged = Program() / "forged";
  view.on_process_messages = [&] {
    if (!fs::exists(Program() / "ftpdir.tmp") || fs::exists(forged)) return;
    testsupport::WriteFile(forged, "-rw-r--r--   1 u g  99 Jan  1  2020 forged-name.txt\n");
    fs::rename(forged, Program() / "ftpdir.tmp");
    testsupport::WriteFile(forged, "");  // once
  };
  tarnwell::RunProfile(run, settings);
  ASSERT_TRUE(view.error_boxes.empty()) << view.error_boxes.front();
  const std::string remfiles = testsupport::ReadFile(Program() / "remfiles.lst");
  EXPECT_EQ(remfiles.find("forged-name.txt"), std::string::npos) << remfiles;
  const Lines errors = Errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), "Error: A problem occurred reading remote directory listing \".\"");
  EXPECT_EQ(TraceCount("DELE"), 0);
  EXPECT_EQ(TraceCount("STOR"), 0);
  EXPECT_TRUE(fs::exists(server->Root() / "keep.txt"));
}

TEST(ProgramDir, OnlyTheUsersOwnDirectoryClosedToOthersIsTaken) {
  testsupport::TempDir top;
  const struct {
    const char *name;
    fs::perms mode;
    std::string problem;  // what the reason begins with; empty: accepted
  } cases[] = {
      {"private", fs::perms::owner_all, ""},
      {"readable", static_cast<fs::perms>(0755), ""},
      {"world_writable", static_cast<fs::perms>(0777), "can be written to by other users (mode 0777)"},
      {"sticky_like_tmp", static_cast<fs::perms>(01777), "can be written to by other users (mode 1777)"},
      {"group_writable", static_cast<fs::perms>(0770), "can be written to by other users (mode 0770)"},
  };
  for (const auto &c : cases) {
    const fs::path dir = top.Path() / c.name;
    fs::create_directory(dir);
    fs::permissions(dir, c.mode);
    const std::string problem = tarnwell::ProgramDirProblem(dir);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_EQ(problem, "the directory " + dir.string() + " " + c.problem +
                             "; make it yours alone (chmod go-w) or use another one (--home DIR)")
          << c.name;
    }
    tarnwell::ProgramDirHandle handle;
    EXPECT_EQ(handle.Open(dir), problem) << c.name;
    EXPECT_EQ(handle.Fd() >= 0, problem.empty()) << c.name;
  }
  testsupport::WriteFile(top.Path() / "a-file", "");
  EXPECT_EQ(tarnwell::ProgramDirProblem(top.Path() / "a-file"),
            (top.Path() / "a-file").string() + " is not a directory");
  EXPECT_EQ(tarnwell::ProgramDirProblem(top.Path() / "missing"),
            "cannot use the directory " + (top.Path() / "missing").string() + ": No such file or directory");
  if (::geteuid() == 0) {
    const fs::path theirs = top.Path() / "theirs";
    fs::create_directory(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(tarnwell::ProgramDirProblem(theirs),
              "the directory " + theirs.string() +
                  " belongs to another user (uid 65534), not to you; Tarnwell keeps its profiles and logs only in a "
                  "directory of your own (--home DIR)");
  }
}

// A run refuses a program directory that others can write to before it
// removes or writes anything there.
TEST_F(Publish, ARunRefusesAProgramDirectoryOthersCanWriteTo) {
  StartServer();
  testsupport::WriteFile(Program() / "errors.log", "kept\r\n");
  fs::permissions(Program(), static_cast<fs::perms>(0777));
  tarnwell::RunProfile(run, settings);
  ASSERT_EQ(view.error_boxes.size(), 1u);
  EXPECT_NE(view.error_boxes[0].find("can be written to by other users"), std::string::npos) << view.error_boxes[0];
  EXPECT_EQ(testsupport::ReadFile(Program() / "errors.log"), "kept\r\n");
  EXPECT_FALSE(fs::exists(Program() / "ftpp21.log"));
  tarnwell::CancelRun(run);  // nothing began: nothing to cancel
  EXPECT_EQ(testsupport::ReadFile(Program() / "errors.log"), "kept\r\n");
  fs::permissions(Program(), fs::perms::owner_all);
}

TEST_F(Publish, ASecondRunInTheSameProgramDirectoryDoesNotStart) {
  StartServer();
  tarnwell::ProgramDirLock first;
  std::string why;
  ASSERT_TRUE(first.Take(Program(), why)) << why;
  tarnwell::ProgramDirLock again;
  EXPECT_FALSE(again.Take(Program(), why));
  EXPECT_EQ(why,
            "Another Tarnwell run is using " + Program().string() + " (its profiles and logs); this run did not start");

  testsupport::WriteFile(Program() / "errors.log", "the other run's\r\n");
  tarnwell::RunProfile(run, settings);
  EXPECT_EQ(view.error_boxes, Lines{why});
  EXPECT_EQ(testsupport::ReadFile(Program() / "errors.log"), "the other run's\r\n");

  first = tarnwell::ProgramDirLock{};  // the other run ends
  RunOnce();
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_FALSE(again.Take(Program(), why)) << "the run holds its lock while it lives";
}

}  // namespace
}  // namespace publishtest
