// Several directories made in one round trip: every MKD goes before the
// first reply, each directory gets the result that a call of its own would
// have given, and nothing is left for the next command.
#include <filesystem>
#include <string>
#include <vector>

#include "client_fixture.h"

namespace ftp4wtest {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class MakeDirsTest : public DialogueTest {};

TEST_F(MakeDirsTest, OneRoundTripWithEachDirectorysOwnResult) {
  StartWith({"--refuse", "MKD:locked=550 Permission denied."});
  fs::create_directories(server_->Root() / "there");
  // A parent before its child, one that exists, one the server refuses, a
  // name that cannot travel in one line, and a child of the refused one.
  const char *names[] = {"p", "p/q", "there", "locked", "bad\r\nDELE x", nullptr, "locked/child", "r"};
  constexpr int kCount = sizeof names / sizeof names[0];
  int results[kCount] = {};
  int rc = -1;
  const Lines trace = LinesOf(TraceOf([&] { rc = FtpMKDMany(names, kCount, results); }));
  EXPECT_EQ(rc, 0);
  const std::vector<int> expected = {0, 0, FTP4W_ERR_FILE_ACTION, FTP4W_ERR_FILE_ACTION, FTP4W_ERR_BAD_PARAMETER,
                                     FTP4W_ERR_BAD_PARAMETER, FTP4W_ERR_FILE_ACTION, 0};
  EXPECT_EQ(std::vector<int>(results, results + kCount), expected);
  // Every command is in the trace before the first reply.
  const Lines commands = {"MKD p", "MKD p/q", "MKD there", "MKD locked", "MKD locked/child", "MKD r"};
  ASSERT_EQ(trace.size(), 2 * commands.size()) << testing::PrintToString(trace);
  EXPECT_EQ(Lines(trace.begin(), trace.begin() + static_cast<long>(commands.size())), commands);
  EXPECT_TRUE(fs::is_directory(server_->Root() / "p" / "q"));
  EXPECT_TRUE(fs::is_directory(server_->Root() / "r"));
  EXPECT_FALSE(fs::exists(server_->Root() / "locked"));
  // The next command gets its own reply.
  char made[80] = "";
  EXPECT_EQ(FtpMKD("next", made, sizeof made), 0);
  EXPECT_STREQ(made, "/next");
}

TEST_F(MakeDirsTest, AWrongCallSendsNothing) {
  StartWith({});
  const char *names[FTP4W_MKD_MANY_MAX + 1];
  for (auto &name : names) name = "d";
  int results[FTP4W_MKD_MANY_MAX + 1] = {};
  EXPECT_EQ(FtpMKDMany(names, FTP4W_MKD_MANY_MAX + 1, results), FTP4W_ERR_BAD_PARAMETER);
  EXPECT_EQ(FtpMKDMany(nullptr, 1, results), FTP4W_ERR_BAD_PARAMETER);
  EXPECT_EQ(FtpMKDMany(names, 1, nullptr), FTP4W_ERR_BAD_PARAMETER);
  EXPECT_EQ(FtpMKDMany(names, -1, results), FTP4W_ERR_BAD_PARAMETER);
  EXPECT_EQ(FtpMKDMany(names, 0, results), 0);
  EXPECT_FALSE(fs::exists(server_->Root() / "d"));
  EXPECT_TRUE(ServerDialogueFrom("> MKD").empty());
}

// A connection that the server closes in the middle: the directories that
// got no reply get the failure.
TEST_F(MakeDirsTest, ALostConnectionIsTheResultOfTheUnanswered) {
  StartWith({"--hang-up", "MKD:b"});
  const char *names[] = {"a", "b", "c"};
  int results[3] = {};
  const int rc = FtpMKDMany(names, 3, results);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], rc);
  EXPECT_EQ(results[2], rc);
  EXPECT_TRUE(fs::is_directory(server_->Root() / "a"));
}

}  // namespace
}  // namespace ftp4wtest
