// A change of directory for a listing that follows asks for the listing's
// data port in the same round trip. The listing then goes without a port
// command of its own; a refused CWD is the call's result, the port's reply
// is read with it and the port is never used.
#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "client_fixture.h"

namespace ftp4wtest {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A passive port reply names a port that differs from run to run.
Lines WithoutPorts(Lines lines) {
  for (std::string &line : lines) {
    if (line.rfind("< 229 ", 0) == 0) line = "< 229";
    if (line.rfind("< 227 ", 0) == 0) line = "< 227";
  }
  return lines;
}

class CwdBeforeListingTest : public DialogueTest {
 protected:
  void StartWith(std::vector<std::string> args) {
    DialogueTest::StartWith(std::move(args));
    fs::create_directories(server_->Root() / "sub");
    testsupport::WriteFile(server_->Root() / "sub" / "page.html", "<html>");
  }
  // The server's dialogue from the first line that starts with `from`,
  // with the ports left out.
  Lines ServerDialogueFrom(const std::string &from) const {
    return WithoutPorts(DialogueTest::ServerDialogueFrom(from));
  }
  std::string List(const char *name) {
    const fs::path path = local_.Path() / name;
    EXPECT_EQ(FtpListToFile("LIST", "", path.c_str(), 0), 0);
    return testsupport::ReadFile(path);
  }
};

TEST_F(CwdBeforeListingTest, BothCommandsGoBeforeTheFirstReply) {
  StartWith({});
  int result = -1;
  const Lines trace = LinesOf(TraceOf([&] { result = FtpCWDBeforeListing("/sub"); }));
  EXPECT_EQ(result, 0);
  ASSERT_EQ(trace.size(), 4u) << testing::PrintToString(trace);
  EXPECT_EQ(trace[0], "CWD /sub");
  EXPECT_EQ(trace[1], "EPSV");
  EXPECT_EQ(trace[2].substr(0, 4), "250 ");
  EXPECT_EQ(trace[3].substr(0, 4), "229 ");
}

struct AcceptedCase {
  const char *label;
  std::vector<std::string> server_args;
  bool active_mode;
  bool command_between;  // a PWD between the change of directory and the listing
  Lines cwd_sends;       // commands of FtpCWDBeforeListing
  Lines list_sends;      // commands of the FtpListToFile after it
};

void PrintTo(const AcceptedCase &c, std::ostream *os) { *os << c.label; }

class AcceptedCwd : public CwdBeforeListingTest, public ::testing::WithParamInterface<AcceptedCase> {};

// The listing is the same as after a plain CWD, and it uses the port asked
// for with the CWD where it can.
TEST_P(AcceptedCwd, TheListingUsesThePortOrAsksAgain) {
  const AcceptedCase &c = GetParam();
  StartWith(c.server_args);
  if (c.active_mode) FtpSetPassiveMode(0);
  ASSERT_EQ(FtpCWD("/sub"), 0);
  const std::string plain = List("plain.txt");
  ASSERT_EQ(FtpCWD("/"), 0);
  EXPECT_EQ(CommandsOf([&] { EXPECT_EQ(FtpCWDBeforeListing("/sub"), 0); }), c.cwd_sends);
  if (c.command_between) {
    char pwd[80] = "";
    ASSERT_EQ(FtpPWD(pwd, sizeof pwd), 0);
  }
  std::string pipelined;
  Lines list = CommandsOf([&] { pipelined = List("pipelined.txt"); });
  for (std::string &line : list)
    if (line.rfind("EPRT ", 0) == 0) line = "EPRT";
  EXPECT_EQ(list, c.list_sends);
  EXPECT_NE(pipelined.find("page.html"), std::string::npos) << pipelined;
  EXPECT_EQ(pipelined, plain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedCwd,
    ::testing::Values(
        AcceptedCase{"port_used", {}, false, false, {"CWD /sub", "EPSV"}, {"LIST"}},
        AcceptedCase{"dropped_by_a_command_between", {}, false, true, {"CWD /sub", "EPSV"}, {"EPSV", "LIST"}},
        // The server no longer listens on the port it gave: the listing asks again.
        AcceptedCase{
            "no_longer_listened_on", {"--close-passive", "2"}, false, false, {"CWD /sub", "EPSV"}, {"EPSV", "LIST"}},
        // The plain listing before already learnt that EPSV is refused.
        AcceptedCase{"pasv_where_epsv_was_refused",
                     {"--refuse", "EPSV=500 Not here."},
                     false,
                     false,
                     {"CWD /sub", "PASV"},
                     {"LIST"}},
        AcceptedCase{"none_in_active_mode", {}, true, false, {"CWD /sub"}, {"EPRT", "LIST"}}),
    [](const ::testing::TestParamInfo<AcceptedCase> &info) { return info.param.label; });

// An EPSV refused right with the CWD: the CWD stands, and the listing falls
// back to PASV as it does on its own.
TEST_F(CwdBeforeListingTest, EpsvRefusedWithTheCwdLeavesTheListingToPasv) {
  StartWith({"--refuse", "EPSV=500 Not here."});
  EXPECT_EQ(FtpCWDBeforeListing("/sub"), 0);
  std::string listing;
  EXPECT_EQ(CommandsOf([&] { listing = List("listing.txt"); }), (Lines{"PASV", "LIST"}));
  EXPECT_NE(listing.find("page.html"), std::string::npos) << listing;
  // The start reply says whether the server took the data connection
  // before or after the command (125 or 150): either is right.
  Lines dialogue = ServerDialogueFrom("> CWD /sub");
  for (std::string &line : dialogue)
    if (line.rfind("< 125 ", 0) == 0 || line.rfind("< 150 ", 0) == 0) line = "< 1xx";
  EXPECT_EQ(dialogue, (Lines{"> CWD /sub", "< 250 \"/sub\" is the current directory.", "> EPSV", "< 500 Not here.",
                             "> PASV", "< 227", "> LIST", "< 1xx", "< 226 Transfer complete."}));
}

struct RefusedCase {
  const char *label;
  std::vector<std::string> server_args;
  const char *directory;
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.label; }

class RefusedCwd : public CwdBeforeListingTest, public ::testing::WithParamInterface<RefusedCase> {};

// A refused CWD is the call's result, the same as FtpCWD's; the port's
// reply is read with it, so that the next command gets its own reply, and
// the next listing asks for a port of its own.
TEST_P(RefusedCwd, IsTheResultOfAPlainCwdAndLeavesNoReplyBehind) {
  const RefusedCase &c = GetParam();
  StartWith(c.server_args);
  const int plain = FtpCWD(c.directory);
  EXPECT_EQ(plain, FTP4W_ERR_FILE_ACTION);
  EXPECT_EQ(FtpCWDBeforeListing(c.directory), plain);
  char made[80] = "";
  EXPECT_EQ(FtpMKD("next", made, sizeof made), 0);
  EXPECT_STREQ(made, "/next");
  const Lines from = ServerDialogueFrom("> CWD");
  ASSERT_GE(from.size(), 2u);
  const Lines refused(from.begin(), from.begin() + 2);  // the plain CWD and its reply
  Lines expected = refused;
  expected.insert(expected.end(), refused.begin(), refused.end());
  for (const char *line : {"> EPSV", "< 229", "> MKD next", "< 257 \"/next\" directory created."})
    expected.push_back(line);
  EXPECT_EQ(from, expected);
  EXPECT_EQ(from[1].substr(0, 6), "< 550 ");
  EXPECT_EQ(CommandsOf([&] { List("listing.txt"); }), (Lines{"EPSV", "LIST"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCwd,
    ::testing::Values(RefusedCase{"missing_directory", {}, "/gone"},
                      RefusedCase{"refused_by_the_server", {"--refuse", "CWD:/sub=550 Permission denied."}, "/sub"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return info.param.label; });

}  // namespace
}  // namespace ftp4wtest
