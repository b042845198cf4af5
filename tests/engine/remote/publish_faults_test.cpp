// Runs against a test server that misbehaves on purpose: broken data
// connections, refused commands. And the pause rule, on the view's clock.
#include "publish_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/run_errors.h"

namespace publishtest {
namespace {

const std::string kBig = Pattern(300 * 1024);

// Label texts that contain `needle`.
Lines TextsWith(const Lines &texts, const std::string &needle) {
  Lines found;
  for (const std::string &text : texts)
    if (text.find(needle) != std::string::npos) found.push_back(text);
  return found;
}

// A site file replaced by a named pipe during the pause must not stop the
// run in an open that waits for a writer (where not even a signal ends it):
// only regular files are read. A helper plays the writer after a while, so
// that a run that does wait ends; it notes whether anyone was waiting.
TEST_F(Publish, AFileReplacedByANamedPipeIsRefusedWithoutWaiting) {
  StartServer();
  WriteOld("a-page.html", "page");
  WriteOld("b-next.txt", "next");
  settings.PauseAfter = 1;
  settings.PauseFor = 1;
  const fs::path pipe = Site() / "a-page.html";
  bool swapped = false;
  view.on_process_messages = [&] {
    if (swapped || view.Text(Label::LblCFProg) != "Waiting") return;
    fs::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    swapped = true;
  };
  std::atomic<bool> done{false};
  std::atomic<bool> reader_waited{false};
  std::thread writer([&] {
    for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (!done) {
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        reader_waited = true;  // only an open reader lets a writer in
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  tarnwell::RunProfile(run, settings);
  done = true;
  writer.join();
  ASSERT_TRUE(swapped);
  EXPECT_FALSE(reader_waited);
  const std::string root = Root();
  const std::string text = ftplib::FtpResultText(FTP4W_ERR_LOCAL_READ);
  EXPECT_EQ(Errors(), Lines{"Error (" + text + ") when uploading file " + root + "/a-page.html as ./a-page.html [" +
                            root + "/a-page.html]"});
  EXPECT_FALSE(fs::exists(server->Root() / "a-page.html"));
  EXPECT_EQ(testsupport::ReadFile(server->Root() / "b-next.txt"), "next");
  EXPECT_EQ(TraceCount("STOR"), 1);
}

TEST_F(Publish, ADroppedDataConnectionIsRetriedAndTheFileArrivesWhole) {
  StartServer({"--drop", "STOR:1:65536"});
  WriteOld("big.bin", kBig);
  RunOnce();
  EXPECT_EQ(testsupport::ReadFile(server->Root() / "big.bin"), kBig);
  EXPECT_EQ(TextsWith(view.Texts(Label::LblCFProg), "Data connection"),
            (Lines{"1:  Data connection droped while copying to ./big.bin - Waiting to retry...",
                   "1:  Data connection dropped while copying ro ./big.bin - Retrying..."}));
  const std::string root = Root();
  EXPECT_EQ(Section(Actions(), "Upload Files:"),
            (Lines{"Upload Files:", "=============", "", root + "/big.bin uploaded as ./big.bin [" + root + "/big.bin]",
                   "{OK}"}));
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_EQ(TraceCount("STOR"), 2);
}

TEST_F(Publish, ThreeDropsFailTheFileAndTheNextOneIsStillSent) {
  StartServer({"--drop", "STOR:3:65536"});
  WriteOld("a-big.bin", kBig);
  WriteOld("b-small.txt", "small");
  RunOnce();
  const std::string text = ftplib::FtpResultText(FTP4W_ERR_UNEXPECTED_REPLY);
  const std::string root = Root();
  EXPECT_EQ(TextsWith(view.Texts(Label::LblCFProg), "Data connection"),
            (Lines{"1:  Data connection droped while copying to ./a-big.bin - Waiting to retry...",
                   "1:  Data connection dropped while copying ro ./a-big.bin - Retrying...",
                   "1:  Data connection dropped while copying to ./a-big.bin - Waiting to retry again...",
                   "1:  Data connection dropped while copying to ./a-big.bin - Retrying again..."}));
  EXPECT_EQ(Section(Actions(), "Upload Files:"),
            (Lines{"Upload Files:", "=============", "",
                   "Error uploading file " + root + "/a-big.bin [" + root + "/a-big.bin] as ./a-big.bin, Error was " +
                       text,
                   root + "/b-small.txt uploaded as ./b-small.txt [" + root + "/b-small.txt]",
                   "{Done, but at least one problem occurred}"}));
  EXPECT_EQ(Errors(), Lines{"Error (" + text + ") when uploading file " + root + "/a-big.bin as ./a-big.bin [" + root +
                            "/a-big.bin]"});
  EXPECT_EQ(view.Texts(Label::LblCFProg).back(), "Done, but at least one problem occurred");
  EXPECT_EQ(testsupport::ReadFile(server->Root() / "b-small.txt"), "small");
  EXPECT_EQ(TraceCount("STOR"), 4);
}

TEST_F(Publish, ARefusedDirectoryIsReportedWithTheNoteAboutFurtherErrors) {
  StartServer({"--refuse", "MKD:*lost*=550 Not here."});
  WriteOld("index.html", "home");
  WriteOld("lost/page.html", "page");
  WriteOld("made/page.html", "page");
  RunOnce();
  const std::string mkd = ftplib::FtpResultText(FTP4W_ERR_FILE_ACTION);
  const std::string stor = ftplib::FtpResultText(FTP4W_ERR_REMOTE_FILE);
  const std::string root = Root();
  EXPECT_EQ(Section(Actions(), "Create Directories:"),
            (Lines{"Create Directories:", "===================", "", "Error creating directory lost, Error was " + mkd,
                   "made created", "{Done, but at least one problem occurred}"}));
  EXPECT_EQ(Section(Session(), "Create Directories:"),
            (Lines{"Create Directories:", "===================", "", "{See Actions.Log or details}",
                   "{Done, but at least one problem occurred}"}));
  EXPECT_EQ(view.Texts(Label::LblMDProg),
            (Lines{"Creating directory 1 of 2  (lost)", "Creating directory 2 of 2  (made)",
                   "Done, but at least one problem occurred"}));
  const Lines errors = Errors();
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Error (" + mkd + ") when creating directory lost");
  EXPECT_EQ(errors[1], "{Note: Errors in creating directories can cause further errors, when copying files}");
  // The file of the directory that was not made fails like any other.
  EXPECT_EQ(Lines(errors.begin() + 2, errors.end()),
            Lines{"Error (" + stor + ") when uploading file " + root + "/lost/page.html as ./lost/page.html [" + root +
                  "/lost/page.html]"});
  EXPECT_EQ(ReadTree(server->Root()), (Tree{{"index.html", "home"}, {"made/page.html", "page"}}));
}

// Directories go several to a round trip: a chain deeper than one batch,
// with a refused one in the middle, is made parents first and every
// directory gets its own line and progress text, in order, as when they
// went one at a time.
TEST_F(Publish, DirectoriesAreMadeManyToARoundTripEachWithItsOwnResult) {
  StartServer({"--refuse", "MKD:*/d07=550 Not here."});
  std::string path;
  Lines made;
  for (int d = 0; d < 20; ++d) {
    char name[8];
    std::snprintf(name, sizeof name, "d%02d", d);
    path += (path.empty() ? "" : "/") + std::string(name);
    made.push_back(path);
  }
  WriteOld("index.html", "home");
  WriteOld(made[5] + "/page.html", "page");
  WriteOld(made[19] + "/deep.html", "deep");
  RunOnce();
  const std::string mkd = ftplib::FtpResultText(FTP4W_ERR_FILE_ACTION);
  Lines expected = {"Create Directories:", "===================", ""};
  Lines progress;
  for (std::size_t d = 0; d < made.size(); ++d) {
    expected.push_back(d >= 7 ? "Error creating directory " + made[d] + ", Error was " + mkd : made[d] + " created");
    progress.push_back("Creating directory " + std::to_string(d + 1) + " of 20  (" + made[d] + ")");
  }
  expected.push_back("{Done, but at least one problem occurred}");
  progress.push_back("Done, but at least one problem occurred");
  EXPECT_EQ(Section(Actions(), "Create Directories:"), expected);
  EXPECT_EQ(view.Texts(Label::LblMDProg), progress);
  // Up to the refused one the chain is there; below it nothing could be made
  // (the server refuses those for want of their parent).
  EXPECT_TRUE(fs::is_directory(server->Root() / made[6]));
  EXPECT_FALSE(fs::exists(server->Root() / made[7]));
  EXPECT_EQ(testsupport::ReadFile(server->Root() / made[5] / "page.html"), "page");
  // The first sixteen commands went before the first directory's reply.
  const std::string trace = Trace();
  const std::size_t first_reply = trace.find("\n257 ", trace.find("\nMKD "));
  ASSERT_NE(first_reply, std::string::npos) << trace;
  EXPECT_NE(trace.rfind("\nMKD " + made[15] + "\n", first_reply), std::string::npos) << trace;
  EXPECT_EQ(trace.rfind("\nMKD " + made[16] + "\n", first_reply), std::string::npos) << trace;
  EXPECT_EQ(TraceCount("MKD"), 20);
}

TEST_F(Publish, ARefusedDeletionDoesNotStopTheOthers) {
  StartServer({"--refuse", "DELE:*b-old*=550 Permission denied."});
  for (const char *name : {"a-old.html", "b-old.html", "c-old.html"})
    testsupport::WriteFile(server->Root() / name, "old");
  WriteOld("index.html", "home");
  settings.Delete = true;
  RunOnce();
  const std::string text = ftplib::FtpResultText(FTP4W_ERR_FILE_ACTION);
  EXPECT_EQ(Section(Actions(), "Delete Old Files:"),
            (Lines{"Delete Old Files:", "=================", "", "a-old.html deleted",
                   "Error deleting file b-old.html, Error was " + text, "c-old.html deleted",
                   "{Done, but at least one problem occurred}"}));
  EXPECT_EQ(view.Texts(Label::LblDFProg),
            (Lines{"1:  a-old.html", "2:  b-old.html", "3:  c-old.html", "Done, but at least one problem occurred"}));
  EXPECT_EQ(Errors(), Lines{"Error (" + text + ") when deleting file b-old.html"});
  EXPECT_EQ(ReadTree(server->Root()), (Tree{{"b-old.html", "old"}, {"index.html", "home"}}));
}

// A refused listing of the whole site: hostile_listing_test.cpp
// (UntrustedListing), beside a listing the server cut short.

// Directories are entered by their whole path where the server's paths
// are one tree (TVFS), otherwise one component at a time from the start
// directory, going back there after each listing.
class RefusedDirectoryChange : public Publish, public ::testing::WithParamInterface<bool> {
 protected:
  bool ByComponents() const { return GetParam(); }
  void StartServerRefusing(const std::string &refusal) {
    std::vector<std::string> args = {"--refuse", refusal};
    if (ByComponents()) args.push_back("--no-tvfs");
    StartServer(args);
  }
};

TEST_P(RefusedDirectoryChange, LeavesOnlyThatDirectoryAlone) {
  // Refused by its name alone and by a whole path ending in it.
  StartServerRefusing("CWD:*locked=550 Permission denied.");
  testsupport::WriteFile(server->Root() / "old.html", "old");
  testsupport::WriteFile(server->Root() / "docs/locked/keep.html", "keep");
  testsupport::WriteFile(server->Root() / "docs/old.html", "old");
  WriteOld("index.html", "home");
  settings.Delete = true;
  RunOnce();
  const std::string text = ftplib::FtpResultText(FTP4W_ERR_FILE_ACTION);
  EXPECT_EQ(Errors(), (Lines{"Error listing remote directory ./docs/locked, Error was " + text,
                             "Warning - the listing of remote directory ./docs/locked cannot be trusted (it could "
                             "not be listed): nothing is deleted in it or below it"}));
  // The listing of ./docs never passes for ./docs/locked: by components the
  // scan came back to the start directory after the refused middle step.
  EXPECT_EQ(EnteredCount("locked"), 1) << Trace();
  const Lines remfiles = RemFiles();
  const auto locked = std::find(remfiles.begin(), remfiles.end(), "Scanning directory: ./docs/locked");
  ASSERT_NE(locked, remfiles.end());
  ASSERT_NE(locked + 1, remfiles.end());
  EXPECT_EQ(locked[1].rfind("Warning - the listing of remote directory ./docs/locked", 0), 0u) << locked[1];
  EXPECT_EQ(ReadTree(server->Root()), (Tree{{"docs/locked/keep.html", "keep"}, {"index.html", "home"}}));
  EXPECT_EQ(Section(Actions(), "Delete Old Files:"),
            (Lines{"Delete Old Files:", "=================", "", "old.html deleted", "docs/old.html deleted", "{OK}"}));
  EXPECT_EQ(Section(Actions(), "Remove Directories:"), (Lines{"Remove Directories:", "===================", ""}));
}

// By whole paths the listing follows its change of directory at once, so
// its data port is asked for in the same round trip as the CWD. After a
// refused CWD no listing goes, and the next command reads its own reply.
TEST_F(Publish, AWholePathCwdTakesTheListingsPortAlong) {
  StartServer({"--refuse", "CWD:*locked=550 Permission denied."});
  testsupport::WriteFile(server->Root() / "docs/locked/keep.html", "keep");
  testsupport::WriteFile(server->Root() / "docs/page.html", "page");
  WriteOld("index.html", "home");
  WriteOld("docs/page.html", "page");
  RunOnce();
  Lines trace;
  {
    std::istringstream in(Trace());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      trace.push_back(line);
    }
  }
  // The four trace lines after each whole-path CWD of a directory below
  // the start, reply codes only.
  std::map<std::string, Lines> after;
  for (std::size_t i = 0; i + 4 < trace.size(); ++i) {
    if (trace[i].rfind("CWD /docs", 0) != 0) continue;
    Lines next(trace.begin() + static_cast<long>(i) + 1, trace.begin() + static_cast<long>(i) + 5);
    for (std::string &line : next)
      if (line.size() > 3 && std::isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ') line.resize(3);
    after[trace[i].substr(4)] = next;
  }
  ASSERT_EQ(after.size(), 2u) << Trace();
  // EPSV goes before the CWD's reply; the listing uses its port.
  EXPECT_EQ(after["/docs"], (Lines{"EPSV", "250", "229", "MLSD"})) << Trace();
  // Refused: the port's reply is read, and no listing goes.
  const Lines locked = after["/docs/locked"];
  EXPECT_EQ(Lines(locked.begin(), locked.begin() + 3), (Lines{"EPSV", "550", "229"})) << Trace();
  EXPECT_NE(locked[3], "MLSD") << Trace();
  EXPECT_NE(locked[3].rfind("LIST", 0), 0u) << Trace();
  const std::string text = ftplib::FtpResultText(FTP4W_ERR_FILE_ACTION);
  EXPECT_EQ(Errors(), (Lines{"Error listing remote directory ./docs/locked, Error was " + text,
                             "Warning - the listing of remote directory ./docs/locked cannot be trusted (it could "
                             "not be listed): nothing is deleted in it or below it"}));
  // Nothing was left unread: the run went on and uploaded the one new file.
  EXPECT_EQ(TraceCount("STOR"), 1);
  EXPECT_EQ(ReadTree(server->Root()),
            (Tree{{"docs/locked/keep.html", "keep"}, {"docs/page.html", "page"}, {"index.html", "home"}}));
}

// When the way back to the start directory is refused, the server's
// current directory is not the one the run means: the scan stops, and
// nothing is deleted or uploaded anywhere. By components the way back
// follows each listing; by whole paths it comes once, after the last one.
TEST_P(RefusedDirectoryChange, OnTheWayBackStopsTheRunBeforeAnyAction) {
  StartServerRefusing("CWD:/=550 Not now.");
  testsupport::WriteFile(server->Root() / "my dir/page.html", "page");
  testsupport::WriteFile(server->Root() / "old.html", "old");
  WriteOld("index.html", "home");
  settings.Delete = true;
  run.AutoRun = true;
  RunOnce();
  EXPECT_EQ(view.hide_calls, 0);  // an unattended run stays open to show the failure
  const std::string text = ftplib::FtpResultText(FTP4W_ERR_FILE_ACTION);
  Lines errors = {"Error changing back to remote directory / after listing ./my dir, Error was " + text};
  if (ByComponents()) errors.push_back("Error listing remote directory ./my dir, Error was " + text);
  EXPECT_EQ(Errors(), errors);
  const Lines session = Session();
  EXPECT_EQ(std::count(session.begin(), session.end(), "Decide Actions"), 0);
  EXPECT_EQ(TraceCount("STOR"), 0);
  EXPECT_EQ(TraceCount("DELE"), 0);
  EXPECT_EQ(ReadTree(server->Root()), (Tree{{"my dir/page.html", "page"}, {"old.html", "old"}}));
}

INSTANTIATE_TEST_SUITE_P(Publish, RefusedDirectoryChange, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? std::string("by_components") : std::string("by_whole_paths");
                         });

// The pause comes before every PauseAfter-th file and lasts PauseFor
// seconds of the view's clock.
struct PauseCase {
  const char *label;
  int pause_after;
  int pause_for;
  Lines progress;         // "Waiting" or the number of the file shown
  std::string error_box;  // the unhandled error, if any
};

void PrintTo(const PauseCase &c, std::ostream *os) { *os << c.label; }

class Pause : public Publish, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(Pause, PausesBeforeEveryNthFile) {
  const PauseCase &c = GetParam();
  StartServer();
  for (int i = 1; i <= 7; ++i) WriteOld("f" + std::to_string(i) + ".txt", std::to_string(i));
  settings.PauseAfter = static_cast<int16_t>(c.pause_after);
  settings.PauseFor = static_cast<int16_t>(c.pause_for);
  view = testsupport::RecordingView{};
  run.view = &view;
  // The number of each file shown, and each wait.
  Lines progress;
  tarnwell::RunProfile(run, settings);
  for (const std::string &text : view.Texts(Label::LblCFProg)) {
    if (text == "Waiting") progress.push_back(text);
    else if (text.find(":  ") != std::string::npos) progress.push_back(text.substr(0, text.find(':')));
  }
  EXPECT_EQ(progress, c.progress);
  if (c.error_box.empty()) {
    EXPECT_TRUE(view.error_boxes.empty());
    const int pauses = static_cast<int>(std::count(c.progress.begin(), c.progress.end(), "Waiting"));
    EXPECT_GE(view.Now() - std::chrono::steady_clock::time_point{}, std::chrono::seconds(pauses * c.pause_for));
    EXPECT_LT(view.Now() - std::chrono::steady_clock::time_point{},
              std::chrono::seconds(pauses * c.pause_for) + std::chrono::seconds(1));
  } else {
    EXPECT_EQ(view.error_boxes, Lines{c.error_box});
    tarnwell::CancelRun(run);  // what closing the window does after the box
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, Pause,
    ::testing::Values(
        PauseCase{"every_third_file", 3, 2, {"1", "2", "Waiting", "3", "4", "5", "Waiting", "6", "7"}, ""},
        PauseCase{"every_file_the_first_included",
                  1,
                  1,
                  {"Waiting", "1", "Waiting", "2", "Waiting", "3", "Waiting", "4", "Waiting", "5", "Waiting", "6",
                   "Waiting", "7"},
                  ""},
        PauseCase{"pause_after_zero_never_pauses", 0, 99, {"1", "2", "3", "4", "5", "6", "7"}, ""},
        PauseCase{"pause_after_negative_never_pauses", -2, 99, {"1", "2", "3", "4", "5", "6", "7"}, ""},
        PauseCase{"sixty_seconds_cannot_be_a_pause", 3, 60, {"1", "2"}, "Invalid argument to time encode"},
        PauseCase{"negative_seconds_cannot_be_a_pause", 3, -1, {"1", "2"}, "Range check error"}),
    [](const ::testing::TestParamInfo<PauseCase> &info) { return info.param.label; });

}  // namespace
}  // namespace publishtest
