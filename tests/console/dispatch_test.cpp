// The command loop's dispatch, as a table of one input line each and the
// exact lines that it writes (the dialogue lines as patterns).
#include <gtest/gtest.h>

#include <ostream>

#include <memory>

#include "gannet_process.h"
#include "test_ftp_server.h"

namespace {

using gannettest::Literal;

struct DispatchCase {
  const char *name;
  bool connect;                    // log in first
  // Only their effect on the state matters: what they print is not compared.
  std::vector<std::string> setup;  // lines before the one under test
  // Sent as it stands, and also searched for behind the prompt to find where its output begins.
  std::string line;
  // One regular expression for each output line. It must match the whole line, and the number of
  // lines must agree too.
  std::vector<std::string> expected;
};

// Test names in the output instead of the bytes of the case.
void PrintTo(const DispatchCase &c, std::ostream *os) { *os << c.name; }

// The command summary users see, every line exactly as it must read (a
// copy on purpose: a slip in the program's table must fail here).
std::vector<std::string> HelpPatterns() {
  const char *lines[] = {
      "open [host] [user] [password]   open connection to host",
      "dir [selection]                 print directory",
      "cd [new dir or ..]              change directory",
      "mode [binary|ascii]             change transfermode",
      "get remotefile [localfile]      download file",
      "put localfile [remotefile]      upload file",
      "remotehelp [command]            get help from host",
      "info                            print info about connections",
      "close                           close connection",
      "bye                             quit FTP client",
      "--> arguments in brackets are optional <--",
      "ESCAPE                          cancel transfer",
      "CONTROL-C                       abort program",
  };
  std::vector<std::string> patterns;
  // The brackets, bars and dots must be escaped: as a bare pattern, "[host]" would match a single
  // letter out of h, o, s and t instead of the word in brackets.
  for (const char *line : lines) patterns.push_back(Literal(line));
  return patterns;
}

const std::vector<DispatchCase> &Cases() {
  // Built on the first call and kept until the program ends, so the reference stays valid. Each
  // case runs in a new process, which is why "mode_alone" can expect the starting mode whatever
  // the other cases have set.
  static const std::vector<DispatchCase> cases = {
      {"empty_line_sends_nothing", true, {}, "", {}},
      {"noop_goes_to_server", true, {}, "NOOP", {"NOOP", "200 .*"}},
      {"capital_open_is_no_command", true, {}, "OPEN", {"OPEN", "50\\d .*"}},
      {"server_command_without_connection", false, {}, "NOOP", {"\\?User is not connected to a server"}},
      {"cd_dot_dot_whole_line", true, {"cd sub"}, "cd..", {"CDUP", "2\\d\\d .*", "PWD", "257 \"/\".*"}},
      {"cd_space_dot_dot", true, {"cd sub"}, "cd ..", {"CDUP", "2\\d\\d .*", "PWD", "257 \"/\".*"}},
      {"cd_into_directory", true, {}, "cd sub", {"CWD sub", "250 .*", "PWD", "257 \"/sub\".*"}},
      {"cd_alone_shows_directory", true, {}, "cd", {"PWD", "257 \"/\".*"}},
      {"cd_missing_directory_no_pwd",
       true,
       {},
       "cd nope",
       {"CWD nope", "550 .*", "1008", Literal("?File action not taken")}},
      {"two_spaces_pass_a_leading_space", true, {}, "cd  sp", {"CWD  sp", "250 .*", "PWD", "257 \"/ sp\".*"}},
      {"cd_word_in_capitals_goes_to_server", true, {}, "CD..", {"CD..", "50\\d .*"}},
      {"mode_alone", false, {}, "mode", {"mode is binary"}},
      {"mode_a", false, {}, "mode a", {"mode is ascii"}},
      {"mode_B_after_ascii", false, {"mode ascii"}, "mode B", {"mode is binary"}},
      {"mode_unknown_keeps_mode", false, {"mode a"}, "mode x", {Literal("?unknown mode"), "mode is ascii"}},
      {"question_mark_help", false, {}, "?", HelpPatterns()},
      {"help_word", false, {}, "help", HelpPatterns()},
      {"info_counts_tasks", false, {}, "info", {"Number of tasks: 1"}},
      {"close_sends_quit", true, {}, "close", {"QUIT", "221 .*"}},
      {"close_without_connection", false, {}, "close", {Literal("?User is not connected to a server")}},
  };
  return cases;
}

// All tests of the suite share one server, while each runs its own client process. A test that
// changed the server's files would therefore be seen by those after it.
class DispatchTest : public testing::TestWithParam<DispatchCase> {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<testsupport::TestFtpServer>();
    std::filesystem::create_directory(server_->Root() / "sub");
    // The name begins with a space. In "cd  sp" the first space ends the command word and the
    // second belongs to the name, so the client must send "CWD  sp" and land in "/ sp".
    std::filesystem::create_directory(server_->Root() / " sp");
  }
  // Ends the server with the suite instead of leaving it to the destruction of statics at program
  // exit.
  static void TearDownTestSuite() { server_.reset(); }
  static std::unique_ptr<testsupport::TestFtpServer> server_;
};

std::unique_ptr<testsupport::TestFtpServer> DispatchTest::server_;

