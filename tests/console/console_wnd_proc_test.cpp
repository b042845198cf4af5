// The console's handling of the library's messages, with standard output
// captured: where lines begin and end, what is dropped, what the end of a
// listing or transfer leaves in the state.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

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
    // 8-bit controls: CSI (0x9B) and OSC (0x9D) as single bytes and in UTF-8.
    {"eight_bit_controls_dropped",
     "",
     {Verbose("150 \x9b"
              "2J\x9d"
              "0;t\x9c"
              "ok")},
     "150 2J0;tok\n",
     false,
     -10},
    {"utf8_controls_dropped",
     "",
     {ListingLine("a\xc2\x9b"
                  "2Jb\xc2\x85"
                  "c")},
     "a2Jbc\n",
     false,
     -10},
    {"utf8_text_kept_whole",
     "",
     {ListingLine("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6 \xc2\xa0x")},
     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6 \xc2\xa0x\n",
     false,
     -10},
    {"latin1_letters_kept", "", {ListingLine("caf\xe9 \xc9t\xe9")}, "caf\xe9 \xc9t\xe9\n", false, -10},
    {"listing_lines",
     "",
     {ListingLine("-rw-r--r-- a"), ListingLine("drwxr-xr-x b")},
     "-rw-r--r-- a\ndrwxr-xr-x b\n",
     false,
     -10},
    {"listing_end_sets_result",
     "",
     {ListingLine("x"), ListingEnd(FTP4W_ERR_REMOTE_FILE)},
     "x\n",
     true,
     FTP4W_ERR_REMOTE_FILE},
    {"progress_stars", "", {Progress(), Progress(), Progress()}, "***", false, -10},
    {"reply_after_stars_on_new_line",
     "",
     {Progress(), Progress(), Verbose("226 done"), TransferEnd(0)},
     "**\n226 done\n",
     true,
     0},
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
    gannet::Queue().Post(p.message, p.wparam, p.text != nullptr ? reinterpret_cast<intptr_t>(p.text) : p.code);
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

// A worker that posts faster than the main thread takes waits once the
// queue is full, and nothing is lost: every line arrives, in order.
TEST(MessageQueueTest, AWorkerWaitsWhileTheQueueIsFull) {
  gannet::MessageQueue queue;
  constexpr int kLines = 5000;
  std::atomic<int> posted{0};
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) {
      const std::string line = "line " + std::to_string(i);
      queue.Post(MsgListing, 0, reinterpret_cast<intptr_t>(line.c_str()));
      ++posted;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(posted.load(), static_cast<int>(gannet::MessageQueue::kMaxMessages));
  int taken = 0;
  gannet::PostedMessage message;
  while (taken < kLines) {
    if (!queue.Take(message)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    ASSERT_EQ(message.text, "line " + std::to_string(taken));
    ++taken;
  }
  worker.join();
  EXPECT_FALSE(queue.Take(message));
}

// While the main thread waits for the worker (an abort), the worker posts
// without waiting; the thread that reads never waits at all.
TEST(MessageQueueTest, NoWaitingDuringAnAbortNorForTheReader) {
  gannet::MessageQueue queue;
  const int beyond = static_cast<int>(gannet::MessageQueue::kMaxMessages) + 100;
  for (int i = 0; i < beyond; ++i) queue.Post(MsgTransfer, 0, 0);  // the reader's own posts
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) queue.Post(MsgTransfer, 0, 0);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done.load()) << "the worker waits for room";
  queue.SetWaiting(false);
  worker.join();
  EXPECT_TRUE(done.load());
  int count = 0;
  gannet::PostedMessage message;
  while (queue.Take(message)) ++count;
  EXPECT_EQ(count, beyond + 100);
}

}  // namespace
