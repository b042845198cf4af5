// Connecting, logging in, the trace and the shared data record.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "client_fixture.h"

namespace ftp4wtest {
namespace {

using testsupport::FtpServerOptions;
using testsupport::TestFtpServer;

// Drives the client library's session calls against a local test server and checks three things:
// the return codes, the text of the trace, and the record behind FtpDataPtr. Cases built on the
// fixture start a server through StartServer or ConnectAndLogin and then call the library
// directly. The library keeps its state from one call to the next, so a case that releases it must
// initialise it again before TearDown. The last test does without the fixture because it needs the
// library uninitialised.
TEST_F(LibraryTest, LoginWithRightPasswordThenWrongOne) {
  ConnectAndLogin();
  EXPECT_EQ(FtpCloseConnection(), 0);
  ASSERT_EQ(FtpOpenConnection(server_->Host().c_str()), 0);
  EXPECT_EQ(FtpSendUserName(TestFtpServer::kUser), 1);
  EXPECT_EQ(FtpSendPasswd("wrong"), FTP4W_ERR_LOGIN_REFUSED);
}

TEST_F(LibraryTest, LoginInOneCall) {
  StartServer();
  EXPECT_EQ(FtpLogin(server_->Host().c_str(), TestFtpServer::kUser, TestFtpServer::kPassword, nullptr, 0), 0);
  char dir[64] = {};
  EXPECT_EQ(FtpPWD(dir, sizeof dir), 0);
  EXPECT_STREQ(dir, "/");
}

TEST_F(LibraryTest, LoginInOneCallAsynchronously) {
  StartServer();
  FtpSetAsynchronousMode();
  EXPECT_EQ(FtpIsAsynchronousMode(), 1);
  RecordingSink done;
  // With a sink in asynchronous mode, 0 only means that the login has started. The refusal arrives
  // later as the end of message 77, and waiting for it also keeps the sink alive until the library
  // has finished with it.
  ASSERT_EQ(FtpLogin(server_->Host().c_str(), TestFtpServer::kUser, "wrong", done.Sink(), 77), 0);
  EXPECT_EQ(done.WaitForEnd(77), FTP4W_ERR_LOGIN_REFUSED);
}

TEST_F(LibraryTest, HostForms) {
  StartServer();
  const std::string port = std::to_string(server_->Port());
  struct Case {
    std::string host;
    int expected;
  };
  // Blanks around the host are accepted. A port must be a number that fits 16 bits, so 70000 is
  // refused as a parameter, as is a bracket left open. Names under .invalid are reserved never to
  // resolve, which makes the unknown-host case independent of the network.
  const Case cases[] = {
      {"127.0.0.1:" + port, 0},
      {"localhost:" + port, 0},
      {" 127.0.0.1:" + port + " ", 0},
      {"127.0.0.1:notaport", FTP4W_ERR_BAD_PARAMETER},
      {"127.0.0.1:70000", FTP4W_ERR_BAD_PARAMETER},
      {"[127.0.0.1", FTP4W_ERR_BAD_PARAMETER},
      {"", FTP4W_ERR_BAD_PARAMETER},
      {"no-such-host.invalid:" + port, FTP4W_ERR_UNKNOWN_HOST},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(FtpOpenConnection(c.host.c_str()), c.expected);
    // Drops the connection of a case that succeeded; otherwise the next open would return
    // FTP4W_ERR_ALREADY_CONNECTED.
    FtpLocalClose();
  }
}

TEST_F(LibraryTest, DefaultPortIsUsedWithoutOne) {
  StartServer();
  // The test server's own port becomes the default, because the host text below names none.
  ASSERT_EQ(FtpSetDefaultPort(server_->Port()), 0);
  EXPECT_EQ(FtpOpenConnection("127.0.0.1"), 0);
}

TEST_F(LibraryTest, Ipv6WithBracketsAndBare) {
  FtpServerOptions options;
  options.ipv6 = true;
  StartServer(options);
  // The brackets keep the colons of the address apart from the one before the port. The record
  // then shows the address without them.
  EXPECT_EQ(FtpOpenConnection(("[::1]:" + std::to_string(server_->Port())).c_str()), 0);
  EXPECT_EQ(FtpDataPtr()->address_family, 6);
  EXPECT_STREQ(FtpDataPtr()->address_text, "::1");
  EXPECT_EQ(FtpSendUserName(TestFtpServer::kUser), 1);
  EXPECT_EQ(FtpSendPasswd(TestFtpServer::kPassword), 0);
  // A transfer over IPv6 needs EPSV: PASV has no IPv6 form.
  testsupport::WriteFile(local_.Path() / "six.txt", "over six\n");
  EXPECT_EQ(FtpSendFile((local_.Path() / "six.txt").c_str(), "six.txt", 'I', 0, nullptr, 0), 0);
  EXPECT_EQ(testsupport::ReadFile(server_->Root() / "six.txt"), "over six\n");
  // Active mode over IPv6: EPRT with family 2.
  ASSERT_EQ(FtpSetPassiveMode(0), 0);
  EXPECT_EQ(FtpRecvFile("six.txt", (local_.Path() / "back.txt").c_str(), 'I', 0, nullptr, 0), 0);
  EXPECT_EQ(testsupport::ReadFile(local_.Path() / "back.txt"), "over six\n");
  FtpLocalClose();
  // A bare ::1 has no room for a port, since a further colon would read as part of the address, so
  // the port has to come from the default.
  ASSERT_EQ(FtpSetDefaultPort(server_->Port()), 0);
  EXPECT_EQ(FtpOpenConnection("::1"), 0);
}

TEST_F(LibraryTest, RefusedConnection) {
  StartServer();
  // Taken while the server runs, so the port is one that was listening until Stop and now refuses.
  const std::string host = server_->Host();
  server_->Stop();
  EXPECT_EQ(FtpOpenConnection(host.c_str()), FTP4W_ERR_CONNECT_FAILED);
  EXPECT_EQ(FtpDataPtr()->address_family, 0);
}

TEST_F(LibraryTest, SecondOpenWhileConnected) {
  ConnectAndLogin();
  EXPECT_EQ(FtpOpenConnection(server_->Host().c_str()), FTP4W_ERR_ALREADY_CONNECTED);
}

TEST_F(LibraryTest, CallsWithoutConnection) {
  char buffer[32];
  EXPECT_EQ(FtpCWD("x"), FTP4W_ERR_NOT_CONNECTED);
  EXPECT_EQ(FtpPWD(buffer, sizeof buffer), FTP4W_ERR_NOT_CONNECTED);
  EXPECT_EQ(FtpSendUserName("u"), FTP4W_ERR_NOT_CONNECTED);
  EXPECT_EQ(FtpCloseConnection(), FTP4W_ERR_NOT_CONNECTED);
  EXPECT_EQ(FtpDir("", (local_.Path() / "l").c_str(), 1, nullptr, 0), FTP4W_ERR_NOT_CONNECTED);
}

TEST_F(LibraryTest, DataRecordShowsServerAndTask) {
  // Fetched once, before there is a connection, and read through to the end: the library updates
  // this record in place as the connection comes and goes.
  const Ftp4wData *data = FtpDataPtr();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->struct_size, sizeof(Ftp4wData));
  ASSERT_NE(data->first_task, nullptr);
  EXPECT_EQ(data->first_task->process_id, static_cast<long>(getpid()));
  EXPECT_EQ(data->first_task->connected, 0);
  ConnectAndLogin();
  EXPECT_EQ(data->address_family, 4);
  EXPECT_EQ(data->ipv4[0], 127);
  EXPECT_EQ(data->ipv4[3], 1);
  EXPECT_STREQ(data->address_text, "127.0.0.1");
  EXPECT_EQ(data->port, server_->Port());
  EXPECT_EQ(data->first_task->connected, 1);
  FtpCloseConnection();
  EXPECT_EQ(data->address_family, 0);
  EXPECT_EQ(data->first_task->connected, 0);
}

// The dialogue lines posted to a sink, as a window would show them.
constexpr unsigned kDialogueMessage = 1034;
// The ASSERT leaves only this helper when it fails, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void ShowDialogueTo(RecordingSink &verbose) {
  verbose.TextMessage(kDialogueMessage);
  ASSERT_EQ(FtpSetVerboseMode(1, verbose.Sink(), kDialogueMessage), 0);
}

