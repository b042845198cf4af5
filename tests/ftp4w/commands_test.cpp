// Directory and file commands against the real server, and the mapping of
// refusals to result codes.
#include <filesystem>
#include <vector>

#include "client_fixture.h"

namespace ftp4wtest {
namespace {

namespace fs = std::filesystem;
using testsupport::FtpServerOptions;

TEST_F(LibraryTest, ChangeAndPrintDirectory) {
  ConnectAndLogin();
  fs::create_directories(server_->root() / "site" / "deep");
  char dir[200] = {};
  EXPECT_EQ(FtpCWD("site/deep"), 0);
  EXPECT_EQ(FtpPWD(dir, sizeof dir), 0);
  EXPECT_STREQ(dir, "/site/deep");
  EXPECT_EQ(FtpCDUP(), 0);
  EXPECT_EQ(FtpPWD(dir, sizeof dir), 0);
  EXPECT_STREQ(dir, "/site");
  EXPECT_EQ(FtpCWD("missing"), FTP4W_ERR_FILE_ACTION);
  // Cut to the buffer, terminator included.
  char small[4] = {};
  EXPECT_EQ(FtpPWD(small, sizeof small), 0);
  EXPECT_STREQ(small, "/si");
  EXPECT_EQ(FtpPWD(nullptr, 0), 0);
}

TEST_F(LibraryTest, MakeAndRemoveDirectory) {
  ConnectAndLogin();
  char name[80] = {};
  EXPECT_EQ(FtpMKD("newdir", name, sizeof name), 0);
  EXPECT_STREQ(name, "/newdir");
  EXPECT_TRUE(fs::is_directory(server_->root() / "newdir"));
  EXPECT_EQ(FtpMKD("newdir", name, sizeof name), FTP4W_ERR_FILE_ACTION);
  EXPECT_EQ(FtpRMD("newdir"), 0);
  EXPECT_FALSE(fs::exists(server_->root() / "newdir"));
  EXPECT_EQ(FtpRMD("newdir"), FTP4W_ERR_FILE_ACTION);
}

TEST_F(LibraryTest, DeleteAndRename) {
  ConnectAndLogin();
  testsupport::WriteFile(server_->root() / "old.html", "x");
  EXPECT_EQ(FtpRenameFile("old.html", "new.html"), 0);
  EXPECT_TRUE(fs::exists(server_->root() / "new.html"));
  EXPECT_EQ(FtpRenameFile("old.html", "other.html"), FTP4W_ERR_FILE_ACTION);
  EXPECT_EQ(FtpDeleteFile("new.html"), 0);
  EXPECT_FALSE(fs::exists(server_->root() / "new.html"));
  EXPECT_EQ(FtpDeleteFile("new.html"), FTP4W_ERR_FILE_ACTION);
}

TEST_F(LibraryTest, QuoteHelpSystSizeType) {
  ConnectAndLogin();
  char reply[512] = {};
  EXPECT_EQ(FtpQuote("NOOP", reply, sizeof reply), 200);
  EXPECT_EQ(std::string(reply).substr(0, 4), "200 ");
  EXPECT_EQ(FtpQuote("NOSUCHCOMMAND", nullptr, 0), 500);
  EXPECT_EQ(FtpHelp("", reply, sizeof reply), 0);
  EXPECT_EQ(std::string(reply).substr(0, 4), "214-");
  EXPECT_EQ(FtpHelp("RETR", nullptr, 0), 0);

  const char *unix_first[] = {"Unix", "VMS", "Dos", ""};
  const char *unix_last[] = {"VMS", "Dos", "unix", nullptr};
  const char *no_unix[] = {"VMS", "Dos", ""};
  EXPECT_EQ(FtpSyst(unix_first), 0);
  EXPECT_EQ(FtpSyst(unix_last), 2);
  EXPECT_EQ(FtpSyst(no_unix), FTP4W_ERR_SYSTEM_NOT_LISTED);
  // A list of 1000 names without its empty end: the first 1000 are looked
  // at, never the slot after them (the memory ends there).
  std::vector<const char *> crowded(1000, "VMS");
  EXPECT_EQ(FtpSyst(crowded.data()), FTP4W_ERR_SYSTEM_NOT_LISTED);
  crowded.back() = "UNIX";
  EXPECT_EQ(FtpSyst(crowded.data()), 999);

  testsupport::WriteFile(server_->root() / "sized.bin", std::string(12345, 'z'));
  int64_t size = -1;
  EXPECT_EQ(FtpGetFileSize("sized.bin", &size), 0);
  EXPECT_EQ(size, 12345);
  EXPECT_EQ(FtpGetFileSize("absent.bin", &size), FTP4W_ERR_FILE_ACTION);

  EXPECT_EQ(FtpSetType('A'), 0);
  EXPECT_EQ(FtpSetType('I'), 0);
  EXPECT_EQ(FtpSetType('E'), FTP4W_ERR_BAD_PARAMETER);
}

// Every argument that holds CR or LF is refused before anything is sent.
TEST_F(LibraryTest, LineBreaksInArgumentsAreRefused) {
  ConnectAndLogin();
  testsupport::WriteFile(server_->root() / "victim", "keep me");
  testsupport::WriteFile(local_.path() / "up.txt", "x");
  const std::string local = (local_.path() / "up.txt").string();
  char buffer[64];
  struct Case {
    const char *name;
    int result;
  };
  const Case cases[] = {
      {"CWD", FtpCWD("a\r\nDELE victim")},
      {"MKD", FtpMKD("a\nDELE victim", buffer, sizeof buffer)},
      {"RMD", FtpRMD("a\rDELE victim")},
      {"DELE", FtpDeleteFile("x\r\nDELE victim")},
      {"RNFR", FtpRenameFile("victim", "y\nDELE victim")},
      {"QUOTE", FtpQuote("NOOP\r\nDELE victim", nullptr, 0)},
      {"HELP", FtpHelp("x\nDELE victim", nullptr, 0)},
      {"USER", FtpSendUserName("tester\r\nDELE victim")},
      {"PASS", FtpSendPasswd("x\r\nDELE victim")},
      {"STOR", FtpSendFile(local.c_str(), "f\r\nDELE victim", 'I', 0, nullptr, 0)},
      {"RETR", FtpRecvFile("victim\nDELE victim", local.c_str(), 'I', 0, nullptr, 0)},
      {"LIST", FtpDir("x\nDELE victim", (local_.path() / "l").c_str(), 1, nullptr, 0)},
      {"SIZE", [] {
         int64_t size;
         return FtpGetFileSize("x\nDELE victim", &size);
       }()},
      {"OPEN", FtpOpenConnection("host\r\n")},
  };
  for (const auto &c : cases) EXPECT_EQ(c.result, FTP4W_ERR_BAD_PARAMETER) << c.name;
  EXPECT_EQ(testsupport::ReadFile(server_->root() / "victim"), "keep me");
  EXPECT_EQ(FtpQuote("NOOP", nullptr, 0), 200);  // still in step
}

// The reply-to-code table, case by case, against a server told to refuse.
TEST(ReplyMapping, RefusalsGiveTheirCodes) {
  struct Case {
    const char *refuse;  // --refuse switch
    int expected;
    int (*call)(const std::filesystem::path &local);
  };
  const Case cases[] = {
      {"DELE=550 No such file.", FTP4W_ERR_FILE_ACTION, [](const fs::path &) { return FtpDeleteFile("f"); }},
      {"DELE=450 File busy.", FTP4W_ERR_DELETE_TEMPORARY, [](const fs::path &) { return FtpDeleteFile("f"); }},
      {"MKD=550 Denied.", FTP4W_ERR_FILE_ACTION, [](const fs::path &) { return FtpMKD("d", nullptr, 0); }},
      {"MKD=452 No room.", FTP4W_ERR_FILE_ACTION, [](const fs::path &) { return FtpMKD("d", nullptr, 0); }},
      {"RMD=550 Denied.", FTP4W_ERR_FILE_ACTION, [](const fs::path &) { return FtpRMD("d"); }},
      {"CWD=550 No.", FTP4W_ERR_FILE_ACTION, [](const fs::path &) { return FtpCWD("d"); }},
      {"CDUP=550 No.", FTP4W_ERR_FILE_ACTION, [](const fs::path &) { return FtpCDUP(); }},
      {"RNFR=550 No.", FTP4W_ERR_FILE_ACTION, [](const fs::path &) { return FtpRenameFile("a", "b"); }},
      {"SIZE=550 No.", FTP4W_ERR_FILE_ACTION, [](const fs::path &) {
         int64_t s;
         return FtpGetFileSize("a", &s);
       }},
      {"TYPE=504 No.", FTP4W_ERR_TYPE_REFUSED, [](const fs::path &) { return FtpSetType('A'); }},
      {"PWD=502 Not implemented.", FTP4W_ERR_CANNOT_ACT, [](const fs::path &) { return FtpPWD(nullptr, 0); }},
      {"PWD=257 no quotes here", FTP4W_ERR_PWD_UNQUOTED, [](const fs::path &) { return FtpPWD(nullptr, 0); }},
      {"SYST=502 Not implemented.", FTP4W_ERR_CANNOT_ACT, [](const fs::path &) {
         const char *n[] = {"Unix", ""};
         return FtpSyst(n);
       }},
      {"STOR=553 Not allowed.", FTP4W_ERR_REMOTE_FILE, [](const fs::path &l) {
         return FtpSendFile((l / "up").c_str(), "up", 'I', 0, nullptr, 0);
       }},
      {"STOR=552 Exceeded.", FTP4W_ERR_TRANSFER_REFUSED, [](const fs::path &l) {
         return FtpSendFile((l / "up").c_str(), "up", 'I', 0, nullptr, 0);
       }},
      {"RETR=550 No such file.", FTP4W_ERR_REMOTE_FILE, [](const fs::path &l) {
         return FtpRecvFile("up", (l / "down").c_str(), 'I', 0, nullptr, 0);
       }},
      {"RETR=425 Cannot open.", FTP4W_ERR_TRANSFER_REFUSED, [](const fs::path &l) {
         return FtpRecvFile("up", (l / "down").c_str(), 'I', 0, nullptr, 0);
       }},
      {"LIST=450 Busy.", FTP4W_ERR_REMOTE_FILE, [](const fs::path &l) { return FtpDir("", (l / "ls").c_str(), 1, nullptr, 0); }},
      {"MLSD=500 Unknown command.", FTP4W_ERR_TRANSFER_REFUSED,
       [](const fs::path &l) { return FtpListToFile("MLSD", "", (l / "ls").c_str(), 0); }},
      {"EPSV=500 No.", 0, [](const fs::path &l) {  // falls back to PASV
         return FtpSendFile((l / "up").c_str(), "up", 'I', 0, nullptr, 0);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.refuse);
    testsupport::FtpServerOptions options;
    options.args = {"--refuse", c.refuse};
    testsupport::TestFtpServer server(options);
    testsupport::TempDir local;
    testsupport::WriteFile(local.path() / "up", "data");
    ASSERT_EQ(FtpInit(nullptr), 0);
    FtpSetSynchronousMode();
    ASSERT_EQ(FtpLogin(server.host().c_str(), server.kUser, server.kPassword, nullptr, 0), 0);
    EXPECT_EQ(c.call(local.path()), c.expected);
    FtpRelease();
  }
}

TEST(ReplyMapping, PassiveRefusedBothWays) {
  testsupport::FtpServerOptions options;
  options.args = {"--refuse", "EPSV=500 No.", "--refuse", "PASV=500 No."};
  testsupport::TestFtpServer server(options);
  testsupport::TempDir local;
  testsupport::WriteFile(local.path() / "up", "data");
  ASSERT_EQ(FtpInit(nullptr), 0);
  FtpSetSynchronousMode();
  ASSERT_EQ(FtpLogin(server.host().c_str(), server.kUser, server.kPassword, nullptr, 0), 0);
  EXPECT_EQ(FtpSendFile((local.path() / "up").c_str(), "up", 'I', 0, nullptr, 0), FTP4W_ERR_NO_PASSIVE);
  FtpRelease();
}

TEST(ReplyMapping, LoginRefusals) {
  struct Case {
    const char *refuse;
    int user_result;
  };
  const Case cases[] = {
      {"USER=530 Not allowed.", FTP4W_ERR_LOGIN_REFUSED},
      {"USER=230 Welcome, no password.", 0},
      {"USER=332 Need account.", 2},
      {"USER=421 Too many users.", FTP4W_ERR_LOGIN_REFUSED},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.refuse);
    testsupport::FtpServerOptions options;
    options.args = {"--refuse", c.refuse};
    testsupport::TestFtpServer server(options);
    ASSERT_EQ(FtpInit(nullptr), 0);
    ASSERT_EQ(FtpOpenConnection(server.host().c_str()), 0);
    EXPECT_EQ(FtpSendUserName(server.kUser), c.user_result);
    FtpRelease();
  }
}

}  // namespace
}  // namespace ftp4wtest

