// Servers that misbehave: silence, dropped data connections, broken or
// endless replies. Each must end in a result code, never a hang.
#include "client_fixture.h"

namespace ftp4wtest {
namespace {

using testsupport::FtpServerOptions;
using Commands = std::vector<std::string>;

TEST_F(LibraryTest, SilentServerTimesOut) {
  StartServer({{"--silent", "CWD", "--silent", "STOR"}});
  ConnectAndLogin();
  ASSERT_EQ(FtpSetDefaultTimeOut(1), 0);
  int result = -2;
  EXPECT_EQ(CommandsOf([&] { result = FtpCWD("x"); }), (Commands{"CWD x"}));
  EXPECT_EQ(result, FTP4W_ERR_TIMEOUT);
  testsupport::WriteFile(local_.Path() / "f", "data");
  EXPECT_EQ(CommandsOf([&] { result = FtpSendFile((local_.Path() / "f").c_str(), "f", 'I', 0, nullptr, 0); }),
            (Commands{"TYPE I", "EPSV", "STOR f"}));
  EXPECT_EQ(result, FTP4W_ERR_TIMEOUT);
  EXPECT_GT(init_sink_.Pumps(), 5);  // the pump ran while it waited
  // A shorter pump interval: about fifty calls in a second's wait.
  EXPECT_EQ(FtpSetNewDelay(5), FTP4W_ERR_BAD_PARAMETER);
  EXPECT_EQ(FtpSetNewDelay(101), FTP4W_ERR_BAD_PARAMETER);
  ASSERT_EQ(FtpSetNewDelay(20), 0);
  const int before = init_sink_.Pumps();
  EXPECT_EQ(FtpCWD("y"), FTP4W_ERR_TIMEOUT);
  EXPECT_GT(init_sink_.Pumps() - before, 25);
}

TEST_F(LibraryTest, SilentGreetingTimesOut) {
  StartServer({{"--silent", "BANNER"}});
  ASSERT_EQ(FtpSetDefaultTimeOut(1), 0);
  EXPECT_EQ(FtpOpenConnection(server_->Host().c_str()), FTP4W_ERR_TIMEOUT);
}

TEST_F(LibraryTest, DroppedDataConnectionGives3001) {
  StartServer({{"--drop", "STOR:1:65536", "--drop", "RETR:1:65536"}});
  ConnectAndLogin();
  const std::string bytes(1024 * 1024, 'q');
  testsupport::WriteFile(local_.Path() / "f", bytes);
  int result = -2;
  EXPECT_EQ(CommandsOf([&] { result = FtpSendFile((local_.Path() / "f").c_str(), "f", 'I', 0, nullptr, 0); }),
            (Commands{"TYPE I", "EPSV", "STOR f"}));
  EXPECT_EQ(result, FTP4W_ERR_UNEXPECTED_REPLY);
  // The retry works (the drop was for one transfer only).
  EXPECT_EQ(FtpSendFile((local_.Path() / "f").c_str(), "f", 'I', 0, nullptr, 0), 0);
  EXPECT_EQ(CommandsOf([&] { result = FtpRecvFile("f", (local_.Path() / "g").c_str(), 'I', 0, nullptr, 0); }),
            (Commands{"EPSV", "RETR f"}));
  EXPECT_EQ(result, FTP4W_ERR_UNEXPECTED_REPLY);
  EXPECT_EQ(FtpRecvFile("f", (local_.Path() / "g").c_str(), 'I', 0, nullptr, 0), 0);
  EXPECT_EQ(testsupport::ReadFile(local_.Path() / "g"), bytes);
}

TEST(BrokenReplies, EndInAnErrorWithoutHanging) {
  struct Case {
    std::vector<std::string> args;
    int expected;
  };
  const Case cases[] = {
      {.args = {"--overlong", "NOOP:100000"}, .expected = FTP4W_ERR_UNEXPECTED_REPLY},
      {.args = {"--endless", "NOOP"}, .expected = FTP4W_ERR_UNEXPECTED_REPLY},
      {.args = {"--raw", "NOOP=hello there\\r\\n"}, .expected = FTP4W_ERR_UNEXPECTED_REPLY},
      {.args = {"--raw", "NOOP=20 short\\r\\n"}, .expected = FTP4W_ERR_UNEXPECTED_REPLY},
      {.args = {"--raw", "NOOP=200"}, .expected = FTP4W_ERR_TIMEOUT},                          // never ends the line
      {.args = {"--raw", "NOOP=200-first\\r\\nsecond\\r\\n"}, .expected = FTP4W_ERR_TIMEOUT},  // never ends the reply
      {.args = {"--raw", "NOOP=200-first\\r\\n200-second\\r\\n200 done\\r\\n"}, .expected = 200},
      {.args = {"--raw", "NOOP=200 bare line feed\\n"}, .expected = 200},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    RowSession row(c.args, 1);
    ASSERT_TRUE(row.LogIn());
    int result = -2;
    // The one command, sent once: a reply that cannot be read is not
    // answered by sending again.
    EXPECT_EQ(row.CommandsOf([&] { result = FtpQuote("NOOP", nullptr, 0); }), (Commands{"NOOP"}));
    EXPECT_EQ(result, c.expected);
  }
}

// A passive reply that cannot be read ends the upload before STOR; the
// control connection stays in step.
TEST(BrokenReplies, UnreadablePassiveRepliesEndTheTransfer) {
  struct Case {
    std::vector<std::string> args;
    int expected;
    Commands sent;
  };
  const Case cases[] = {
      {.args = {"--raw", "EPSV=229 Entering Extended Passive Mode (|||port|)\\r\\n"},
       .expected = FTP4W_ERR_UNEXPECTED_REPLY,
       .sent = {"TYPE I", "EPSV"}},
      {.args = {"--raw", "EPSV=229 Entering Extended Passive Mode (|||99999|)\\r\\n"},
       .expected = FTP4W_ERR_UNEXPECTED_REPLY,
       .sent = {"TYPE I", "EPSV"}},
      {.args = {"--refuse", "EPSV=500 No.", "--raw", "PASV=227 Entering Passive Mode (1,2,3)\\r\\n"},
       .expected = FTP4W_ERR_UNEXPECTED_REPLY,
       .sent = {"TYPE I", "EPSV", "PASV"}},
      {.args = {"--refuse", "EPSV=500 No.", "--raw", "PASV=200 Fine.\\r\\n"},
       .expected = FTP4W_ERR_UNEXPECTED_REPLY,
       .sent = {"TYPE I", "EPSV", "PASV"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    RowSession row(c.args, 2);
    testsupport::WriteFile(row.local.Path() / "f", "x");
    ASSERT_TRUE(row.LogIn());
    int result = -2;
    EXPECT_EQ(row.CommandsOf([&] { result = FtpSendFile((row.local.Path() / "f").c_str(), "f", 'I', 0, nullptr, 0); }),
              c.sent);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(FtpQuote("NOOP", nullptr, 0), 200);  // still in step
  }
}

TEST(BrokenReplies, GreetingThatIsNot220) {
  RowSession row({"--greeting", "421 Too busy.\\r\\n"});
  EXPECT_EQ(row.CommandsOf([&] { EXPECT_EQ(FtpOpenConnection(row.server.Host().c_str()), FTP4W_ERR_NO_FTP_SERVER); }),
            Commands{});  // no USER to a server that did not greet
  EXPECT_EQ(FtpCWD("x"), FTP4W_ERR_NOT_CONNECTED);
}

TEST(BrokenReplies, PassiveReplyCannotRedirectTheDataConnection) {
  // The reply names another host; the data connection still goes to the
  // server's own address (and the port it names).
  RowSession row({"--refuse", "EPSV=500 No.", "--pasv-host", "10.255.255.1"}, 3);
  testsupport::WriteFile(row.local.Path() / "f", "payload");
  ASSERT_TRUE(row.LogIn());
  EXPECT_EQ(FtpSendFile((row.local.Path() / "f").c_str(), "f", 'I', 0, nullptr, 0), 0);
  EXPECT_EQ(testsupport::ReadFile(row.server.Root() / "f"), "payload");
}

}  // namespace
}  // namespace ftp4wtest
