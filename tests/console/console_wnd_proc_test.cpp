// The console's handling of the library's messages, with standard output
// captured: where lines begin and end, what is dropped, what the end of a
// listing or transfer leaves in the state.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <string>
#include <vector>

#include "console/console_state.h"
#include "console/console_wnd_proc.h"
#include "console/message_queue.h"
#include "console/terminal.h"

namespace {

using gannet::MsgListing;
using gannet::MsgTransfer;
using gannet::MsgVerbose;

struct Posted {
  unsigned message;
  uintptr_t wparam;
  const char *text;  // nullptr: lparam is the code
  intptr_t code;
};

struct WndProcCase {
  const char *name;
  const char *before;  // written first, as the prompt or earlier output
  std::vector<Posted> messages;
  const char *expected;  // what the messages add to the output
  bool transfer_done;
  int last_result;
};

// Test names in the output instead of the bytes of the case.
void PrintTo(const WndProcCase &c, std::ostream *os) { *os << c.name; }

Posted Verbose(const char *text) { return {MsgVerbose, 0, text, 0}; }
Posted ListingLine(const char *text) { return {MsgListing, 0, text, 0}; }
Posted ListingEnd(int code) { return {MsgListing, 1, nullptr, code}; }
Posted Progress() { return {MsgTransfer, 0, nullptr, 0}; }
Posted TransferEnd(int code) { return {MsgTransfer, 1, nullptr, code}; }

const WndProcCase kCases[] = {
    {"verbose_at_line_start", "", {Verbose("220 ready")}, "220 ready\n", false, -10},
    {"verbose_while_prompt_stands", "ftp>", {Verbose("220 ready")}, "\n220 ready\n", false, -10},
    {"carriage_returns_dropped", "", {Verbose("331 password\r\n")}, "331 password\n", false, -10},
    {"inner_line_feed_is_line_break", "", {Verbose("211-a\r\n211 b")}, "211-a\n211 b\n", false, -10},
    {"empty_verbose_adds_nothing", "", {Verbose("")}, "", false, -10},
    {"terminal_controls_dropped", "", {Verbose("150 \x1b]0;title\x07ok\x7f")}, "150 ]0;titleok\n", false, -10},
    {"listing_lines", "", {ListingLine("-rw-r--r-- a"), ListingLine("drwxr-xr-x b")},
     "-rw-r--r-- a\ndrwxr-xr-x b\n", false, -10},
    {"listing_end_sets_result", "", {ListingLine("x"), ListingEnd(1010)}, "x\n", true, 1010},
    {"progress_stars", "", {Progress(), Progress(), Progress()}, "***", false, -10},
    {"reply_after_stars_on_new_line", "", {Progress(), Progress(), Verbose("226 done"), TransferEnd(0)},
     "**\n226 done\n", true, 0},
    {"aborted_transfer_end", "", {Progress(), TransferEnd(-1)}, "*", true, -1},
};

// Captures what the console writes to standard output.
class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    if (pipe(fds_) != 0) ADD_FAILURE() << "pipe failed";
    dup2(fds_[1], STDOUT_FILENO);
  }
  std::string Finish() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    close(fds_[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(fds_[0]);
    return text;
  }

 private:
  int saved_ = -1;
  int fds_[2] = {-1, -1};
};

class ConsoleWndProcTest : public testing::TestWithParam<WndProcCase> {};

TEST_P(ConsoleWndProcTest, ShowsMessagesAsTheConsoleDid) {
  const WndProcCase &c = GetParam();
  gannet::SetConsoleThread();
  gannet::Terminal &terminal = gannet::Terminal::Get();
  gannet::ConsoleState &state = gannet::State();
  state.LastResult = gannet::kNoCommand;
  state.TransferDone = false;

  if (terminal.Column() != 0) terminal.WriteLineBreak();  // outside the capture
  StdoutCapture capture;
  terminal.Write(c.before);
  for (const Posted &p : c.messages) {
    gannet::Queue().Post(p.message, p.wparam,
                         p.text != nullptr ? reinterpret_cast<intptr_t>(p.text) : p.code);
  }
  gannet::DispatchPendingMessages();
  const std::string output = capture.Finish();

  ASSERT_EQ(output.substr(0, std::string(c.before).size()), c.before);
  EXPECT_EQ(output.substr(std::string(c.before).size()), c.expected);
  EXPECT_EQ(state.TransferDone, c.transfer_done);
  EXPECT_EQ(state.LastResult, c.last_result);
}

INSTANTIATE_TEST_SUITE_P(Messages, ConsoleWndProcTest, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A text posted from another thread is copied at once: the library's buffer
// may be gone by the time the main thread shows it.
TEST(MessageQueueTest, CopiesTheTextWhenPosted) {
  char line[] = "200 first";
  gannet::Queue().Post(MsgVerbose, 0, reinterpret_cast<intptr_t>(line));
  line[0] = 'X';
  gannet::PostedMessage taken;
  ASSERT_TRUE(gannet::Queue().Take(taken));
  EXPECT_EQ(taken.text, "200 first");
  EXPECT_FALSE(gannet::Queue().Take(taken));
}

}  // namespace
