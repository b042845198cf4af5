// Connect, Login and Disconnect against the real test server, through the
// real library loaded by the real loader.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "engine/run_errors.h"
#include "engine_test_support.h"
#include "ftplib/ftp_binding.h"

namespace enginetest {
namespace {

using testsupport::TestFtpServer;

// A loopback port that nothing listens on.
int ClosedPort() {
  // The port in the zeroed address is 0, so bind lets the kernel pick a free one and getsockname
  // reads back which. The socket never listens and is closed before the number is used, so a
  // connect to it is refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  ::close(fd);
  // The kernel gives the port in network byte order; the callers build it into a "host:port" text
  // and need the host's order.
  return ntohs(address.sin_port);
}

// A run whose library cannot be used ends the program with exit code 0,
// which would look like a passing test: inside a test, such an end fails.
bool g_in_test = false;
// Runs at every normal exit, so it must do nothing once the tests are over; g_in_test tells the
// two cases apart. It leaves through _Exit because calling exit again from an exit handler is
// undefined, and only a nonzero code makes the test program fail.
void FailOnExitInsideATest() {
  if (!g_in_test) return;
  std::fputs("the program ended inside a test (the FTP library could not be used)\n", stderr);
  std::_Exit(1);
}

// Each test gets its own server, directories, view and run. SetUp fills in only the settings; a
// test may still change them and then calls BeginRun or RunProfile, which work on what the
// settings hold at that moment.
struct Connection : ::testing::Test, RunFixture {
  TestFtpServer server;

