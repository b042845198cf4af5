// Listings over several connections: the remote picture, the logs and the
// plan are those of one connection, whatever connection listed what; a
// refused extra connection leaves the listing to the others, and a
// listing that fails on an extra connection is handled as on the run's own.
#include <algorithm>

#include "engine/run.h"
#include "publish_fixture.h"

namespace {

using publishtest::Lines;
using publishtest::Publish;
using publishtest::ReadTree;
using publishtest::Section;
using publishtest::Tree;
using tarnwell::Label;
namespace fs = std::filesystem;

// Directory names a server could take for options, patterns or two
// arguments, beside plain ones.
const std::vector<std::string> kDirectoryNames = {"-dash",         " lead", "a[1]", "x y  z",
                                                  "10:30 meeting", "plain", "p2",   "p3"};

struct ParallelListing : Publish {
  // Eight directories of two sub-directories each (25 directories with the
  // root), mirrored on the server as an earlier publish left them, with
  // changes on both sides: files to delete on the server, a file only the
  // site has, one edited locally.
  void MakeSiteAndServer() {
    for (const std::string &dir : kDirectoryNames) {
      for (const std::string &sub : {std::string("s1"), std::string("s 2")}) {
        const std::string path = dir + "/" + sub;
        for (const char *file : {"a.html", "b.html"}) {
          WriteOld(path + "/" + file, path + file);
          testsupport::WriteFile(server->Root() / path / file, path + file);
        }
      }
      testsupport::WriteFile(server->Root() / dir / "gone.html", "deleted locally");
    }
    WriteOld("index.html", "home");
    testsupport::WriteFile(server->Root() / "index.html", "home");
    WriteOld("plain/new.html", "new");
    WriteOld("a[1]/s1/a.html", "edited, longer than before");
    // The server's copies are all newer than the site's; fixed times keep
    // the listings of two runs alike.
    for (const auto &entry : fs::recursive_directory_iterator(server->Root()))
      if (entry.is_regular_file()) enginetest::SetLocalTime(entry.path(), 2021, 3, 4, 5, 6);
    settings.Delete = true;
  }

  struct Outcome {
    Lines remfiles, decided, actions, errors;
    Tree server;
  };
  Outcome RunWith(int connections) {
    settings.Connections = static_cast<int16_t>(connections);
    RunOnce();
    return {RemFiles(), Section(Session(), "Decide Actions"), Actions(), Errors(), ReadTree(server->Root())};
  }
  int Listings() const { return TraceCount("MLSD") + TraceCount("LIST"); }
};

TEST_F(ParallelListing, GivesThePictureLogsAndPlanOfOneConnection) {
  StartServer();
  MakeSiteAndServer();
  const Tree before = ReadTree(server->Root());
  const Outcome one = RunWith(1);
  EXPECT_EQ(TraceCount("USER"), 1);
  EXPECT_EQ(Listings(), 25);
  EXPECT_EQ(one.errors, Lines{});
  ASSERT_NE(std::find(one.decided.begin(), one.decided.end(), "Delete 8 files"), one.decided.end())
      << ::testing::PrintToString(one.decided);

  // The server as it was before, for the same run over four connections.
  fs::remove_all(server->Root());
  fs::create_directories(server->Root());
  for (const auto &[path, content] : before) testsupport::WriteFile(server->Root() / path, content);
  for (const auto &entry : fs::recursive_directory_iterator(server->Root()))
    if (entry.is_regular_file()) enginetest::SetLocalTime(entry.path(), 2021, 3, 4, 5, 6);
  const Outcome four = RunWith(4);
  // The run's own and the scan's three extra connections; the upload's
  // second (two files to send) is one of those, still logged in, and the
  // two it did not take say goodbye at the end.
  EXPECT_EQ(TraceCount("USER"), 4);
  EXPECT_EQ(TraceCount("QUIT"), 4);
  EXPECT_EQ(Listings(), 25);
  EXPECT_EQ(four.remfiles, one.remfiles);
  EXPECT_EQ(four.decided, one.decided);
  EXPECT_EQ(Section(four.actions, "Delete Old Files:"), Section(one.actions, "Delete Old Files:"));
  EXPECT_EQ(four.errors, Lines{});
  EXPECT_EQ(four.server, one.server);
  // No listing file of an extra connection is left behind.
  for (const auto &entry : fs::directory_iterator(Program()))
    EXPECT_FALSE(entry.path().filename().string().rfind("ftpdir", 0) == 0 && entry.path().filename() != "ftpdir.tmp")
        << entry.path();

  // And the next run, over four connections again, finds nothing to do;
  // every connection it opened says goodbye.
  RunOnce();
  EXPECT_EQ(Errors(), Lines{});
  for (const char *command : {"STOR", "DELE", "RMD", "MKD"}) EXPECT_EQ(TraceCount(command), 0) << command;
  EXPECT_EQ(TraceCount("USER"), 4);
  EXPECT_EQ(TraceCount("QUIT"), 4);
}

TEST_F(ParallelListing, RefusedExtraConnectionsLeaveTheListingToTheOthers) {
  // The run's own connection is the first; the second and third are refused.
  StartServer({"--refuse-connection", "2", "--refuse-connection", "3"});
  MakeSiteAndServer();
  settings.Delete = false;
  settings.Connections = 4;
  RunOnce();
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_EQ(Listings(), 25);
  const std::string used = "Listed over 2 of 4 connections: the server refused the other 2 (" +
                           ftplib::FtpResultText(FTP4W_ERR_NO_FTP_SERVER) + ")";
  const Lines remfiles = RemFiles();
  EXPECT_EQ(std::count(remfiles.begin(), remfiles.end(), used), 1) << ::testing::PrintToString(remfiles);
  const Lines session = Session();
  EXPECT_EQ(std::count(session.begin(), session.end(), used), 1);
  EXPECT_EQ(remfiles.back(), "{41 files (1Kb) found in 25 directories (inc root)}");
}

// Whatever connection lists a directory, a refused listing leaves that
// directory alone and the run goes on, and a connection that is gone ends
// the scan before any action; the errors are those of one connection.
struct FailureCase {
  const char *label;
  std::vector<std::string> server_args;
  bool run_goes_on;
};
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.label; }