TEST_F(LibraryTest, TraceMasksPasswordAndShowsDialogue) {
  RecordingSink verbose;
  ASSERT_NO_FATAL_FAILURE(ShowDialogueTo(verbose));
  const std::string trace = TraceOf([&] {
    ConnectAndLogin();
    FtpCloseConnection();
  });
  EXPECT_EQ(trace.find(TestFtpServer::kPassword), std::string::npos);
  // The line end is part of the search, so nothing may follow the four stars.
  EXPECT_NE(trace.find("PASS ****\n"), std::string::npos);
  EXPECT_NE(trace.find("USER tester\n"), std::string::npos);
  EXPECT_NE(trace.find("220 test server ready."), std::string::npos);
  // The server offers UTF8 in FEAT, so it is switched on after login.
  EXPECT_NE(trace.find("OPTS UTF8 ON\n"), std::string::npos);

  const auto lines = verbose.Texts(kDialogueMessage);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "220 test server ready.");
  // A missing password alone would also be true if the PASS line were never posted; the flag
  // demands that the masked line is there.
  bool masked = false;
  for (const auto &line : lines) {
    EXPECT_EQ(line.find(TestFtpServer::kPassword), std::string::npos) << line;
    if (line == "PASS ****") masked = true;
  }
  EXPECT_TRUE(masked);
}