namespace ftp4wtest {
namespace {

// RFC 959 Appendix II: a quote inside the name is doubled.
TEST(QuotedNames, PwdAndMkdReplies) {
  struct Case {
    const char *raw;  // --raw switch
    bool pwd;
    int expected;
    const char *name;
  };
  const Case cases[] = {
      {"PWD=257 \"/a \"\"q\"\" b\" is the current directory.\\r\\n", true, 0, "/a \"q\" b"},
      {"PWD=257 \"\" is odd but quoted.\\r\\n", true, 0, ""},
      {"PWD=257 \"/unterminated\\r\\n", true, FTP4W_ERR_PWD_UNQUOTED, "257 \"/unterminated"},
      {"MKD=257 \"/made\" created.\\r\\n", false, 0, "/made"},
      {"MKD=257 Created, name not given.\\r\\n", false, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.raw);
    testsupport::FtpServerOptions options;
    options.args = {"--raw", c.raw};
    testsupport::TestFtpServer server(options);
    ASSERT_EQ(FtpInit(nullptr), 0);
    FtpSetSynchronousMode();
    ASSERT_EQ(FtpLogin(server.host().c_str(), server.kUser, server.kPassword, nullptr, 0), 0);
    char buffer[80] = "untouched";
    EXPECT_EQ(c.pwd ? FtpPWD(buffer, sizeof buffer) : FtpMKD("made", buffer, sizeof buffer), c.expected);
    EXPECT_STREQ(buffer, c.name);
    FtpRelease();
  }
}

}  // namespace
}  // namespace ftp4wtest