class ParallelListingFailure : public ParallelListing, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ParallelListingFailure, IsHandledAsOnTheRunsOwnConnection) {
  const FailureCase &c = GetParam();
  std::map<int, Lines> errors;
  std::map<int, Tree> trees;
  for (const int connections : {1, 4}) {
    SCOPED_TRACE(connections);
    StartServer(c.server_args);
    MakeSiteAndServer();
    RunWith(connections);
    errors[connections] = Errors();
    trees[connections] = ReadTree(server->Root());
    const Lines session = Session();
    EXPECT_EQ(std::count(session.begin(), session.end(), "Decide Actions"), c.run_goes_on ? 1 : 0);
    if (!c.run_goes_on) {
      EXPECT_EQ(TraceCount("DELE") + TraceCount("STOR"), 0);
    }
    server.reset();
  }
  ASSERT_FALSE(errors[1].empty());
  EXPECT_EQ(errors[4], errors[1]);
  EXPECT_EQ(trees[4], trees[1]);
  if (c.run_goes_on) {
    // Nothing is deleted in the directory that could not be listed.
    EXPECT_EQ(trees[4].count("x y  z/s 2/a.html"), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, ParallelListingFailure,
                         ::testing::Values(FailureCase{"refused_change_of_directory",
                                                       {"--refuse", "CWD:*x y  z/s 2=550 Permission denied."},
                                                       true},
                                           FailureCase{"connection_closed", {"--hang-up", "CWD:*x y  z/s 2"}, false}),
                         [](const ::testing::TestParamInfo<FailureCase> &info) {
                           return std::string(info.param.label);
                         });

// Cancel while the connections list: every one stops, the run ends in the
// remote scan as over one connection.
TEST_F(ParallelListing, CancelStopsEveryConnection) {
  StartServer({"--delay", "MLSD=0.05"});
  MakeSiteAndServer();
  settings.Connections = 4;
  view = testsupport::RecordingView{};
  run.view = &view;
  bool cancelled = false;
  view.on_process_messages = [&] {
    if (!cancelled && TraceCount("USER") >= 4 && view.Text(Label::LblSRFProg).find("files") != std::string::npos) {
      cancelled = true;
      tarnwell::CancelRun(run);
    }
  };
  tarnwell::RunProfile(run, settings);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(ftplib::IsFtpLibraryLoaded());
  EXPECT_EQ(view.button_captions, Lines{"Close"});
  const Lines session = Session();
  const auto stars = std::find(session.begin(), session.end(), "User Cancelled Process");
  ASSERT_NE(stars, session.end());
  EXPECT_EQ(std::count(session.begin(), session.end(), "Decide Actions"), 0);
  EXPECT_EQ(Errors().back(), "** User Cancelled Process **");
  EXPECT_LT(TraceCount("MLSD"), 25);
  EXPECT_EQ(TraceCount("DELE") + TraceCount("STOR"), 0);
}

// Cancel after the listings, while the connections the scan left wait for
// the uploads: they are dropped at once, without a goodbye.
TEST_F(ParallelListing, CancelAfterTheScanDropsTheConnectionsItLeft) {
  StartServer();
  MakeSiteAndServer();
  settings.Connections = 4;
  view = testsupport::RecordingView{};
  run.view = &view;
  bool cancelled = false;
  view.on_process_messages = [&] {
    if (!cancelled && view.Text(Label::LblDFProg).rfind("1:  ", 0) == 0) {
      cancelled = true;
      EXPECT_EQ(run.SpareSessions.size(), 3u);
      tarnwell::CancelRun(run);
    }
  };
  tarnwell::RunProfile(run, settings);
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(run.SpareSessions.empty());
  EXPECT_FALSE(ftplib::IsFtpLibraryLoaded());
  EXPECT_EQ(Errors().back(), "** User Cancelled Process **");
  EXPECT_EQ(TraceCount("USER"), 4);
  EXPECT_LE(TraceCount("QUIT"), 1) << Trace();  // the run's own connection at most
  EXPECT_EQ(TraceCount("STOR"), 0);
}

}  // namespace
