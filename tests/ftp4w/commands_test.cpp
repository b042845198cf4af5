// Directory and file commands against the real server, and the mapping of
// refusals to result codes.
#include <filesystem>
#include <functional>
#include <vector>

#include "client_fixture.h"

namespace ftp4wtest {
namespace {

namespace fs = std::filesystem;
using testsupport::FtpServerOptions;

// The directories are made directly on the server's disk, so the replies are checked against a
// state the library did not produce.
TEST_F(LibraryTest, ChangeAndPrintDirectory) {
  ConnectAndLogin();
  fs::create_directories(server_->Root() / "site" / "deep");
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
  // Four bytes hold three characters and the terminator, so /site comes back as /si, and the
  // result is still 0.
  EXPECT_EQ(FtpPWD(small, sizeof small), 0);
  EXPECT_STREQ(small, "/si");
  // A null buffer of size 0 is accepted when the caller only wants the result code.
  EXPECT_EQ(FtpPWD(nullptr, 0), 0);
}

// MKD is given a relative name, but the buffer receives the full path. Repeating each command
// shows the refusals: creating a directory that exists and removing one that is gone both give
// FTP4W_ERR_FILE_ACTION.
TEST_F(LibraryTest, MakeAndRemoveDirectory) {
  ConnectAndLogin();
  char name[80] = {};
  EXPECT_EQ(FtpMKD("newdir", name, sizeof name), 0);
  EXPECT_STREQ(name, "/newdir");
  EXPECT_TRUE(fs::is_directory(server_->Root() / "newdir"));
  EXPECT_EQ(FtpMKD("newdir", name, sizeof name), FTP4W_ERR_FILE_ACTION);
  EXPECT_EQ(FtpRMD("newdir"), 0);
  EXPECT_FALSE(fs::exists(server_->Root() / "newdir"));
  EXPECT_EQ(FtpRMD("newdir"), FTP4W_ERR_FILE_ACTION);
}

// The order of the steps matters, because each refused call uses a name that an earlier step took
// away: old.html is gone after the rename, new.html after the deletion.
TEST_F(LibraryTest, DeleteAndRename) {
  ConnectAndLogin();
  testsupport::WriteFile(server_->Root() / "old.html", "x");
  EXPECT_EQ(FtpRenameFile("old.html", "new.html"), 0);
  EXPECT_TRUE(fs::exists(server_->Root() / "new.html"));
  EXPECT_EQ(FtpRenameFile("old.html", "other.html"), FTP4W_ERR_FILE_ACTION);
  EXPECT_EQ(FtpDeleteFile("new.html"), 0);
  EXPECT_FALSE(fs::exists(server_->Root() / "new.html"));
  EXPECT_EQ(FtpDeleteFile("new.html"), FTP4W_ERR_FILE_ACTION);
}

TEST_F(LibraryTest, QuoteHelpSystSizeType) {
  ConnectAndLogin();
  char reply[512] = {};
  // FtpQuote returns the server's reply code itself, here 200 and below 500, while FtpHelp turns
  // its reply into 0 and passes on the text.
  EXPECT_EQ(FtpQuote("NOOP", reply, sizeof reply), 200);
  EXPECT_EQ(std::string(reply).substr(0, 4), "200 ");
  EXPECT_EQ(FtpQuote("NOSUCHCOMMAND", nullptr, 0), 500);
  EXPECT_EQ(FtpHelp("", reply, sizeof reply), 0);
  EXPECT_EQ(std::string(reply).substr(0, 4), "214-");
  EXPECT_EQ(FtpHelp("RETR", nullptr, 0), 0);

  // FtpSyst returns the index of the entry that names the server's system, compared without regard
  // to case: unix in third place gives 2. An empty string or a null pointer ends the list.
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
  // The last of the 1000 slots, index 999, must still be examined, which fixes the limit from the
  // other side.
  crowded.back() = "UNIX";
  EXPECT_EQ(FtpSyst(crowded.data()), 999);

  testsupport::WriteFile(server_->Root() / "sized.bin", std::string(12345, 'z'));
  // Starting at -1 shows that the call itself wrote the 12345.
  int64_t size = -1;
  EXPECT_EQ(FtpGetFileSize("sized.bin", &size), 0);
  EXPECT_EQ(size, 12345);
  EXPECT_EQ(FtpGetFileSize("absent.bin", &size), FTP4W_ERR_FILE_ACTION);

  EXPECT_EQ(FtpSetType('A'), 0);
  EXPECT_EQ(FtpSetType('I'), 0);
  // An unknown type letter is a bad parameter; a TYPE that the server refuses has its own code,
  // FTP4W_ERR_TYPE_REFUSED, in the table below.
  EXPECT_EQ(FtpSetType('E'), FTP4W_ERR_BAD_PARAMETER);
}

// Every argument that holds CR or LF is refused before anything is sent.
TEST_F(LibraryTest, LineBreaksInArgumentsAreRefused) {
  ConnectAndLogin();
  // The arguments try to smuggle in a DELE of this file. If a line break got through, the server
  // would see a second command and the file would be lost.
  testsupport::WriteFile(server_->Root() / "victim", "keep me");
  testsupport::WriteFile(local_.Path() / "up.txt", "x");
  const std::string local = (local_.Path() / "up.txt").string();
  char buffer[64];
  struct Case {
    const char *name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {.name = "CWD", .call = [] { return FtpCWD("a\r\nDELE victim"); }},
      {.name = "MKD", .call = [&] { return FtpMKD("a\nDELE victim", buffer, sizeof buffer); }},
      {.name = "RMD", .call = [] { return FtpRMD("a\rDELE victim"); }},
      {.name = "DELE", .call = [] { return FtpDeleteFile("x\r\nDELE victim"); }},
      {.name = "RNFR", .call = [] { return FtpRenameFile("victim", "y\nDELE victim"); }},
      {.name = "QUOTE", .call = [] { return FtpQuote("NOOP\r\nDELE victim", nullptr, 0); }},
      {.name = "HELP", .call = [] { return FtpHelp("x\nDELE victim", nullptr, 0); }},
      {.name = "USER", .call = [] { return FtpSendUserName("tester\r\nDELE victim"); }},
      {.name = "PASS", .call = [] { return FtpSendPasswd("x\r\nDELE victim"); }},
      {.name = "STOR", .call = [&] { return FtpSendFile(local.c_str(), "f\r\nDELE victim", 'I', 0, nullptr, 0); }},
      {.name = "RETR", .call = [&] { return FtpRecvFile("victim\nDELE victim", local.c_str(), 'I', 0, nullptr, 0); }},
      {.name = "LIST", .call = [&] { return FtpDir("x\nDELE victim", (local_.Path() / "l").c_str(), 1, nullptr, 0); }},
      {.name = "SIZE",
       .call =
           [] {
             int64_t size;
             return FtpGetFileSize("x\nDELE victim", &size);
           }},
      {.name = "OPEN", .call = [] { return FtpOpenConnection("host\r\n"); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int result = -2;
    EXPECT_EQ(CommandsOf([&] { result = c.call(); }), std::vector<std::string>{});  // not even a TYPE or EPSV
    EXPECT_EQ(result, FTP4W_ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(testsupport::ReadFile(server_->Root() / "victim"), "keep me");
  // NOOP must get its own 200; a leftover reply to an earlier command would show up here instead.
  EXPECT_EQ(FtpQuote("NOOP", nullptr, 0), 200);  // still in step
}

using Commands = std::vector<std::string>;

// The reply-to-code table, case by case, against a server told to refuse;
// each row also states every command the call sent, so a refusal is seen to
// stop the call where it should (nothing after a refused TYPE or STOR).
TEST(ReplyMapping, RefusalsGiveTheirCodes) {
  using Call = int (*)(const fs::path &local);
  // These lambdas capture nothing, so they convert to the plain function pointer; the directory
  // comes as an argument because each row has its own. The temporary path lives until the end of
  // the full expression, so c_str() stays valid during the call.
  const Call upload = [](const fs::path &l) { return FtpSendFile((l / "up").c_str(), "up", 'I', 0, nullptr, 0); };
  // Nothing puts a file named up on the server, so this call suits only rows whose RETR is
  // refused.
  const Call download = [](const fs::path &l) { return FtpRecvFile("up", (l / "down").c_str(), 'I', 0, nullptr, 0); };
  struct Case {
    const char *refuse;  // --refuse switch
    Call call;
    int expected;
    Commands sent;  // everything the call sent, in order
  };
  // The code depends on both command and reply: DELE gives one code for 550 and another for 450,
  // while MKD gives the same for 550 and 452. STOR 553 and RETR 550 point at the remote file, STOR
  // 552 and RETR 425 at the transfer. A refused TYPE stops an upload before EPSV, but a refused
  // EPSV is no failure: PASV takes over and the result is 0.
  const Case cases[] = {
      {.refuse = "DELE=550 No such file.",
       .call = [](const fs::path &) { return FtpDeleteFile("f"); },
       .expected = FTP4W_ERR_FILE_ACTION,
       .sent = {"DELE f"}},
      {.refuse = "DELE=450 File busy.",
       .call = [](const fs::path &) { return FtpDeleteFile("f"); },
       .expected = FTP4W_ERR_DELETE_TEMPORARY,
       .sent = {"DELE f"}},
      {.refuse = "MKD=550 Denied.",
       .call = [](const fs::path &) { return FtpMKD("d", nullptr, 0); },
       .expected = FTP4W_ERR_FILE_ACTION,
       .sent = {"MKD d"}},
      {.refuse = "MKD=452 No room.",
       .call = [](const fs::path &) { return FtpMKD("d", nullptr, 0); },
       .expected = FTP4W_ERR_FILE_ACTION,
       .sent = {"MKD d"}},
      {.refuse = "RMD=550 Denied.",
       .call = [](const fs::path &) { return FtpRMD("d"); },
       .expected = FTP4W_ERR_FILE_ACTION,
       .sent = {"RMD d"}},
      {.refuse = "CWD=550 No.",
       .call = [](const fs::path &) { return FtpCWD("d"); },
       .expected = FTP4W_ERR_FILE_ACTION,
       .sent = {"CWD d"}},
      {.refuse = "CDUP=550 No.",
       .call = [](const fs::path &) { return FtpCDUP(); },
       .expected = FTP4W_ERR_FILE_ACTION,
       .sent = {"CDUP"}},
      // RNTO goes with RNFR; the server, holding no source, refuses it too.
      {.refuse = "RNFR=550 No.",
       .call = [](const fs::path &) { return FtpRenameFile("a", "b"); },
       .expected = FTP4W_ERR_FILE_ACTION,
       .sent = {"RNFR a", "RNTO b"}},
      {.refuse = "SIZE=550 No.",
       .call =
           [](const fs::path &) {
             int64_t s;
             return FtpGetFileSize("a", &s);
           },
       .expected = FTP4W_ERR_FILE_ACTION,
       .sent = {"TYPE I", "SIZE a"}},
      {.refuse = "TYPE=504 No.",
       .call = [](const fs::path &) { return FtpSetType('A'); },
       .expected = FTP4W_ERR_TYPE_REFUSED,
       .sent = {"TYPE A"}},
      {.refuse = "TYPE=504 No.",  // no data connection, no STOR
       .call = upload,
       .expected = FTP4W_ERR_TYPE_REFUSED,
       .sent = {"TYPE I"}},
      {.refuse = "PWD=502 Not implemented.",
       .call = [](const fs::path &) { return FtpPWD(nullptr, 0); },
       .expected = FTP4W_ERR_CANNOT_ACT,
       .sent = {"PWD"}},
      {.refuse = "PWD=257 no quotes here",
       .call = [](const fs::path &) { return FtpPWD(nullptr, 0); },
       .expected = FTP4W_ERR_PWD_UNQUOTED,
       .sent = {"PWD"}},
      {.refuse = "SYST=502 Not implemented.",
       .call =
           [](const fs::path &) {
             const char *n[] = {"Unix", ""};
             return FtpSyst(n);
           },
       .expected = FTP4W_ERR_CANNOT_ACT,
       .sent = {"SYST"}},
      {.refuse = "STOR=553 Not allowed.",
       .call = upload,
       .expected = FTP4W_ERR_REMOTE_FILE,
       .sent = {"TYPE I", "EPSV", "STOR up"}},
      {.refuse = "STOR=552 Exceeded.",
       .call = upload,
       .expected = FTP4W_ERR_TRANSFER_REFUSED,
       .sent = {"TYPE I", "EPSV", "STOR up"}},
      {.refuse = "RETR=550 No such file.",
       .call = download,
       .expected = FTP4W_ERR_REMOTE_FILE,
       .sent = {"TYPE I", "EPSV", "RETR up"}},
      {.refuse = "RETR=425 Cannot open.",
       .call = download,
       .expected = FTP4W_ERR_TRANSFER_REFUSED,
       .sent = {"TYPE I", "EPSV", "RETR up"}},
      {.refuse = "LIST=450 Busy.",
       .call = [](const fs::path &l) { return FtpDir("", (l / "ls").c_str(), 1, nullptr, 0); },
       .expected = FTP4W_ERR_REMOTE_FILE,
       .sent = {"EPSV", "LIST"}},
      {.refuse = "MLSD=500 Unknown command.",
       .call = [](const fs::path &l) { return FtpListToFile("MLSD", "", (l / "ls").c_str(), 0); },
       .expected = FTP4W_ERR_TRANSFER_REFUSED,
       .sent = {"EPSV", "MLSD"}},
      {.refuse = "EPSV=500 No.",  // falls back to PASV
       .call = upload,
       .expected = 0,
       .sent = {"TYPE I", "EPSV", "PASV", "STOR up"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.refuse);
    RowSession row({"--refuse", c.refuse});
    testsupport::WriteFile(row.local.Path() / "up", "data");
    // Logging in before the recording starts keeps USER, PASS and the setup commands out of the
    // compared list. A failed login ends the whole test, later rows included.
    ASSERT_TRUE(row.LogIn());
    int result = -2;
    // The lambda stores the result while CommandsOf returns the trace, so one call yields both.
    EXPECT_EQ(row.CommandsOf([&] { result = c.call(row.local.Path()); }), c.sent);
    EXPECT_EQ(result, c.expected);
  }
}

// With EPSV and PASV both refused there is no way to a data connection: the upload stops after the
// two attempts, sends no STOR and reports FTP4W_ERR_NO_PASSIVE.
TEST(ReplyMapping, PassiveRefusedBothWays) {
  RowSession row({"--refuse", "EPSV=500 No.", "--refuse", "PASV=500 No."});
  testsupport::WriteFile(row.local.Path() / "up", "data");
  ASSERT_TRUE(row.LogIn());
  int result = -2;
  EXPECT_EQ(row.CommandsOf([&] { result = FtpSendFile((row.local.Path() / "up").c_str(), "up", 'I', 0, nullptr, 0); }),
            (Commands{"TYPE I", "EPSV", "PASV"}));
  EXPECT_EQ(result, FTP4W_ERR_NO_PASSIVE);
}

// A refused or answered USER: FtpSendUserName sends no PASS of its own.
// A 4xx to EPSV is a passing failure: that transfer goes over PASV, and the
// next asks for EPSV again; a 5xx says that the server has no EPSV.
TEST(ReplyMapping, OnlyAPermanentRefusalOfEpsvIsRemembered) {
  struct Case {
    const char *reply;
    Commands second_upload;
  };
  for (const Case &c : {Case{"425 No port free just now.", {"EPSV", "STOR up2"}},
                        Case{"500 Unknown command.", {"PASV", "STOR up2"}}}) {
    // The switch refuses just the first EPSV; if every one were refused, the second upload of the
    // 425 row would need PASV as well.
    RowSession row({"--refuse-at", std::string("EPSV:1=") + c.reply});
    testsupport::WriteFile(row.local.Path() / "up", "data");
    ASSERT_TRUE(row.LogIn());
    const std::string up = (row.local.Path() / "up").string();
    EXPECT_EQ(row.CommandsOf([&] { EXPECT_EQ(FtpSendFile(up.c_str(), "up1", 'I', 0, nullptr, 0), 0); }),
              (Commands{"TYPE I", "EPSV", "PASV", "STOR up1"}))
        << c.reply;
    EXPECT_EQ(row.CommandsOf([&] { EXPECT_EQ(FtpSendFile(up.c_str(), "up2", 'I', 0, nullptr, 0), 0); }),
              c.second_upload)
        << c.reply;
    // The content on the server shows that the chosen route really carried the data, which the
    // result code alone would not.
    EXPECT_EQ(testsupport::ReadFile(row.server.Root() / "up2"), "data");
  }
}

TEST(ReplyMapping, LoginRefusals) {
  struct Case {
    const char *refuse;
    int user_result;
    Commands sent;
  };
  // Replies 530 and 421 both count as a refused login. 332 gives 2, distinct from the 1 that
  // ConnectAndLogin expects before it sends the password.
  const Case cases[] = {
      {.refuse = "USER=530 Not allowed.", .user_result = FTP4W_ERR_LOGIN_REFUSED, .sent = {"USER tester"}},
      // Logged in at once: the session's setup follows, as after PASS.
      {.refuse = "USER=230 Welcome, no password.", .user_result = 0, .sent = {"USER tester", "FEAT", "OPTS UTF8 ON"}},
      {.refuse = "USER=332 Need account.", .user_result = 2, .sent = {"USER tester"}},
      {.refuse = "USER=421 Too many users.", .user_result = FTP4W_ERR_LOGIN_REFUSED, .sent = {"USER tester"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.refuse);
    RowSession row({"--refuse", c.refuse});
    // Only the connection is opened here, because LogIn would send USER itself before the
    // recording starts.
    ASSERT_EQ(FtpOpenConnection(row.server.Host().c_str()), 0);
    int result = -2;
    EXPECT_EQ(row.CommandsOf([&] { result = FtpSendUserName(row.server.kUser); }), c.sent);
    EXPECT_EQ(result, c.user_result);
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
  // In the first row each doubled quote becomes one and the single quote after b ends the name,
  // giving /a "q" b. An empty quoted name is valid. Without a closing quote PWD fails and the
  // buffer receives the reply text, whereas MKD without a quoted name still succeeds and gives an
  // empty one.
  const Case cases[] = {
      {.raw = "PWD=257 \"/a \"\"q\"\" b\" is the current directory.\\r\\n",
       .pwd = true,
       .expected = 0,
       .name = "/a \"q\" b"},
      {.raw = "PWD=257 \"\" is odd but quoted.\\r\\n", .pwd = true, .expected = 0, .name = ""},
      {.raw = "PWD=257 \"/unterminated\\r\\n",
       .pwd = true,
       .expected = FTP4W_ERR_PWD_UNQUOTED,
       .name = "257 \"/unterminated"},
      {.raw = "MKD=257 \"/made\" created.\\r\\n", .pwd = false, .expected = 0, .name = "/made"},
      {.raw = "MKD=257 Created, name not given.\\r\\n", .pwd = false, .expected = 0, .name = ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.raw);
    RowSession row({"--raw", c.raw});
    ASSERT_TRUE(row.LogIn());
    // The preset text tells an empty name written by the library from a buffer it never touched.
    char buffer[80] = "untouched";
    int result = -2;
    EXPECT_EQ(row.CommandsOf(
                  [&] { result = c.pwd ? FtpPWD(buffer, sizeof buffer) : FtpMKD("made", buffer, sizeof buffer); }),
              (Commands{c.pwd ? "PWD" : "MKD made"}));
    EXPECT_EQ(result, c.expected);
    EXPECT_STREQ(buffer, c.name);
  }
}

}  // namespace
}  // namespace ftp4wtest
