// get, put and dir/ls against the real server: one and two names, binary
// and ASCII, and the failures a user meets.
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <memory>
#include <vector>

#include "gannet_process.h"
#include "test_ftp_server.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Every byte value, CR LF and lone CR and LF, over several data blocks.
std::string BinaryContent() {
  std::string content;
  for (int round = 0; round < 1200; ++round) {
    for (int b = 0; b < 256; ++b) content.push_back(static_cast<char>((b + round) & 0xff));
    content += "\r\n\n\r";
  }
  return content;
}

enum class Direction { Get, Put };

struct TransferCase {
  const char *name;
  Direction direction;
  const char *mode;     // the mode line before the transfer
  std::string command;  // the transfer line
  const char *source;   // the file it reads (server side for get)
  const char *target;   // the file it should write (local side for get)
  std::string content;
  std::string expected;
};

// Test names in the output instead of the bytes of the case.
void PrintTo(const TransferCase &c, std::ostream *os) { *os << c.name; }

const std::vector<TransferCase> &Cases() {
  static const std::string binary = BinaryContent();
  static const std::vector<TransferCase> cases = {
      {"get_one_name_binary", Direction::Get, "mode binary", "get data.bin", "data.bin", "data.bin", binary, binary},
      {"get_two_names_binary", Direction::Get, "mode binary", "get data.bin copy.bin", "data.bin", "copy.bin", binary,
       binary},
      {"put_one_name_binary", Direction::Put, "mode binary", "put up.bin", "up.bin", "up.bin", binary, binary},
      {"put_two_names_binary", Direction::Put, "mode binary", "put up.bin stored.bin", "up.bin", "stored.bin", binary,
       binary},
      {"get_binary_keeps_crlf", Direction::Get, "mode b", "get dos.txt", "dos.txt", "dos.txt", "a\r\nb\r\n",
       "a\r\nb\r\n"},
      // The server sends CR LF as it stands; the client makes local line ends of it.
      {"get_ascii_converts_line_ends", Direction::Get, "mode ascii", "get dos.txt unix.txt", "dos.txt", "unix.txt",
       "one\r\ntwo\r\n\r\nthree\r\n", "one\ntwo\n\nthree\n"},
      {"put_ascii_text", Direction::Put, "mode a", "put unix.txt", "unix.txt", "unix.txt", "one\ntwo\n", "one\ntwo\n"},
      {"get_empty_file", Direction::Get, "mode binary", "get empty.bin", "empty.bin", "empty.bin", "", ""},
  };
  return cases;
}

class TransferTest : public testing::TestWithParam<TransferCase> {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<testsupport::TestFtpServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  static std::unique_ptr<testsupport::TestFtpServer> server_;
};

std::unique_ptr<testsupport::TestFtpServer> TransferTest::server_;

TEST_P(TransferTest, StoresTheExpectedBytes) {
  const TransferCase &c = GetParam();
  testsupport::TempDir cwd("gannet-cwd");
  const auto source_dir = c.direction == Direction::Get ? server_->Root() : cwd.Path();
  const auto target_dir = c.direction == Direction::Get ? cwd.Path() : server_->Root();
  std::filesystem::remove(target_dir / c.target);
  WriteFile(source_dir / c.source, c.content);

  const auto result =
      gannettest::RunScript(gannettest::OpenLine(server_->Host()) + "\n" + c.mode + "\n" + c.command + "\nbye\n",
                            cwd.Path());
  EXPECT_EQ(result.exit_code, 0);
  const std::string block = gannettest::BlockAfter(result.output, c.command);
  EXPECT_EQ(block.find('?'), std::string::npos) << "no failure reported: " << block;
  ASSERT_TRUE(std::filesystem::exists(target_dir / c.target)) << result.output;
  EXPECT_TRUE(ReadFile(target_dir / c.target) == c.expected) << "content differs; " << result.output;
}

INSTANTIATE_TEST_SUITE_P(Files, TransferTest, testing::ValuesIn(Cases()),
                         [](const auto &info) { return std::string(info.param.name); });

