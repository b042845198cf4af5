// The commands the library sends for each operation, read from its trace.
#include <regex>

#include "client_fixture.h"

namespace ftp4wtest {
namespace {

// Local() names a file on the client's side; files under server_->Root() are the server's.
class DialogueTest : public LibraryTest {
 protected:
  std::string Local(const char *name) const { return (local_.Path() / name).string(); }
};

using Commands = std::vector<std::string>;

// The steps build on one another: "a" becomes "b", which is deleted later, and "d" is made,
// entered, left and removed.
TEST_F(DialogueTest, LoginAndCommands) {
  StartServer();
  // The trace masks the password, so the expected line holds asterisks.
  EXPECT_EQ(CommandsOf([&] { ConnectAndLogin(); }), (Commands{"USER tester", "PASS ****", "FEAT", "OPTS UTF8 ON"}));
  // Written straight to the server's disk, so that no upload shows up in a trace.
  testsupport::WriteFile(server_->Root() / "a", "1");
  EXPECT_EQ(CommandsOf([] { FtpRenameFile("a", "b"); }), (Commands{"RNFR a", "RNTO b"}));
  EXPECT_EQ(CommandsOf([] { FtpMKD("d", nullptr, 0); }), (Commands{"MKD d"}));
  EXPECT_EQ(CommandsOf([] { FtpCWD("d"); }), (Commands{"CWD d"}));
  EXPECT_EQ(CommandsOf([] { FtpCDUP(); }), (Commands{"CDUP"}));
  // The name is relative, so this works only after the CDUP above has left "d".
  EXPECT_EQ(CommandsOf([] { FtpRMD("d"); }), (Commands{"RMD d"}));
  EXPECT_EQ(CommandsOf([] { FtpDeleteFile("b"); }), (Commands{"DELE b"}));
  // No file "x" exists; the result is ignored, as only the commands sent matter here.
  EXPECT_EQ(CommandsOf([] {
              int64_t size;
              FtpGetFileSize("x", &size);
            }),
            (Commands{"TYPE I", "SIZE x"}));
  EXPECT_EQ(CommandsOf([] { FtpCloseConnection(); }), (Commands{"QUIT"}));
}

TEST_F(DialogueTest, TransfersSetTheTypeOnceAndAskForAPassivePort) {
  ConnectAndLogin();
  testsupport::WriteFile(Local("up"), "data");
  EXPECT_EQ(CommandsOf([&] { FtpSendFile(Local("up").c_str(), "up", 'I', 0, nullptr, 0); }),
            (Commands{"TYPE I", "EPSV", "STOR up"}));
  EXPECT_EQ(CommandsOf([&] { FtpRecvFile("up", Local("down").c_str(), 'I', 0, nullptr, 0); }),
            (Commands{"EPSV", "RETR up"}));
  EXPECT_EQ(CommandsOf([&] { FtpAppendToRemoteFile(Local("up").c_str(), "up", 'A', 0, nullptr, 0); }),
            (Commands{"TYPE A", "EPSV", "APPE up"}));
  // The third argument picks the command: 1 gives LIST, 0 gives NLST. Both run under the type A
  // set by the append.
  EXPECT_EQ(CommandsOf([&] { FtpDir("sub dir", Local("list").c_str(), 1, nullptr, 0); }),
            (Commands{"EPSV", "LIST sub dir"}));
  EXPECT_EQ(CommandsOf([&] { FtpDir("", Local("list").c_str(), 0, nullptr, 0); }), (Commands{"EPSV", "NLST"}));
}

TEST_F(DialogueTest, RefusedEpsvIsNotAskedAgain) {
  StartServer({{"--refuse", "EPSV=500 Not here."}});
  ConnectAndLogin();
  testsupport::WriteFile(Local("up"), "data");
  EXPECT_EQ(CommandsOf([&] { FtpSendFile(Local("up").c_str(), "up", 'I', 0, nullptr, 0); }),
            (Commands{"TYPE I", "EPSV", "PASV", "STOR up"}));
  // The session remembers both the type and the refusal, so TYPE and EPSV are missing this time.
  EXPECT_EQ(CommandsOf([&] { FtpSendFile(Local("up").c_str(), "up", 'I', 0, nullptr, 0); }),
            (Commands{"PASV", "STOR up"}));
}

TEST_F(DialogueTest, ActiveModeAnnouncesOurAddress) {
  // Refusing EPRT makes the library fall back to PORT, so one upload shows both forms.
  StartServer({{"--refuse", "EPRT=500 Not here."}});
  ConnectAndLogin();
  FtpSetPassiveMode(0);
  testsupport::WriteFile(Local("up"), "data");
  const auto commands = CommandsOf([&] { EXPECT_EQ(FtpSendFile(Local("up").c_str(), "up", 'I', 0, nullptr, 0), 0); });
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0], "TYPE I");
  // The port differs from run to run, hence the patterns. EPRT gives it as one number, PORT as two
  // bytes: 50000 would be 195,80 (195 * 256 + 80).
  EXPECT_TRUE(std::regex_match(commands[1], std::regex(R"(EPRT \|1\|127\.0\.0\.1\|[0-9]+\|)"))) << commands[1];
  EXPECT_TRUE(std::regex_match(commands[2], std::regex(R"(PORT 127,0,0,1,[0-9]+,[0-9]+)"))) << commands[2];
  EXPECT_EQ(commands[3], "STOR up");
  EXPECT_EQ(testsupport::ReadFile(server_->Root() / "up"), "data");
}

}  // namespace
}  // namespace ftp4wtest