// A password sent as a raw line (FtpQuote, any letter case) is masked too.
TEST_F(LibraryTest, RawPassLineIsMaskedInTraceAndDialogue) {
  RecordingSink verbose;
  ASSERT_NO_FATAL_FAILURE(ShowDialogueTo(verbose));
  StartServer();
  const std::string trace = TraceOf([&] {
    ASSERT_EQ(FtpOpenConnection(server_->Host().c_str()), 0);
    // FtpQuote returns the server's reply code itself, here 331, and not the 0 or 1 of the login
    // calls.
    ASSERT_EQ(FtpQuote("USER tester", nullptr, 0), 331);
    EXPECT_EQ(FtpQuote((std::string("PASS ") + TestFtpServer::kPassword).c_str(), nullptr, 0), 230);
    EXPECT_EQ(FtpQuote("pass raw-secret-2", nullptr, 0), 503);  // already logged in
  });
  EXPECT_EQ(trace.find(TestFtpServer::kPassword), std::string::npos) << trace;
  EXPECT_EQ(trace.find("raw-secret-2"), std::string::npos) << trace;
  EXPECT_NE(trace.find("PASS ****\n"), std::string::npos) << trace;
  // Masking replaces the argument only; the command keeps the letter case it was sent in.
  EXPECT_NE(trace.find("pass ****\n"), std::string::npos) << trace;
  for (const auto &line : verbose.Texts(kDialogueMessage)) {
    EXPECT_EQ(line.find(TestFtpServer::kPassword), std::string::npos) << line;
    EXPECT_EQ(line.find("raw-secret-2"), std::string::npos) << line;
  }
}

// After a refused password the server answers 530 to what needs a login:
// the result says the login failed, not that passive mode is missing.
TEST_F(LibraryTest, CommandsAfterARefusedLoginSayTheLoginFailed) {
  StartServer();
  // The file exists, so the failed download below can't be blamed on a missing one.
  testsupport::WriteFile(server_->Root() / "f", "x");
  ASSERT_EQ(FtpOpenConnection(server_->Host().c_str()), 0);
  ASSERT_EQ(FtpSendUserName(TestFtpServer::kUser), 1);
  ASSERT_EQ(FtpSendPasswd("wrong"), FTP4W_ERR_LOGIN_REFUSED);
  EXPECT_EQ(FtpDir("", (local_.Path() / "list").c_str(), 1, nullptr, 0), FTP4W_ERR_LOGIN_REFUSED);
  EXPECT_EQ(FtpRecvFile("f", (local_.Path() / "f").c_str(), 'I', 0, nullptr, 0), FTP4W_ERR_LOGIN_REFUSED);
  EXPECT_EQ(FtpCWD("d"), FTP4W_ERR_LOGIN_REFUSED);
  EXPECT_EQ(FtpQuote("NOOP", nullptr, 0), 200);  // still connected
}