struct FailureCase {
  const char *name;
  std::string command;
  const char *report;
};

TEST_F(TransferTest, FailuresReportTheLibrarysText) {
  const FailureCase cases[] = {
      {"get_missing_remote_file", "get missing.bin", "?Server can not open file"},
      {"put_missing_local_file", "put missing-here.bin", "?Can not open specified file"},
      {"get_into_missing_directory", "get data.bin no/such/dir.bin", "?Can't write into file (disk full?)"},
      {"dir_of_missing_directory", "dir no-such-dir", "?Server can not open file"},
  };
  WriteFile(server_->Root() / "data.bin", "x");
  testsupport::TempDir cwd("gannet-cwd");
  std::string script = gannettest::OpenLine(server_->Host()) + "\n";
  for (const auto &c : cases) script += c.command + "\n";
  script += "NOOP\nbye\n";
  const auto result = gannettest::RunScript(script, cwd.Path());
  EXPECT_EQ(result.exit_code, 0);
  for (const auto &c : cases) {
    const auto lines = gannettest::Lines(gannettest::BlockAfter(result.output, c.command));
    ASSERT_FALSE(lines.empty()) << c.name << ": " << result.output;
    EXPECT_EQ(lines.back(), c.report) << c.name << ": " << result.output;
  }
  // The backspace that erases the last "*" is for a terminal, not a pipe.
  EXPECT_EQ(result.output.find('\b'), std::string::npos) << result.output;
  // A local file that cannot be made is found before the server is asked.
  EXPECT_EQ(gannettest::BlockAfter(result.output, "get data.bin no/such/dir.bin").find("RETR"), std::string::npos)
      << result.output;
  EXPECT_TRUE(std::filesystem::is_empty(cwd.Path())) << "no temporary file is left behind";
  // The connection still works after each failure.
  const auto noop = gannettest::Lines(gannettest::BlockAfter(result.output, "NOOP"));
  ASSERT_EQ(noop.size(), 2u) << result.output;
  EXPECT_EQ(noop[1].rfind("200 ", 0), 0u) << result.output;
}

// "dir" and "ls" give the same full listing; a selection lists that directory.
TEST_F(TransferTest, DirAndLsGiveTheSameFullListing) {
  WriteFile(server_->Root() / "listed" / "alpha.txt", "alpha");
  WriteFile(server_->Root() / "listed" / "beta dir" / "inner.txt", "inner");
  testsupport::TempDir cwd("gannet-cwd");
  const auto result =
      gannettest::RunScript(gannettest::OpenLine(server_->Host()) + "\ncd listed\ndir\nls\ndir beta dir\nbye\n",
                            cwd.Path());
  EXPECT_EQ(result.exit_code, 0);
  // The dialogue lines differ (each listing has its own data port); the
  // listing lines, which begin with the entry's type, must not.
  auto listing_lines = [](const std::string &block) {
    std::vector<std::string> kept;
    for (const auto &l : gannettest::Lines(block)) {
      if (!l.empty() && (l[0] == '-' || l[0] == 'd' || l[0] == 'l')) kept.push_back(l);
    }
    return kept;
  };
  const std::string dir = gannettest::BlockAfter(result.output, "dir");
  const auto lines = listing_lines(dir);
  EXPECT_EQ(lines, listing_lines(gannettest::BlockAfter(result.output, "ls")));
  EXPECT_EQ(lines.size(), 2u) << dir;
  auto listed = [&](const std::string &name, char kind) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) {
      return !l.empty() && l[0] == kind && l.size() > name.size() &&
             l.compare(l.size() - name.size(), name.size(), name) == 0;
    });
  };
  EXPECT_TRUE(listed(" alpha.txt", '-')) << dir;
  EXPECT_TRUE(listed(" beta dir", 'd')) << dir;
  const std::string sub = gannettest::BlockAfter(result.output, "dir beta dir");
  EXPECT_NE(sub.find(" inner.txt\n"), std::string::npos) << sub;
  EXPECT_EQ(sub.find("alpha.txt"), std::string::npos) << sub;
}