TEST_P(DispatchTest, WritesExactlyTheseLines) {
  const DispatchCase &c = GetParam();
  testsupport::TempDir cwd("gannet-cwd");
  // The script is the optional login, the set-up lines, the line under test and a final "bye". For
  // "cd_dot_dot_whole_line" that is the open line, "cd sub", "cd.." and "bye".
  std::string script;
  if (c.connect) script += gannettest::OpenLine(server_->Host()) + "\n";
  for (const auto &line : c.setup) script += line + "\n";
  script += c.line + "\nbye\n";

  const gannettest::ScriptResult result = gannettest::RunScript(script, cwd.Path());
  EXPECT_EQ(result.exit_code, 0) << result.output;
  if (c.connect) {
    // Stops here when the login failed, so that the failure isn't reported as wrong output of the
    // line under test.
    ASSERT_NE(result.output.find("Connected to 127.0.0.1"), std::string::npos) << result.output;
  }
  // Set-up lines equal to the tested line print the same prompt line earlier, so they are counted
  // and skipped. With "mode a" as both set-up and tested line the count is 1, which selects the
  // second block.
  const int occurrence = static_cast<int>(std::count(c.setup.begin(), c.setup.end(), c.line));
  const std::string marker = "ftp>" + c.line + "\n";
  // BlockAfter returns an empty string when it finds no such prompt line, which would pass for a
  // case that expects no output. This check tells the two apart.
  ASSERT_NE(result.output.find(marker), std::string::npos) << result.output;
  EXPECT_TRUE(gannettest::LinesMatch(gannettest::BlockAfter(result.output, c.line, occurrence), c.expected))
      << result.output;
}

// The case name becomes part of the test's name, so it must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, DispatchTest, testing::ValuesIn(Cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The server's help arrives through the dialogue lines; with a word it asks
// about that command.
TEST_F(DispatchTest, RemoteHelpShowsTheServersHelp) {
  testsupport::TempDir cwd("gannet-cwd");
  const auto result =
      gannettest::RunScript(gannettest::OpenLine(server_->Host()) + "\nremotehelp\nremotehelp NOOP\nbye\n", cwd.Path());
  EXPECT_EQ(result.exit_code, 0);
  // The search text includes the line end, so it can't stop at the later "remotehelp NOOP" line.
  const auto general = gannettest::Lines(gannettest::BlockAfter(result.output, "remotehelp"));
  // At least the command sent and two reply lines. This also guards front() and back() below
  // against an empty list.
  ASSERT_GE(general.size(), 3u) << result.output;
  EXPECT_EQ(general.front(), "help");
  // A space after the code marks the last line of an FTP reply; earlier lines of a longer one may
  // have a hyphen there.
  EXPECT_TRUE(general.back().rfind("214 ", 0) == 0) << result.output;
  const auto about = gannettest::Lines(gannettest::BlockAfter(result.output, "remotehelp NOOP"));
  // Exactly the command and a reply of one line, so both indexes below exist.
  ASSERT_EQ(about.size(), 2u) << result.output;
  EXPECT_EQ(about[0], "HELP NOOP");
  EXPECT_TRUE(about[1].rfind("214 ", 0) == 0 && about[1].find("NOOP") != std::string::npos) << result.output;
}

// "bye" ends the program without a connection; so does the end of a script.
TEST(EndTest, ByeAndEndOfInputEndTheProgram) {
  testsupport::TempDir cwd("gannet-cwd");
  // In order: a normal end, input that ends at once, input that ends after another command, and a
  // "bye" whose line is not terminated.
  for (const char *script : {"bye\n", "", "mode\n", "bye"}) {
    const auto result = gannettest::RunScript(script, cwd.Path());
    EXPECT_EQ(result.exit_code, 0) << "script [" << script << "]: " << result.output;
    EXPECT_NE(result.output.find("Skua V1.1"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.back(), '\n') << "the last line is ended: [" << result.output << "]";
  }
}

// The start-up lines, in their order, before the first prompt.
TEST(EndTest, StartUpLines) {
  testsupport::TempDir cwd("gannet-cwd");
  const auto result = gannettest::RunScript("bye\n", cwd.Path());
  const auto lines = gannettest::Lines(result.output);
  // The fixed indexes below need these four lines, so the test stops if there are fewer.
  ASSERT_GE(lines.size(), 4u) << result.output;
  EXPECT_EQ(lines[0].rfind("Skua V1.1", 0), 0u) << result.output;
  EXPECT_GT(lines[0].size(), std::string("Skua V1.1").size()) << "an author credit follows";
  EXPECT_FALSE(lines[1].empty()) << "the library's version line";
  EXPECT_NE(lines[2].find("BSD sockets"), std::string::npos) << result.output;
  // The script's line is echoed behind the prompt, which makes the first prompt the fourth line.
  EXPECT_EQ(lines[3], "ftp>bye");
}

}  // namespace

namespace {

// Without the library beside it (nor on the system's search path) the
// program says so and ends with 0 before anything else.
TEST(EndTest, MissingLibraryEndsBeforeTheBanner) {
  testsupport::TempDir dir("gannet-alone");
  // Only the program is copied into the new directory, so no library lies beside it.
  const auto copy = dir.Path() / "gannet";
  std::filesystem::copy_file(GANNET_PROGRAM, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  const auto result = gannettest::RunScriptWith(copy, "bye\n", dir.Path());
  EXPECT_EQ(result.exit_code, 0);
  // The whole output is compared, so a banner or a prompt would fail the test as well. Standard
  // error is part of it, since the runner joins both streams.
  EXPECT_EQ(result.output, "FTP4W: FTP4W.DLL not found\n");
}

}  // namespace
