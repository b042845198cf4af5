// Servers that misbehave: silence, dropped data connections, broken or
// endless replies. Each must end in a result code, never a hang.
#include "client_fixture.h"

namespace ftp4wtest {
namespace {

using testsupport::FtpServerOptions;

TEST_F(LibraryTest, SilentServerTimesOut) {
  StartServer({{"--silent", "CWD", "--silent", "STOR"}});
  ConnectAndLogin();
  ASSERT_EQ(FtpSetDefaultTimeOut(1), 0);
  EXPECT_EQ(FtpCWD("x"), FTP4W_ERR_TIMEOUT);
  testsupport::WriteFile(local_.path() / "f", "data");
  EXPECT_EQ(FtpSendFile((local_.path() / "f").c_str(), "f", 'I', 0, nullptr, 0), FTP4W_ERR_TIMEOUT);
  EXPECT_GT(init_sink_.pumps(), 5);  // the pump ran while it waited
  // A shorter pump interval: about fifty calls in a second's wait.
  EXPECT_EQ(FtpSetNewDelay(5), FTP4W_ERR_BAD_PARAMETER);
  EXPECT_EQ(FtpSetNewDelay(101), FTP4W_ERR_BAD_PARAMETER);
  ASSERT_EQ(FtpSetNewDelay(20), 0);
  const int before = init_sink_.pumps();
  EXPECT_EQ(FtpCWD("y"), FTP4W_ERR_TIMEOUT);
  EXPECT_GT(init_sink_.pumps() - before, 25);
}

TEST_F(LibraryTest, SilentGreetingTimesOut) {
  StartServer({{"--silent", "BANNER"}});
  ASSERT_EQ(FtpSetDefaultTimeOut(1), 0);
  EXPECT_EQ(FtpOpenConnection(server_->host().c_str()), FTP4W_ERR_TIMEOUT);
}

TEST_F(LibraryTest, DroppedDataConnectionGives3001) {
  StartServer({{"--drop", "STOR:1:65536", "--drop", "RETR:1:65536"}});
  ConnectAndLogin();
  const std::string bytes(1024 * 1024, 'q');
  testsupport::WriteFile(local_.path() / "f", bytes);
  EXPECT_EQ(FtpSendFile((local_.path() / "f").c_str(), "f", 'I', 0, nullptr, 0), FTP4W_ERR_UNEXPECTED_REPLY);
  // The retry works (the drop was for one transfer only).
  EXPECT_EQ(FtpSendFile((local_.path() / "f").c_str(), "f", 'I', 0, nullptr, 0), 0);
  EXPECT_EQ(FtpRecvFile("f", (local_.path() / "g").c_str(), 'I', 0, nullptr, 0), FTP4W_ERR_UNEXPECTED_REPLY);
  EXPECT_EQ(FtpRecvFile("f", (local_.path() / "g").c_str(), 'I', 0, nullptr, 0), 0);
  EXPECT_EQ(testsupport::ReadFile(local_.path() / "g"), bytes);
}

TEST(BrokenReplies, EndInAnErrorWithoutHanging) {
  struct Case {
    std::vector<std::string> args;
    int expected;
  };
  const Case cases[] = {
      {{"--overlong", "NOOP:100000"}, FTP4W_ERR_UNEXPECTED_REPLY},
      {{"--endless", "NOOP"}, FTP4W_ERR_UNEXPECTED_REPLY},
      {{"--raw", "NOOP=hello there\\r\\n"}, FTP4W_ERR_UNEXPECTED_REPLY},
      {{"--raw", "NOOP=20 short\\r\\n"}, FTP4W_ERR_UNEXPECTED_REPLY},
      {{"--raw", "NOOP=200"}, FTP4W_ERR_TIMEOUT},  // never ends the line
      {{"--raw", "NOOP=200-first\\r\\nsecond\\r\\n"}, FTP4W_ERR_TIMEOUT},  // never ends the reply
      {{"--raw", "NOOP=200-first\\r\\n200-second\\r\\n200 done\\r\\n"}, 200},
      {{"--raw", "NOOP=200 bare line feed\\n"}, 200},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    testsupport::FtpServerOptions options;
    options.args = c.args;
    testsupport::TestFtpServer server(options);
    ASSERT_EQ(FtpInit(nullptr), 0);
    FtpSetSynchronousMode();
    FtpSetDefaultTimeOut(1);
    ASSERT_EQ(FtpLogin(server.host().c_str(), server.kUser, server.kPassword, nullptr, 0), 0);
    EXPECT_EQ(FtpQuote("NOOP", nullptr, 0), c.expected);
    FtpRelease();
  }
}

TEST(BrokenReplies, UnreadablePassiveRepliesEndTheTransfer) {
  struct Case {
    std::vector<std::string> args;
    int expected;
  };
  const Case cases[] = {
      {{"--raw", "EPSV=229 Entering Extended Passive Mode (|||port|)\\r\\n"}, FTP4W_ERR_UNEXPECTED_REPLY},
      {{"--raw", "EPSV=229 Entering Extended Passive Mode (|||99999|)\\r\\n"}, FTP4W_ERR_UNEXPECTED_REPLY},
      {{"--refuse", "EPSV=500 No.", "--raw", "PASV=227 Entering Passive Mode (1,2,3)\\r\\n"}, FTP4W_ERR_UNEXPECTED_REPLY},
      {{"--refuse", "EPSV=500 No.", "--raw", "PASV=200 Fine.\\r\\n"}, FTP4W_ERR_UNEXPECTED_REPLY},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    testsupport::FtpServerOptions options;
    options.args = c.args;
    testsupport::TestFtpServer server(options);
    testsupport::TempDir local;
    testsupport::WriteFile(local.path() / "f", "x");
    ASSERT_EQ(FtpInit(nullptr), 0);
    FtpSetSynchronousMode();
    FtpSetDefaultTimeOut(2);
    ASSERT_EQ(FtpLogin(server.host().c_str(), server.kUser, server.kPassword, nullptr, 0), 0);
    EXPECT_EQ(FtpSendFile((local.path() / "f").c_str(), "f", 'I', 0, nullptr, 0), c.expected);
    EXPECT_EQ(FtpQuote("NOOP", nullptr, 0), 200);  // still in step
    FtpRelease();
  }
}

TEST(BrokenReplies, GreetingThatIsNot220) {
  testsupport::FtpServerOptions options;
  options.args = {"--greeting", "421 Too busy.\\r\\n"};
  testsupport::TestFtpServer server(options);
  ASSERT_EQ(FtpInit(nullptr), 0);
  EXPECT_EQ(FtpOpenConnection(server.host().c_str()), FTP4W_ERR_NO_FTP_SERVER);
  EXPECT_EQ(FtpCWD("x"), FTP4W_ERR_NOT_CONNECTED);
  FtpRelease();
}

TEST(BrokenReplies, PassiveReplyCannotRedirectTheDataConnection) {
  // The reply names another host; the data connection still goes to the
  // server's own address (and the port it names).
  testsupport::FtpServerOptions options;
  options.args = {"--refuse", "EPSV=500 No.", "--pasv-host", "10.255.255.1"};
  testsupport::TestFtpServer server(options);
  testsupport::TempDir local;
  testsupport::WriteFile(local.path() / "f", "payload");
  ASSERT_EQ(FtpInit(nullptr), 0);
  FtpSetSynchronousMode();
  FtpSetDefaultTimeOut(3);
  ASSERT_EQ(FtpLogin(server.host().c_str(), server.kUser, server.kPassword, nullptr, 0), 0);
  EXPECT_EQ(FtpSendFile((local.path() / "f").c_str(), "f", 'I', 0, nullptr, 0), 0);
  EXPECT_EQ(testsupport::ReadFile(server.root() / "f"), "payload");
  FtpRelease();
}

}  // namespace
}  // namespace ftp4wtest
