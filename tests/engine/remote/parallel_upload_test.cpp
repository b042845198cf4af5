// Uploads over several connections: every per-file rule of the upload
// phase holds, whatever connection a file goes over.
#include <algorithm>
#include <set>
#include <sstream>

#include "engine/run.h"
#include "publish_fixture.h"

namespace publishtest {
namespace {

struct ParallelPublish : Publish {
  Tree site_tree;
  // Twelve files in three directories, a few of them large enough to be in
  // flight together.
  void MakeSite() {
    for (int d = 0; d < 3; ++d) {
      for (int f = 0; f < 4; ++f) {
        const std::string name = "dir" + std::to_string(d) + "/f" + std::to_string(f) + ".bin";
        const std::string content = Pattern((f == 0 ? 400 : 20) * 1024 + d * 100 + f, 'a' + d);
        WriteOld(name, content);
        site_tree[name] = content;
      }
    }
  }
  // The "uploaded as" lines of the upload section, in their order.
  Lines UploadedLines() const {
    Lines lines;
    for (const std::string &line : Section(Actions(), "Upload Files:"))
      if (line.find(" uploaded as ") != std::string::npos) lines.push_back(line);
    return lines;
  }
  std::string UploadedLine(const std::string &relative) const {
    const std::string path = Root() + "/" + relative;
    return path + " uploaded as ./" + relative + " [" + path + "]";
  }
  Lines AllUploadedLines() const {
    Lines lines;
    for (const auto &[name, content] : site_tree) lines.push_back(UploadedLine(name));
    return lines;
  }
  static Lines Sorted(Lines lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
  }
};

// The extra connections log in while the run's own connection makes the
// directories (slow here), so that they are ready when the upload starts.
TEST_F(ParallelPublish, TheExtraConnectionsLogInWhileTheDirectoriesAreMade) {
  StartServer({"--delay", "MKD=0.5"});
  MakeSite();
  settings.Connections = 4;
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), site_tree);
  EXPECT_EQ(TraceCount("USER"), 4);
  const std::string trace = Trace();
  std::size_t last_login = 0;
  for (std::size_t at = trace.find("\nPASS ****\n"); at != std::string::npos; at = trace.find("\nPASS ****\n", at + 1))
    last_login = at;
  const std::size_t first_made = trace.find("\n257 \"/dir0\"");  // the first MKD's reply
  ASSERT_NE(first_made, std::string::npos) << trace;
  EXPECT_LT(last_login, first_made) << trace;
  EXPECT_EQ(Errors(), Lines{});
}

// Cancel while the directories are made stops the extra connections that
// are logging in for the upload, and nothing is sent.
TEST_F(ParallelPublish, CancelBeforeTheUploadStopsTheConnectionsStartedForIt) {
  StartServer({"--delay", "MKD=0.3"});
  MakeSite();
  settings.Connections = 4;
  view = testsupport::RecordingView{};
  run.view = &view;
  bool cancelled = false;
  view.on_process_messages = [&] {
    if (!cancelled && TraceCount("MKD") > 0) {
      cancelled = true;
      tarnwell::CancelRun(run);
    }
  };
  tarnwell::RunProfile(run, settings);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(ftplib::IsFtpLibraryLoaded());
  EXPECT_EQ(Errors().back(), "** User Cancelled Process **");
  EXPECT_EQ(TraceCount("STOR"), 0) << Trace();
  EXPECT_EQ(run.StartedUploads, nullptr);
}

