// "open": everything on the line, asked for piece by piece, an empty host,
// a refused password, and the server's address for IPv4 and IPv6.
#include <gtest/gtest.h>

#include "gannet_process.h"
#include "test_ftp_server.h"

namespace {

using testsupport::TestFtpServer;

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(OpenTest, EverythingOnTheLineAsksNothing) {
  TestFtpServer server;
  testsupport::TempDir cwd("gannet-cwd");
  // The script must end with "bye": RunScript returns only when the program has ended.
  const auto result = gannettest::RunScript(gannettest::OpenLine(server.Host()) + "\nbye\n", cwd.Path());
  EXPECT_EQ(result.exit_code, 0);
  // The transcript shows the command with its password masked, so the lookup needs the masked
  // form; with the typed line BlockAfter would find nothing and return an empty string.
  const std::string block = gannettest::BlockAfter(result.output, gannettest::OpenLineAsShown(server.Host()));
  // An empty block must stop the test here: the prompt checks below would pass on it without
  // proving anything, and lines.back() needs at least one line.
  ASSERT_FALSE(block.empty()) << result.output;
  for (const char *prompt : {"to: ", "user: ", "password: "}) EXPECT_FALSE(Contains(block, prompt)) << block;
  const auto lines = gannettest::Lines(block);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "USER tester"), lines.end()) << block;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "PASS ****"), lines.end()) << block;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Connected to 127.0.0.1"), lines.end()) << block;
  EXPECT_EQ(lines.back(), "Detected host type: Unix") << block;
  // Searches the whole output, not just the block, because the block leaves out the command line
  // itself, where the password was typed.
  EXPECT_FALSE(Contains(result.output, TestFtpServer::kPassword)) << "the password is never shown";
}

TEST(OpenTest, AloneAsksForHostUserAndPassword) {
  TestFtpServer server;
  testsupport::TempDir cwd("gannet-cwd");
  // Each answer is a script line of its own, read in the order of the questions; a question more
  // or less would shift the answers and turn one of them into a command.
  const std::string script = "open\n" + server.Host() + "\ntester\n" + TestFtpServer::kPassword + "\nbye\n";
  const auto result = gannettest::RunScript(script, cwd.Path());
  EXPECT_EQ(result.exit_code, 0);
  const std::string block = gannettest::BlockAfter(result.output, "open");
  // rfind with position 0 can match only at the start, so this checks that the block begins with
  // the host question and its answer on the same line.
  EXPECT_EQ(block.rfind("to: " + server.Host() + "\n", 0), 0u) << block;
  EXPECT_TRUE(Contains(block, "\nuser: tester\n")) << block;
  // The newline right after the prompt shows that nothing is echoed for the password, not even
  // asterisks, whereas the user name above appears behind its prompt.
  EXPECT_TRUE(Contains(block, "\npassword: \n")) << block;
  EXPECT_LT(block.find("user: "), block.find("password: "));
  EXPECT_TRUE(Contains(block, "\nConnected to 127.0.0.1\n")) << block;
  EXPECT_FALSE(Contains(result.output, TestFtpServer::kPassword)) << result.output;
}

// The empty second line answers the host question and ends the command, so "bye" is read as the
// next command and not as a user name. Comparing the whole block proves that neither another
// question nor any server traffic follows.
TEST(OpenTest, EmptyHostSendsNothing) {
  testsupport::TempDir cwd("gannet-cwd");
  const auto result = gannettest::RunScript("open\n\nbye\n", cwd.Path());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(gannettest::BlockAfter(result.output, "open"), "to: \n") << result.output;
}

// A refused password stops the command; the connection stays open.
TEST(OpenTest, RefusedPasswordReportsAndKeepsTheConnection) {
  TestFtpServer server;
  testsupport::TempDir cwd("gannet-cwd");
  // The second "open" probes the state left by the first: it can fail with "already a FTP session"
  // only if the refused login left its connection in place.
  const auto result =
      gannettest::RunScript("open " + server.Host() + " tester wrong-pw\nopen " + server.Host() + " tester x\nbye\n",
                            cwd.Path());
  EXPECT_EQ(result.exit_code, 0);
  const auto first = gannettest::Lines(gannettest::BlockAfter(result.output, "open " + server.Host() + " tester ****"));
  ASSERT_FALSE(first.empty()) << result.output;
  EXPECT_EQ(first.back(), "?Server rejects Userid/Passwd") << result.output;
  EXPECT_FALSE(Contains(result.output, "Connected to")) << result.output;
  // Both passwords are masked as the same four asterisks, so the two command lines look alike in
  // the transcript; occurrence 1 picks the second, as counting starts at 0.
  const auto second =
      gannettest::Lines(gannettest::BlockAfter(result.output, "open " + server.Host() + " tester ****", 1));
  ASSERT_FALSE(second.empty()) << result.output;
  EXPECT_EQ(second.back(), "?User has already a FTP session") << result.output;
}

// The newlines on both sides of the expected text pin the whole line: the address stands without
// brackets and with no port after it.
TEST(OpenTest, IPv6ServerAddressInTextForm) {
  TestFtpServer server(testsupport::FtpServerOptions{{}, true});
  testsupport::TempDir cwd("gannet-cwd");
  const auto result = gannettest::RunScript(gannettest::OpenLine(server.Host()) + "\nbye\n", cwd.Path());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(Contains(result.output, "\nConnected to ::1\n")) << result.output;
}

// Names under .invalid are reserved and never resolve, so the test needs no server. The failed
// command does not change the exit code, which is still zero after "bye".
TEST(OpenTest, UnknownHostReportsTheLibrarysText) {
  testsupport::TempDir cwd("gannet-cwd");
  const auto result = gannettest::RunScript("open no-such-host.invalid tester x\nbye\n", cwd.Path());
  EXPECT_EQ(result.exit_code, 0);
  const auto lines = gannettest::Lines(gannettest::BlockAfter(result.output, "open no-such-host.invalid tester ****"));
  ASSERT_FALSE(lines.empty()) << result.output;
  EXPECT_EQ(lines.back(), "?Can not resolve host address") << result.output;
}

}  // namespace