// Once a password has been handed over, the process does not dump core.
TEST_F(LibraryTest, PasswordMakesTheProcessUndumpable) {
  for (bool in_one_call : {false, true}) {
    SCOPED_TRACE(in_one_call ? "FtpLogin" : "FtpSendPasswd");
    // The first round leaves the flag at 0. Without setting it back to 1, the second round would
    // pass even if FtpLogin did nothing about it.
    ASSERT_EQ(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
    if (in_one_call) {
      StartServer();
      ASSERT_EQ(FtpLogin(server_->Host().c_str(), TestFtpServer::kUser, TestFtpServer::kPassword, nullptr, 0), 0);
      FtpCloseConnection();
    } else {
      ConnectAndLogin();
      FtpCloseConnection();
    }
    // Read after the connection is closed: the protection outlasts the session that needed it.
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    rlimit core{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    EXPECT_EQ(core.rlim_cur, 0u);
  }
}

TEST_F(LibraryTest, VersionText) {
  char buffer[255] = {};
  EXPECT_EQ(Ftp4wVer(buffer, sizeof buffer), 0);
  EXPECT_NE(std::string(buffer).find("FTP4W"), std::string::npos);
  // Filled with x so that the terminator has to come from the library. Four bytes hold "FTP" and
  // the null, and the shortened text still counts as success.
  char tiny[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(Ftp4wVer(tiny, sizeof tiny), 0);
  EXPECT_EQ(std::string(tiny), "FTP");
  EXPECT_EQ(Ftp4wVer(nullptr, 0), FTP4W_ERR_BAD_PARAMETER);
}

TEST_F(LibraryTest, ReleaseCodes) {
  ConnectAndLogin();
  EXPECT_EQ(FtpRelease(), FTP4W_ERR_RELEASE_WHILE_OPEN);  // closed all the same
  EXPECT_EQ(FtpDataPtr()->address_family, 0);
  // Releasing also takes this process's task out of the record, which itself stays readable.
  EXPECT_EQ(FtpDataPtr()->first_task, nullptr);
  EXPECT_EQ(FtpRelease(), FTP4W_ERR_RELEASE_WITHOUT_INIT);
  EXPECT_EQ(FtpCWD("x"), FTP4W_ERR_NOT_INITIALISED);
  ASSERT_EQ(FtpInit(nullptr), 0);  // for TearDown
}

TEST(LibraryWithoutInit, EveryCallSays1002) {
  char buffer[16];
  const char *names[] = {"Unix", ""};
  EXPECT_EQ(FtpOpenConnection("127.0.0.1"), FTP4W_ERR_NOT_INITIALISED);
  EXPECT_EQ(FtpSendUserName("u"), FTP4W_ERR_NOT_INITIALISED);
  EXPECT_EQ(FtpSendPasswd("p"), FTP4W_ERR_NOT_INITIALISED);
  EXPECT_EQ(FtpCWD("a"), FTP4W_ERR_NOT_INITIALISED);
  // The missing initialisation decides the result, not the line break in the argument.
  EXPECT_EQ(FtpCWD("a\r\nDELE b"), FTP4W_ERR_NOT_INITIALISED);
  EXPECT_EQ(FtpCDUP(), FTP4W_ERR_NOT_INITIALISED);
  EXPECT_EQ(FtpPWD(buffer, sizeof buffer), FTP4W_ERR_NOT_INITIALISED);
  EXPECT_EQ(FtpSyst(names), FTP4W_ERR_NOT_INITIALISED);
  EXPECT_EQ(FtpQuote("NOOP", nullptr, 0), FTP4W_ERR_NOT_INITIALISED);
  EXPECT_EQ(FtpSendFile("a", "b", 'I', 0, nullptr, 0), FTP4W_ERR_NOT_INITIALISED);
  EXPECT_EQ(FtpDir("", "x", 1, nullptr, 0), FTP4W_ERR_NOT_INITIALISED);
  EXPECT_EQ(FtpSetDefaultTimeOut(5), FTP4W_ERR_NOT_INITIALISED);
  EXPECT_EQ(FtpAbort(), FTP4W_ERR_NOT_INITIALISED);
  EXPECT_EQ(FtpFlush(), FTP4W_ERR_NOT_INITIALISED);
  EXPECT_EQ(FtpCloseConnection(), FTP4W_ERR_NOT_INITIALISED);
  EXPECT_EQ(FtpLocalClose(), FTP4W_ERR_NOT_INITIALISED);
  EXPECT_EQ(FtpRelease(), FTP4W_ERR_RELEASE_WITHOUT_INIT);
  EXPECT_EQ(WEP(0), 1);
  // The result is a byte count, so it is 0 here and not an error code.
  EXPECT_EQ(FtpBytesToBeTransferred(), 0);
}

}  // namespace
}  // namespace ftp4wtest