  void SetUp() override {
    // A function static, so the handler is registered once for the process and not again for each
    // test.
    static const bool registered = std::atexit(FailOnExitInsideATest) == 0;
    ASSERT_TRUE(registered);
    // This check loads the library and unloads it again, so the run under test still does its own
    // loading. It comes before g_in_test is set, since only an exit after this point is an
    // unexpected one.
    ASSERT_TRUE(enginetest::FtpLibraryUsable())
        << "the FTP library beside the test is missing or lacks its entry points";
    g_in_test = true;
    settings.Host = server.Host();
    settings.User = TestFtpServer::kUser;
    settings.Pass = TestFtpServer::kPassword;
  }
  void TearDown() override {
    // Also for a run that never began: Disconnect logs nothing then, and
    // releases whatever the test left loaded.
    tarnwell::Disconnect(run);
    // Cleared only after Disconnect, so that an exit during the winding up still counts as a
    // failure, while the normal end of the test program does not.
    g_in_test = false;
  }
  std::string Trace() const { return testsupport::ReadFile(Program() / "ftpp21.log"); }
  // A whole line of the trace, whatever its line ends.
  bool TraceHasLine(const std::string &wanted) const {
    // The added "\n" closes a last line that has no line end, and each "\r" is dropped: "USER
    // tester\r\n" and a final "USER tester" both compare equal to "USER tester". Part of a line
    // never matches.
    std::string line;
    for (char c : Trace() + "\n") {
      if (c == '\n') {
        if (line == wanted) return true;
        line.clear();
      } else if (c != '\r') {
        line += c;
      }
    }
    return false;
  }
  Lines Session() const { return LogLines(LogKind::Session); }
  Lines Errors() const { return LogLines(LogKind::Errors); }
};

// A section title is three empty lines, the title, an underline of the same length and one more
// empty line.
const Lines kConnectTitle = {"", "", "", "Connect", "=======", ""};
const Lines kLoginTitle = {"", "", "", "Login:", "======", ""};

// Steps through the phases one at a time. The session log is compared before Disconnect, because
// Disconnect adds a section of its own to it.
TEST_F(Connection, ConnectAndLoginSucceedAndDisconnectWindsUp) {
  BeginRun();
  ASSERT_TRUE(tarnwell::Connect(run));
  ASSERT_TRUE(tarnwell::Login(run));
  EXPECT_EQ(Session(), Concat({kConnectTitle,
                               {"Host = " + server.Host(), "{Connected}"},
                               kLoginTitle,
                               {"Send username and password", "{OK}"}}));
  EXPECT_TRUE(Errors().empty());
  // Texts gives every text a label was given, in order, so a step that is skipped or repeated
  // shows up here; Text, used further down, gives the current one.
  EXPECT_EQ(view.Texts(Label::LblCProg), (Lines{"Contacting host " + server.Host(), "Connected"}));
  EXPECT_EQ(view.Texts(Label::LblLProg), (Lines{"Sending user ID and password", "Done"}));
  for (Label label : {Label::LblC, Label::LblCProg, Label::LblL, Label::LblLProg})
    EXPECT_EQ(view.Colours(label), (std::vector<LabelColour>{LabelColour::White, LabelColour::WindowText}));

  // The trace reaches "ftpp21.log", readable by the user alone.
  struct stat info {};
  ASSERT_EQ(::stat((Program() / "ftpp21.log").c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions, here read and write
  // for the owner.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(TraceHasLine("USER tester")) << Trace();
  EXPECT_EQ(Trace().find(TestFtpServer::kPassword), std::string::npos);
  // Only the copy in run.data is wiped. The fixture's settings keep the password, so a later
  // BeginRun can log in again.
  EXPECT_TRUE(run.data.RunSettings.Pass.empty()) << "the run's copy of the password is wiped after the login";

  tarnwell::Disconnect(run);
  EXPECT_FALSE(ftplib::IsFtpLibraryLoaded());
  EXPECT_EQ(view.Colours(Label::LblD), (std::vector<LabelColour>{LabelColour::White, LabelColour::WindowText}));
  EXPECT_TRUE(view.Colours(Label::LblDProg).empty());  // Disconnect colours its caption only
  EXPECT_EQ(view.Texts(Label::LblDProg), Lines{"Done"});
  EXPECT_EQ(view.button_captions, Lines{"Close"});
  EXPECT_EQ(testsupport::ReadFile(Program() / "errors.log"), "");
}

TEST_F(Connection, AWrongPasswordGivesTheLoginErrorLines) {
  // Must come before BeginRun, which copies the settings into the run; a change after it would not
  // reach Login.
  settings.Pass = "wrong";
  BeginRun();
  ASSERT_TRUE(tarnwell::Connect(run));
  EXPECT_FALSE(tarnwell::Login(run));
  EXPECT_TRUE(run.data.RunSettings.Pass.empty()) << "wiped after a refused login too";
  // The expected text is looked up by result code, so the test pins which error is reported and
  // not how it is worded.
  const std::string text = ftplib::FtpResultText(FTP4W_ERR_LOGIN_REFUSED);
  EXPECT_EQ(Session(), Concat({kConnectTitle,
                               {"Host = " + server.Host(), "{Connected}"},
                               kLoginTitle,
                               {"Send username and password", "{Error: " + text + "}"}}));
  EXPECT_EQ(Errors(), Lines{"Error loging-on, Error was " + text});
  // The row ends with the error, not with "Done".
  EXPECT_EQ(view.Texts(Label::LblLProg), (Lines{"Sending user ID and password", text}));
  EXPECT_EQ(
      view.Text(Label::LblLog),
      "Tarnwell has encountered at least one problem, all errors/warnings will be saved in the file \"errors.log\"");
  // The Disconnect section that follows leaves the notice in the problem colour.
  tarnwell::Disconnect(run);
  EXPECT_EQ(view.Colour(Label::LblLog), LabelColour::Maroon);
}

// A server that refuses the user name itself, before any password.
TEST_F(Connection, AUserNameRefusedAtOnceIsAFailedLogonToo) {
  // A second server for this test alone; the fixture's own server stays unused once Host points to
  // the refusing one.
  TestFtpServer refusing({{"--refuse", "USER=530 This user may not log in."}});
  settings.Host = refusing.Host();
  BeginRun();
  ASSERT_TRUE(tarnwell::Connect(run));
  EXPECT_FALSE(tarnwell::Login(run));
  const std::string text = ftplib::FtpResultText(FTP4W_ERR_LOGIN_REFUSED);
  EXPECT_EQ(Session(), Concat({kConnectTitle,
                               {"Host = " + refusing.Host(), "{Connected}"},
                               kLoginTitle,
                               {"Send username and password", "{Error: " + text + "}"}}));
  EXPECT_EQ(Errors(), Lines{"Error loging-on, Error was " + text});
  EXPECT_TRUE(run.logs.ErrorLogged());
  EXPECT_EQ(view.Texts(Label::LblLProg), (Lines{"Sending user ID and password", text}));
  // The trace shows a password line in this masked form, so its absence means that PASS was not
  // sent at all.
  EXPECT_FALSE(TraceHasLine("PASS ****")) << Trace();  // no password after the refusal
}

// The root is trimmed before use: "  /www  " goes out as "CWD /www", while "   " becomes empty, so
// no CWD is sent, no session lines follow the login and Login still succeeds. A directory the
// server refuses makes Login return false although the password was accepted.
TEST_F(Connection, TheHomeDirectoryIsTrimmedAndSentWithoutQuotes) {
  fs::create_directories(server.Root() / "www");
  fs::create_directories(server.Root() / "my site");
  const std::string refused = ftplib::FtpResultText(FTP4W_ERR_FILE_ACTION);
  const struct {
    const char *remote_root;
    bool ok;
    Lines tail;  // the session lines after "{OK}" of the login
    Lines errors;
    const char *on_wire;  // what the trace shows, "" for no CWD
  } cases[] = {
      {"  /www  ", true, {"Moving to home directory [/www]", "{OK}"}, {}, "CWD /www"},
      {"   ", true, {}, {}, ""},
      {"my site", true, {"Moving to home directory [my site]", "{OK}"}, {}, "CWD my site"},
      {"/my site", true, {"Moving to home directory [/my site]", "{OK}"}, {}, "CWD /my site"},
      {"missing",
       false,
       {"Moving to home directory [missing]", "{Error: " + refused + "}"},
       {"Error Changing to directory missing, Error was " + refused},
       "CWD missing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.remote_root);
    settings.RemoteRoot = c.remote_root;
    // Assigning a fresh view clears the recorded texts of the case before. The object stays at the
    // same address, so run.view remains valid.
    view = testsupport::RecordingView{};
    BeginRun();
    ASSERT_TRUE(tarnwell::Connect(run));
    EXPECT_EQ(tarnwell::Login(run), c.ok);
    EXPECT_EQ(Session(), Concat({kConnectTitle,
                                 {"Host = " + server.Host(), "{Connected}"},
                                 kLoginTitle,
                                 {"Send username and password", "{OK}"},
                                 c.tail}));
    EXPECT_EQ(Errors(), c.errors);
    // The trace has to start anew with each run: the second case expects no CWD in it although the
    // first case sent one.
    const std::string trace = Trace();
    if (*c.on_wire) {
      EXPECT_TRUE(TraceHasLine(c.on_wire)) << trace;
    } else {
      EXPECT_EQ(trace.find("CWD"), std::string::npos) << trace;
    }
    EXPECT_EQ(trace.find('"' + std::string("my site")), std::string::npos) << trace;
    EXPECT_EQ(view.Text(Label::LblLProg), c.ok ? "Done" : refused);
    tarnwell::Disconnect(run);
  }
}

// Goes through RunProfile, so the local scan comes first and the Disconnect section still follows
// the failed connection; the Login section is missing. The site directory is empty, which gives 0
// files, and the root itself counts as the 1 directory.
TEST_F(Connection, ARefusedConnectionIsReportedAndNoLoginFollows) {
  settings.Host = "127.0.0.1:" + std::to_string(ClosedPort());
  settings.AllLogs = true;
  testsupport::WriteFile(Program() / "actions.log", "older\r\n");
  tarnwell::RunProfile(run, settings);
  const std::string text = ftplib::FtpResultText(FTP4W_ERR_CONNECT_FAILED);
  const std::string summary = "{0 files (0Kb) found in 1 directories (inc root)}";
  EXPECT_EQ(enginetest::ReadLines(Program() / "session.log"),
            Concat({{"Scan Local Directory Structure:", "===============================", "",
                     "{See LocFiles.Lst for details}", summary},
                    kConnectTitle,
                    {"Host = " + settings.Host, "{Error: " + text + "}"},
                    {"", "", "", "Disconnect:", "===========", "", "{Done}"}}));
  EXPECT_EQ(FileLines("errors.log"), Lines{"Error connecting to " + settings.Host + ", Error was " + text});
  EXPECT_EQ(view.Texts(Label::LblCProg), (Lines{"Contacting host " + settings.Host, text}));
  EXPECT_TRUE(view.Texts(Label::LblLProg).empty());
  EXPECT_EQ(view.button_captions, Lines{"Close"});
  // With AllLogs every log is written; the older actions are replaced.
  EXPECT_EQ(testsupport::ReadFile(Program() / "actions.log"), "");
  EXPECT_EQ(testsupport::ReadFile(Program() / "remfiles.lst"), "");
}

TEST_F(Connection, WithoutAllLogsOnlyTheErrorsLogAndTheTraceAreWritten) {
  settings.Host = "127.0.0.1:" + std::to_string(ClosedPort());
  testsupport::WriteFile(Program() / "actions.log", "an older run's actions\r\n");
  tarnwell::RunProfile(run, settings);
  Lines names;
  for (const auto &entry : fs::directory_iterator(Program())) names.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no fixed order, so the names are sorted before they
  // are compared.
  std::sort(names.begin(), names.end());
  // "actions.log" is here only because the test wrote it beforehand, and its unchanged content
  // shows that the run did not touch it. The trace exists even though the connection was refused.
  EXPECT_EQ(names, (Lines{"actions.log", "errors.log", "ftpp21.log"}));
  EXPECT_EQ(testsupport::ReadFile(Program() / "actions.log"), "an older run's actions\r\n");
}

TEST_F(Connection, AnAutomaticRunHidesTheWindowOnlyWhenNothingWentWrong) {
  run.AutoRun = true;
  tarnwell::RunProfile(run, settings);
  EXPECT_EQ(view.hide_calls, run.logs.ErrorLogged() ? 0 : 1);
  // Together with the line above this demands exactly one hide call: that line ties the count to
  // the error state, this one requires that there was no error.
  EXPECT_FALSE(run.logs.ErrorLogged()) << testsupport::ReadFile(Program() / "errors.log");

  // The same run with a file stamped in the future leaves the window open.
  RunFixture second;
  // Takes over the host and the login, so both runs use the same server; the local root must then
  // be set back to the second fixture's own site.
  second.settings = settings;
  second.settings.LocalRoot = second.Site().string();
  second.Write("page.html");
  // The fixture normally starts its run an hour ahead of the clock. Here the start lies an hour
  // back, so page.html, written just now, is about an hour newer than the run and is logged as a
  // problem.
  second.run.RunStartTime = std::chrono::system_clock::now() - std::chrono::hours(1);
  second.run.AutoRun = true;
  tarnwell::RunProfile(second.run, second.settings);
  EXPECT_TRUE(second.run.logs.ErrorLogged());
  EXPECT_EQ(second.view.hide_calls, 0);
}

TEST_F(Connection, AnErrorThrownWhileTheLibraryWaitsStopsTheRunAndCancelStillWorks) {
  // The view fails while messages are processed during the connection:
  // possibly inside the library's pump, where it must not pass through the
  // library, and is shown once the call has returned.
  bool thrown = false;
  // The flag is set before the throw, so the error comes once only, and the messages processed
  // later, during CancelRun, go through undisturbed. The label text limits it to the time the
  // connection is being made.
  view.on_process_messages = [&] {
    if (!thrown && view.Text(Label::LblCProg) == "Contacting host " + settings.Host) {
      thrown = true;
      throw tarnwell::UnhandledError("Range check error");
    }
  };
  tarnwell::RunProfile(run, settings);
  EXPECT_EQ(view.error_boxes, Lines{"Range check error"});
  // The error ends the run before its Disconnect phase, so the library is left for CancelRun to
  // unload.
  EXPECT_TRUE(view.Texts(Label::LblDProg).empty());
  EXPECT_TRUE(view.Texts(Label::LblLProg).empty());  // no login after the error
  tarnwell::CancelRun(run);
  EXPECT_FALSE(ftplib::IsFtpLibraryLoaded());
  EXPECT_EQ(view.button_captions, Lines{"Close"});
  // The thrown error was shown in a box but is not in this log; only the cancel is.
  EXPECT_EQ(FileLines("errors.log"), (Lines{"", "", "** User Cancelled Process **"}));
}

}  // namespace

namespace {

// User names and passwords longer than 20 characters reach the server whole.
TEST(ConnectionLongCredentials, ReachTheServerWhole) {
  // The name has 34 characters and the password 41. The server is started with the full values, so
  // a name cut to 20, "publisher-with-a-lon", would not match and the login would fail.
  const std::string user = "publisher-with-a-long-account-name";
  const std::string password = "a password of more than twenty characters";
  testsupport::TestFtpServer server({{"--user", user, "--password", password}});
  ASSERT_TRUE(enginetest::FtpLibraryUsable());
  enginetest::RunFixture fixture;
  fixture.settings.Host = server.Host();
  fixture.settings.User = user;
  fixture.settings.Pass = password;
  fixture.BeginRun();
  ASSERT_TRUE(tarnwell::Connect(fixture.run));
  EXPECT_TRUE(tarnwell::Login(fixture.run));
  EXPECT_TRUE(fixture.LogLines(tarnwell::LogKind::Errors).empty());
  // This test does not use the Connection fixture, so no TearDown disconnects for it.
  tarnwell::Disconnect(fixture.run);
}

}  // namespace

namespace {

// The server keeps the library waiting for its answer to USER: the Cancel
// comes from inside the library's pump, in the middle of the call.
TEST(ConnectionCancel, FromInsideTheLibrarysPumpEndsTheRunCleanly) {
  testsupport::TestFtpServer server({{"--delay", "USER=2"}});
  ASSERT_TRUE(enginetest::FtpLibraryUsable());
  enginetest::RunFixture fixture;
  fixture.settings.Host = server.Host();
  fixture.settings.User = testsupport::TestFtpServer::kUser;
  fixture.settings.Pass = testsupport::TestFtpServer::kPassword;
  fixture.settings.AllLogs = true;
  bool cancelled_inside = false;
  // Called again and again while the library waits. DisconnectDone keeps the cancel from being
  // repeated, and the loaded state is noted before CancelRun, which unloads the library.
  fixture.view.on_process_messages = [&] {
    if (fixture.view.Text(tarnwell::Label::LblLProg) == "Sending user ID and password" && !fixture.run.DisconnectDone) {
      cancelled_inside = ftplib::IsFtpLibraryLoaded();
      tarnwell::CancelRun(fixture.run);
    }
  };
  tarnwell::RunProfile(fixture.run, fixture.settings);
  EXPECT_TRUE(cancelled_inside);
  EXPECT_FALSE(ftplib::IsFtpLibraryLoaded());
  const Lines session = fixture.FileLines("session.log");
  // The last 13 lines are the 7 of the cancel notice with its empty lines and the 6 that end the
  // Disconnect section.
  const Lines tail(session.end() - 13, session.end());
  EXPECT_EQ(tail, (Lines{"", "", "", "**********************", "User Cancelled Process", "**********************", "",
                         "", "", "Disconnect:", "===========", "", "{Done}"}));
  EXPECT_EQ(fixture.FileLines("errors.log"), (Lines{"", "", "** User Cancelled Process **"}));
  EXPECT_EQ(fixture.view.button_captions, Lines{"Close"});
  // A single "Done" shows that Disconnect did its work once, although the cancelled run still had
  // to return through RunProfile.
  EXPECT_EQ(fixture.view.Texts(tarnwell::Label::LblDProg), Lines{"Done"});
}

}  // namespace
}  // namespace enginetest