// A download that does not arrive whole (the data connection reset after 5
// bytes; a file that ends before the size its 150 reply announced, with 226
// all the same) leaves the old file as it was and says so; one that arrives
// whole replaces it and keeps its permissions. Nothing else is left behind.
TEST(DownloadTest, OnlyACompleteDownloadReplacesTheFile) {
  struct Case {
    const char *name;
    std::vector<std::string> server_args;
    bool complete;
    const char *report;  // the last line after the get
  };
  const Case cases[] = {
      {"reset_after_five_bytes", {"--drop", "RETR:1:5"}, false, "?Answer was not expected"},
      {"shorter_than_announced", {"--short-retr", "5"}, false, "?Answer was not expected"},
      {"complete", {}, true, ""},
  };
  const std::string fresh(100000, 'n');
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestFtpServer server({c.server_args, false});
    WriteFile(server.Root() / "data.bin", fresh);
    testsupport::TempDir cwd("gannet-cwd");
    WriteFile(cwd.Path() / "data.bin", "the old contents");
    std::filesystem::permissions(cwd.Path() / "data.bin", std::filesystem::perms(0640));
    const auto result =
        gannettest::RunScript(gannettest::OpenLine(server.Host()) + "\nget data.bin\nNOOP\nbye\n", cwd.Path());
    EXPECT_EQ(result.exit_code, 0);
    const auto lines = gannettest::Lines(gannettest::BlockAfter(result.output, "get data.bin"));
    ASSERT_FALSE(lines.empty()) << result.output;
    if (c.complete) {
      EXPECT_EQ(ReadFile(cwd.Path() / "data.bin"), fresh);
      EXPECT_EQ(result.output.find("Incomplete download"), std::string::npos) << result.output;
    } else {
      EXPECT_EQ(ReadFile(cwd.Path() / "data.bin"), "the old contents");
      ASSERT_GE(lines.size(), 2u) << result.output;
      EXPECT_EQ(lines[lines.size() - 2], "Incomplete download removed; data.bin is unchanged") << result.output;
      EXPECT_EQ(lines.back(), c.report) << result.output;
    }
    EXPECT_EQ(std::filesystem::status(cwd.Path() / "data.bin").permissions(), std::filesystem::perms(0640));
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(cwd.Path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"data.bin"});
  }
}

// A raw PASS line (sent to the server as it stands) never shows its
// password: not as the line read from the script, not in the dialogue.
TEST(SecretsTest, RawPassLineIsMasked) {
  testsupport::TestFtpServer server;
  testsupport::TempDir cwd("gannet-cwd");
  const auto result = gannettest::RunScript("open " + server.Host() + "\n\nUSER tester\nPASS " +
                                                testsupport::TestFtpServer::kPassword + "\npass other-secret\nbye\n",
                                            cwd.Path());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output.find(testsupport::TestFtpServer::kPassword), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("other-secret"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("ftp>PASS ****\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("\n230 "), std::string::npos) << "the login worked: " << result.output;
}

// After a refused password a listing says what is wrong: the login.
TEST(SecretsTest, DirAfterARefusedPasswordSaysTheLoginFailed) {
  testsupport::TestFtpServer server;
  testsupport::TempDir cwd("gannet-cwd");
  const auto result =
      gannettest::RunScript("open " + server.Host() + " tester wrong-pw\ndir\nget x.bin\nbye\n", cwd.Path());
  EXPECT_EQ(result.exit_code, 0);
  for (const char *command : {"dir", "get x.bin"}) {
    const auto lines = gannettest::Lines(gannettest::BlockAfter(result.output, command));
    ASSERT_FALSE(lines.empty()) << result.output;
    EXPECT_EQ(lines.back(), "?Server rejects Userid/Passwd") << command << ": " << result.output;
  }
  EXPECT_EQ(result.output.find("passive mode"), std::string::npos) << result.output;
}

}  // namespace