TEST_F(ParallelPublish, FourConnectionsSendEveryFileOnceWithOneLineEach) {
  StartServer();
  MakeSite();
  settings.Connections = 4;
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), site_tree);
  EXPECT_EQ(Sorted(UploadedLines()), Sorted(AllUploadedLines()));
  EXPECT_EQ(Section(Actions(), "Upload Files:").back(), "{OK}");
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_EQ(TraceCount("STOR"), 12);
  EXPECT_EQ(TraceCount("USER"), 4);  // the run's connection and three more
  EXPECT_EQ(TraceCount("QUIT"), 4);
  EXPECT_EQ(TraceCount("MFMT"), 12);  // each file keeps its local time, whatever connection it took
  // Every file was shown as it was handed out, in the plan's order.
  Lines numbers;
  for (const std::string &text : view.Texts(Label::LblCFProg))
    if (text.find("    ->    ") != std::string::npos) numbers.push_back(text.substr(0, text.find(':')));
  EXPECT_EQ(numbers, (Lines{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
  EXPECT_EQ(run.data.BytesUploaded, 0);
  EXPECT_EQ(view.Texts(Label::LblCFProg).back(), "Done");
  EXPECT_EQ(run.UploadLoginPass, "");  // kept for the extra logins only
  EXPECT_EQ(run.data.RunSettings.Pass, "");

  // Nothing changed: the second run sends nothing and opens no more
  // connections than the one it needs.
  RunOnce();
  EXPECT_EQ(TraceCount("STOR"), 0);
  EXPECT_EQ(TraceCount("USER"), 1);
}

TEST_F(ParallelPublish, RefusedConnectionsLeaveTheRunWithThoseItHas) {
  // The run's own connection is the first; the third and fourth are refused.
  StartServer({"--refuse-connection", "3", "--refuse-connection", "4"});
  MakeSite();
  settings.Connections = 4;
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), site_tree);
  EXPECT_EQ(Sorted(UploadedLines()), Sorted(AllUploadedLines()));
  EXPECT_EQ(Errors(), Lines{});
  const std::string used =
      "Uploaded over 2 of 4 connections: the server refused the other 2 (" + ftplib::FtpResultText(2004) + ")";
  const Lines actions = Section(Actions(), "Upload Files:");
  EXPECT_EQ(std::count(actions.begin(), actions.end(), used), 1) << ::testing::PrintToString(actions);
  const Lines session = Session();
  EXPECT_EQ(std::count(session.begin(), session.end(), used), 1);
  EXPECT_EQ(TraceCount("STOR"), 12);
}

TEST_F(ParallelPublish, ADroppedDataConnectionIsRetriedOnItsConnection) {
  StartServer({"--drop", "STOR:1:65536"});
  MakeSite();
  settings.Connections = 3;
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), site_tree);
  EXPECT_EQ(Sorted(UploadedLines()), Sorted(AllUploadedLines()));
  EXPECT_EQ(Errors(), Lines{});
  Lines retries;
  for (const std::string &text : view.Texts(Label::LblCFProg))
    if (text.find("Data connection") != std::string::npos) retries.push_back(text);
  ASSERT_EQ(retries.size(), 2u) << ::testing::PrintToString(retries);
  EXPECT_NE(retries[0].find("Data connection droped while copying to ./dir0/f0.bin - Waiting to retry..."),
            std::string::npos);
  EXPECT_NE(retries[1].find("Data connection dropped while copying ro ./dir0/f0.bin - Retrying..."), std::string::npos);
  EXPECT_EQ(TraceCount("STOR"), 13);
}

TEST_F(ParallelPublish, ThePauseRuleCountsTheFilesOfAllConnections) {
  StartServer();
  MakeSite();
  settings.Connections = 4;
  settings.PauseAfter = 5;
  settings.PauseFor = 2;
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), site_tree);
  Lines progress;
  for (const std::string &text : view.Texts(Label::LblCFProg)) {
    if (text == "Waiting") progress.push_back(text);
    else if (text.find("    ->    ") != std::string::npos) progress.push_back(text.substr(0, text.find(':')));
  }
  EXPECT_EQ(progress, (Lines{"1", "2", "3", "4", "Waiting", "5", "6", "7", "8", "9", "Waiting", "10", "11", "12"}));
  EXPECT_GE(view.Now() - std::chrono::steady_clock::time_point{}, std::chrono::seconds(4));
}

