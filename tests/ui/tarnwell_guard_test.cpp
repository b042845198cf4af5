// The preview, the delete guard and uploads under a temporary name, seen from
// the command line: the real program against the real test server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tarnwell_process.h"
#include "ui/store/profile_store.h"

namespace uitest {
namespace {

using Lines = std::vector<std::string>;

// Every entry under root with its size and modification time: what a
// preview must leave as it is.
std::map<std::string, std::string> Snapshot(const fs::path &root) {
  std::map<std::string, std::string> entries;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    entries[fs::relative(entry.path(), root).string()] =
        std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return entries;
}

Lines SplitLines(const std::string &text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The commands of a trace that would change the server.
Lines ChangingCommands(const std::string &trace) {
  Lines found;
  for (const std::string &line : SplitLines(trace))
    for (const char *command :
         {"STOR", "APPE", "DELE", "RMD", "MKD", "XMKD", "XRMD", "RNFR", "RNTO", "MFMT", "SITE", "STOU"})
      if (line.rfind(std::string(command) + " ", 0) == 0 || line == command) found.push_back(line);
  return found;
}

class Guard : public TarnwellProcess {
 protected:
  // The profile "Site" for the server and the site directory.
  void MakeProfile(const TestFtpServer &server, std::vector<std::string> settings = {}) const {
    std::vector<std::string> all = {"Host=" + server.Host(), std::string("User=") + TestFtpServer::kUser,
                                    "LocalRoot=" + site_.Path().string(), "AllLogs=1", "PauseAfter=0"};
    all.insert(all.end(), settings.begin(), settings.end());
    TarnwellProcess::MakeProfile("Site", all);
  }
  fs::path Site() const { return site_.Path(); }
  // A site file stamped long ago, so that the server's copy made now is
  // later and the next run leaves it alone.
  void WriteOld(const std::string &relative, const std::string &content) const {
    WriteFile(Site() / relative, content);
    fs::last_write_time(Site() / relative, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  }

  TempDir site_{"tarnwell-site"};
};

TEST_F(Guard, PreviewNamesEachPlannedActionAndChangesNothing) {
  TestFtpServer server;
  WriteOld("index.html", "home");
  WriteOld("gone.html", "to be deleted");
  WriteOld("old/page.html", "old page");
  WriteOld("keep/kept.html", "kept");
  MakeProfile(server, {"Delete=1"});
  ChildResult first = Tarnwell({"Site"});
  ASSERT_EQ(first.status, 0) << first.out << first.err << Log("errors.log");

  // Local edits and deletions after the last run.
  WriteOld("index.html", "home, longer now");
  fs::remove(Site() / "gone.html");
  fs::remove_all(Site() / "old");
  WriteOld("new dir/fresh page.html", "fresh");
  const auto before = Snapshot(server.Root());
  const std::string session_before = Log("session.log"), errors_before = Log("errors.log"),
                    actions_before = Log("actions.log");

  ChildResult preview = Tarnwell({"--dry-run", "site"});
  EXPECT_EQ(preview.status, 10) << preview.out << preview.err;
  EXPECT_EQ(SplitLines(preview.out),
            (Lines{"delete gone.html", "delete old/page.html", "rmdir old", "mkdir new dir", "upload 16 ./index.html",
                   "upload 5 ./new dir/fresh page.html",
                   "total: delete 2 files, remove 1 directories, make 1 directories, upload 2 files (21 bytes)"}));
  EXPECT_NE(preview.err.find("Previewing profile \"Site\""), std::string::npos) << preview.err;
  EXPECT_EQ(Snapshot(server.Root()), before);
  // Its own logs, beside those of the last run, which stay as they were.
  const std::string trace = ReadFile(home_.Path() / "preview" / "ftpp21.log");
  EXPECT_TRUE(trace.find("LIST") != std::string::npos || trace.find("MLSD") != std::string::npos) << trace;
  EXPECT_EQ(ChangingCommands(trace), Lines{}) << trace;
  EXPECT_EQ(Log("session.log"), session_before);
  EXPECT_EQ(Log("errors.log"), errors_before);
  EXPECT_EQ(Log("actions.log"), actions_before);
  EXPECT_NE(ReadFile(home_.Path() / "preview" / "session.log").find("Decide Actions"), std::string::npos);

  // The run does what the preview said; a preview after it finds nothing.
  ChildResult run = Tarnwell({"Site"});
  ASSERT_EQ(run.status, 0) << run.out << run.err << Log("errors.log");
  EXPECT_FALSE(fs::exists(server.Root() / "gone.html"));
  EXPECT_FALSE(fs::exists(server.Root() / "old"));
  EXPECT_EQ(ReadFile(server.Root() / "new dir/fresh page.html"), "fresh");
  ChildResult again = Tarnwell({"--preview", "Site"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(SplitLines(again.out),
            Lines{"total: delete 0 files, remove 0 directories, make 0 directories, upload 0 files (0 bytes)"});
}

TEST_F(Guard, PreviewStatusForWrongCommandLinesAndFailures) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  MakeProfile(TestFtpServer{}, {"Host=127.0.0.1:1"});  // nothing listens there
  for (const Case &c : {Case{{"--dry-run"}, 2}, Case{{"--dry-run", "--list"}, 2}, Case{{"--dry-run", "Nobody"}, 2},
                        Case{{"--allow-deletes", "--edit", "Site", "Host=x"}, 2}, Case{{"--dry-run", "Site"}, 1}}) {
    ChildResult r = Tarnwell(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.front() << " " << c.args.back() << "\n" << r.out << r.err;
    if (c.status == 1) {
      EXPECT_EQ(r.out, "") << "no plan is printed when none could be made";
    }
  }
}

TEST_F(Guard, DeletingMostOfTheSiteNeedsAllowDeletes) {
  TestFtpServer server;
  for (int i = 0; i < 20; ++i) WriteOld(("page" + std::to_string(i) + ".html"), "page");
  MakeProfile(server, {"Delete=1"});
  ASSERT_EQ(Tarnwell({"Site"}).status, 0) << Log("errors.log");
  for (int i = 1; i < 20; ++i) fs::remove(Site() / ("page" + std::to_string(i) + ".html"));
  WriteOld("added.html", "added");

  ChildResult held = Tarnwell({"Site"});
  EXPECT_EQ(held.status, 1) << held.out << held.err;
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(fs::exists(server.Root() / ("page" + std::to_string(i) + ".html"))) << i;
  EXPECT_EQ(ReadFile(server.Root() / "added.html"), "added") << "the uploads go on";
  EXPECT_EQ(Log("errors.log"),
            "Warning - this run would delete 19 of the 20 files on the server, more than MaxDelete allows (50%); "
            "nothing was deleted or removed (run once with --allow-deletes, or raise MaxDelete, to allow it)\r\n");

  // A preview shows what the guard holds back, and with the option what
  // the run would then delete.
  ChildResult preview = Tarnwell({"--dry-run", "Site"});
  EXPECT_EQ(preview.status, 0) << preview.out << preview.err;
  EXPECT_EQ(preview.out.find("delete page"), std::string::npos) << preview.out;
  ChildResult allowed_preview = Tarnwell({"--dry-run", "--allow-deletes", "Site"});
  EXPECT_EQ(allowed_preview.status, 10) << allowed_preview.out << allowed_preview.err;
  EXPECT_NE(allowed_preview.out.find("delete page19.html\n"), std::string::npos) << allowed_preview.out;
  EXPECT_NE(allowed_preview.out.find("total: delete 19 files"), std::string::npos) << allowed_preview.out;

  ChildResult allowed = Tarnwell({"--allow-deletes", "Site"});
  EXPECT_EQ(allowed.status, 0) << allowed.out << allowed.err << Log("errors.log");
  Lines left;
  for (const auto &entry : fs::directory_iterator(server.Root())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (Lines{"added.html", "page0.html"}));

  // MaxDelete 100 lets the same share through without the option.
  for (int i = 1; i < 6; ++i) WriteFile(server.Root() / ("extra" + std::to_string(i) + ".html"), "x");
  ASSERT_EQ(Tarnwell({"--edit", "Site", "MaxDelete=100"}).status, 0);
  EXPECT_EQ(Tarnwell({"Site"}).status, 0) << Log("errors.log");
  EXPECT_FALSE(fs::exists(server.Root() / "extra1.html"));
}

TEST_F(Guard, AnEmptyLocalSiteDeletesNothing) {
  TestFtpServer server;
  WriteFile(server.Root() / "index.html", "the live site");
  WriteFile(server.Root() / "docs/guide.html", "guide");
  MakeProfile(server, {"Delete=1", "MaxDelete=100"});
  const auto before = Snapshot(server.Root());
  ChildResult r = Tarnwell({"Site"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(Snapshot(server.Root()), before);
  EXPECT_NE(Log("errors.log").find("the local site holds no file"), std::string::npos) << Log("errors.log");
}

TEST_F(Guard, EditSetsMaxDeleteAndSafeUploadWithinTheirRanges) {
  MakeProfile(TestFtpServer{});
  const std::string before = ReadFile(home_.Path() / "Trnwl.ini");
  for (const char *bad : {"MaxDelete=101", "MaxDelete=-1", "MaxDelete=half", "MaxDelete=", "SafeUpload=maybe"}) {
    ChildResult r = Tarnwell({"--edit", "Site", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(ReadFile(home_.Path() / "Trnwl.ini"), before) << bad;
  }
  ASSERT_EQ(Tarnwell({"--edit", "Site", "MaxDelete=0", "SafeUpload=0"}).status, 0);
  tarnwell::ProfileStore store(home_.Path() / "Trnwl.ini");
  store.ReadIniFile();
  EXPECT_EQ(store.GetProfile("Site").MaxDelete, 0);
  EXPECT_FALSE(store.GetProfile("Site").SafeUpload);
  ASSERT_EQ(Tarnwell({"--edit", "Site", "MaxDelete=100", "SafeUpload=1"}).status, 0);
  store.ReadIniFile();
  EXPECT_EQ(store.GetProfile("Site").MaxDelete, 100);
  EXPECT_TRUE(store.GetProfile("Site").SafeUpload);
}

// A run killed in the middle of an upload leaves its temporary file; the
// next run deletes it and publishes the page, which was never live half
// written.
TEST_F(Guard, AKilledRunsTemporaryFileIsGoneAfterTheNextRun) {
  const std::string big(512 * 1024, 'k');
  WriteFile(Site() / "docs/big.bin", big);
  fs::path leftover;
  {
    TestFtpServer slow({{"--throttle", "65536"}});
    MakeProfile(slow);
    ChildProcess child(Args({"Site"}));
    ASSERT_TRUE(child.WaitForOutput("  1:  ", std::chrono::seconds(60))) << child.Out();
    const fs::path temporary = slow.Root() / "docs/.tarnwell-part.big.bin";
    // The upload has begun; the temporary file appears once the server has
    // taken its STOR (late on a loaded machine).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(temporary) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    child.Signal(SIGKILL);
    child.Finish(std::chrono::seconds(30));
    ASSERT_TRUE(fs::exists(temporary));
    EXPECT_FALSE(fs::exists(slow.Root() / "docs/big.bin"));
    // The same tree, on a server without the throttle.
    TempDir copy{"tarnwell-server-copy"};
    fs::copy(slow.Root(), copy.Path(), fs::copy_options::recursive);
    TestFtpServer server;
    fs::copy(copy.Path(), server.Root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    MakeProfile(server);
    ChildResult next = Tarnwell({"Site"});
    EXPECT_EQ(next.status, 0) << next.out << next.err << Log("errors.log");
    EXPECT_FALSE(fs::exists(server.Root() / "docs/.tarnwell-part.big.bin"));
    EXPECT_EQ(ReadFile(server.Root() / "docs/big.bin"), big);
    EXPECT_NE(Log("actions.log").find("docs/.tarnwell-part.big.bin deleted"), std::string::npos) << Log("actions.log");
  }
}

}  // namespace
}  // namespace uitest