// The progress percentage counts the bytes of every file in flight.
TEST_F(ParallelPublish, TheTransferCountsCoverTheFilesInFlight) {
  StartServer({"--throttle", "500000"});  // each file takes seconds: the logins of the others come first
  constexpr std::size_t kSize = 1500 * 1024;
  for (int f = 0; f < 4; ++f) WriteOld("f" + std::to_string(f) + ".bin", Pattern(kSize, 'a' + f));
  settings.Connections = 4;
  view = testsupport::RecordingView{};
  run.view = &view;
  int64_t most_total = 0;
  bool done_within_total = true;
  view.on_process_messages = [&] {
    const auto [done, total] = tarnwell::TransferCounts(&run);
    most_total = std::max(most_total, total);
    if (total > 0 && done > total) done_within_total = false;  // a listing has no size
  };
  tarnwell::RunProfile(run, settings);
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_GE(most_total, static_cast<int64_t>(2 * kSize));
  EXPECT_LE(most_total, static_cast<int64_t>(4 * kSize));
  EXPECT_TRUE(done_within_total);
}

// The progress row names a file when a connection takes it to send it, not
// while it waits in the queue of ready files: at no moment of the upload are
// more files shown and not yet finished than there are connections.
TEST_F(ParallelPublish, TheProgressRowShowsOnlyFilesThatAreBeingSent) {
  StartServer({"--throttle", "2000000"});  // each file takes a while, so both connections are busy at once
  constexpr std::size_t kSize = 100 * 1024;
  for (int f = 0; f < 10; ++f) WriteOld("f" + std::to_string(f) + ".bin", Pattern(kSize, f));
  settings.Connections = 2;
  view = testsupport::RecordingView{};
  run.view = &view;
  int most_in_flight = 0;
  view.on_process_messages = [&] {
    if (view.Colour(Label::LblCFProg) != tarnwell::LabelColour::White) return;  // not the upload phase
    const Lines texts = view.Texts(Label::LblCFProg);
    const auto shown = std::count_if(texts.begin(), texts.end(),
                                     [](const std::string &t) { return t.find("    ->    ") != std::string::npos; });
    const auto finished = run.data.BytesUploaded / static_cast<int64_t>(kSize);
    most_in_flight = std::max(most_in_flight, static_cast<int>(shown - finished));
  };
  tarnwell::RunProfile(run, settings);
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_EQ(ReadTree(server->Root()).size(), 10u);
  EXPECT_EQ(most_in_flight, 2);
}

TEST_F(ParallelPublish, SafeUploadOverSeveralConnectionsLeavesNoTemporaryName) {
  StartServer();
  MakeSite();
  settings.Connections = 4;
  settings.SafeUpload = true;
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), site_tree);  // no hidden name left beside a file
  EXPECT_EQ(TraceCount("RNTO"), 12);
  settings.SafeUpload = false;
  for (auto &[name, content] : site_tree) {
    content += "changed";
    Write(name, content);
  }
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), site_tree);
  EXPECT_EQ(TraceCount("RNTO"), 0);
  EXPECT_EQ(TraceCount("STOR"), 12);
}

// A rename asks for the next upload's data port in the same round trip only
// when that upload is sure to come next on its connection: every port the run
// asks for carries a transfer, at the end of each connection's share and
// before a pause too, and the renames do carry the ports.
struct ParallelPortCase {
  const char *label;
  int pause_after;
};

void PrintTo(const ParallelPortCase &c, std::ostream *os) { *os << c.label; }

struct ParallelPortAhead : ParallelPublish, ::testing::WithParamInterface<ParallelPortCase> {
  // EPSV lines traced right after an RNTO: asked for with the rename.
  int PortsAskedWithARename() const {
    std::istringstream trace(Trace());
    int count = 0;
    std::string before;
    for (std::string line; std::getline(trace, line); before = line)
      if (line == "EPSV" && before.rfind("RNTO ", 0) == 0) ++count;
    return count;
  }
};

TEST_P(ParallelPortAhead, EveryPortTheRunAsksForCarriesATransfer) {
  const ParallelPortCase &c = GetParam();
  StartServer({"--no-mlst"});  // no time is set after a rename
  MakeSite();
  settings.Connections = 4;
  settings.PauseAfter = c.pause_after;
  settings.PauseFor = 1;
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), site_tree);
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_EQ(TraceCount("STOR"), 12);
  EXPECT_EQ(TraceCount("RNTO"), 12);
  EXPECT_EQ(TraceCount("EPSV"), TraceCount("STOR") + TraceCount("LIST")) << Trace();
  EXPECT_GT(PortsAskedWithARename(), 0) << Trace();
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelPortAhead,
                         ::testing::Values(ParallelPortCase{"without_pauses", 0},
                                           // Pauses before the 5th and the 10th file.
                                           ParallelPortCase{"with_pauses", 5}),
                         [](const ::testing::TestParamInfo<ParallelPortCase> &info) { return info.param.label; });

// A control connection that the server closes during the uploads: the run
// logs in again once and goes on with the file that failed; when the new
// login fails too, the files left are not sent and one line says how many.
struct LostConnectionPublish : ParallelPublish {
  static constexpr const char *kUploadFailed = "{Done, but at least one problem occurred}";
  int LinesWith(const Lines &lines, const std::string &text) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string &l) { return l.find(text) != std::string::npos; }));
  }
  void ExpectOneLostLine(int unsent) const {
    const Lines errors = Errors();
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_EQ(errors[0].rfind("Error - the connection to the server was lost (", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("), " + std::to_string(unsent) + " files were not uploaded"), std::string::npos)
        << errors[0];
    const Lines actions = Section(Actions(), "Upload Files:");
    EXPECT_EQ(LinesWith(actions, "Error uploading file"), 0) << ::testing::PrintToString(actions);
    EXPECT_EQ(actions.back(), kUploadFailed);
    EXPECT_EQ(static_cast<int>(UploadedLines().size()), 12 - unsent);
    EXPECT_EQ(static_cast<int>(ReadTree(server->Root()).size()), 12 - unsent);
  }
};

// A connection lost on the way, and every file arrives all the same.
struct EveryFileArrivesCase {
  const char *label;
  std::vector<std::string> server_args;
  int connections;
  const char *lost_text;  // the one line of the upload section that tells of the loss
  bool in_session_too;    // the line stands in the session log as well
  const char *lost_file;  // the file whose sending was cut (nullptr: any)
  int users;              // USER commands over the run (-1: not counted)
  int stors;              // STOR commands over the run (-1: not counted)
};

void PrintTo(const EveryFileArrivesCase &c, std::ostream *os) { *os << c.label; }

struct LostConnectionEveryFile : LostConnectionPublish, ::testing::WithParamInterface<EveryFileArrivesCase> {};

TEST_P(LostConnectionEveryFile, EveryFileArrives) {
  const EveryFileArrivesCase &c = GetParam();
  StartServer(c.server_args);
  MakeSite();
  settings.Connections = c.connections;
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), site_tree);
  EXPECT_EQ(Sorted(UploadedLines()), Sorted(AllUploadedLines()));
  EXPECT_EQ(Errors(), Lines{});
  const Lines actions = Section(Actions(), "Upload Files:");
  EXPECT_EQ(LinesWith(actions, c.lost_text), 1) << ::testing::PrintToString(actions);
  if (c.in_session_too) {
    EXPECT_EQ(LinesWith(Session(), c.lost_text), 1);
  }
  if (c.lost_file != nullptr) {
    EXPECT_EQ(LinesWith(actions, std::string("The connection to the server was lost while uploading ") + Root() + "/" +
                                     c.lost_file + " ("),
              1)
        << ::testing::PrintToString(actions);
  }
  EXPECT_EQ(actions.back(), "{OK}");
  if (c.users >= 0) {
    EXPECT_EQ(TraceCount("USER"), c.users);
  }
  if (c.stors >= 0) {
    EXPECT_EQ(TraceCount("STOR"), c.stors);
  }
  EXPECT_EQ(run.UploadLoginPass, "");
}

constexpr const char *kLoggedInAgain = "logged in again and sent the file again";

INSTANTIATE_TEST_SUITE_P(
    Servers, LostConnectionEveryFile,
    ::testing::Values(
        // One connection: a new login, and the cut file goes again.
        EveryFileArrivesCase{.label = "one_connection_logs_in_again",
                             .server_args = {"--hang-up-at", "STOR:3"},
                             .connections = 1,
                             .lost_text = kLoggedInAgain,
                             .in_session_too = true,
                             .lost_file = "dir0/f2.bin",
                             .users = 2,
                             .stors = 13},
        // A server that says it closes the connection (421) instead of
        // giving a data port: the file goes again after a new login.
        EveryFileArrivesCase{.label = "a_421_to_the_passive_command",
                             .server_args = {"--bye-at", "EPSV:7", "--bye-at", "PASV:1"},
                             .connections = 1,
                             .lost_text = kLoggedInAgain,
                             .in_session_too = false,
                             .lost_file = nullptr,
                             .users = 2,
                             .stors = -1},
        EveryFileArrivesCase{.label = "a_worker_logs_in_again",
                             .server_args = {"--hang-up-at", "STOR:3"},
                             .connections = 2,
                             .lost_text = kLoggedInAgain,
                             .in_session_too = false,
                             .lost_file = nullptr,
                             .users = 3,
                             .stors = 13},
        // Connections 1 and 2 are the run's two; the third is the new login.
        EveryFileArrivesCase{.label = "a_worker_that_cannot_log_in_again_leaves_its_files_to_the_others",
                             .server_args = {"--hang-up-at", "STOR:3", "--refuse-connection", "3"},
                             .connections = 2,
                             .lost_text = "An upload connection was lost (",
                             .in_session_too = false,
                             .lost_file = nullptr,
                             .users = -1,
                             .stors = -1},
        // Lost at a rename, by when its worker has taken the next file (no
        // time is set after a rename): that file goes over the other
        // connection too.
        EveryFileArrivesCase{.label = "a_worker_lost_at_a_rename_leaves_the_file_it_had_taken_next_to_the_others",
                             .server_args = {"--no-mlst", "--hang-up-at", "RNTO:3", "--refuse-connection", "3"},
                             .connections = 2,
                             .lost_text = "An upload connection was lost (",
                             .in_session_too = false,
                             .lost_file = nullptr,
                             .users = -1,
                             .stors = -1}),
    [](const ::testing::TestParamInfo<EveryFileArrivesCase> &info) { return info.param.label; });

TEST_F(LostConnectionPublish, OneConnectionThatCannotLogInAgainStopsWithOneLine) {
  // The second connection to the server is the new login.
  StartServer({"--hang-up-at", "STOR:3", "--refuse-connection", "2"});
  MakeSite();
  settings.Connections = 1;
  RunOnce();
  ExpectOneLostLine(10);
  EXPECT_NE(Errors()[0].find(ftplib::FtpResultText(2004)), std::string::npos);
  EXPECT_EQ(TraceCount("STOR"), 3);
}

TEST_F(LostConnectionPublish, EveryWorkerLostStopsWithOneLine) {
  StartServer(
      {"--hang-up-at", "STOR:3", "--hang-up-at", "STOR:4", "--refuse-connection", "3", "--refuse-connection", "4"});
  MakeSite();
  settings.Connections = 2;
  RunOnce();
  ExpectOneLostLine(10);
}

}  // namespace
}  // namespace publishtest
