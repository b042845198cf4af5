// Gannet on a pseudo-terminal: the password without echo, Escape during a
// slow download, Ctrl+C during a transfer and at the prompt, Ctrl+D.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <string_view>

#include "gannet_process.h"
#include "test_ftp_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::TestFtpServer;

// 256 KiB a second: the 32 MiB file below takes two minutes, far longer
// than any of these tests waits.
constexpr std::uintmax_t kBigFileSize = std::uintmax_t{32} << 20;
testsupport::FtpServerOptions SlowServer() { return {{"--throttle", "262144"}, false}; }

// The transfer runs once the server has answered RETR with its 1xx reply.
void WaitForTransferStart(gannettest::PtySession &gannet) {
  ASSERT_TRUE(gannet.WaitFor("RETR big.bin")) << gannet.Output();
  ASSERT_TRUE(gannet.WaitFor("\n1")) << gannet.Output();
}

// Ctrl+C ends the program once: the line stands in the output a single time,
// also after the exit step has logged off (its pump must not end it again).
std::size_t TimesShown(const std::string &output, const std::string &text) {
  std::size_t count = 0;
  for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++count;
  return count;
}

void LogIn(gannettest::PtySession &gannet, const TestFtpServer &server) {
  ASSERT_TRUE(gannet.WaitFor("ftp>")) << gannet.Output();
  gannet.Send(gannettest::OpenLine(server.Host()) + "\r");
  ASSERT_TRUE(gannet.WaitFor("Detected host type: Unix")) << gannet.Output();
  ASSERT_TRUE(gannet.WaitFor("ftp>")) << gannet.Output();
}

// Gannet in an empty directory, logged in to the slow server, with the big
// file on its way down.
struct SlowDownload {
  SlowDownload() { testsupport::WriteFile(server.Root() / "big.bin", std::string(kBigFileSize, 'z')); }
  void Start() {
    ASSERT_NO_FATAL_FAILURE(LogIn(gannet, server));
    gannet.Send("get big.bin\r");
  }

  TestFtpServer server{SlowServer()};
  testsupport::TempDir cwd{"gannet-cwd"};
  gannettest::PtySession gannet{cwd.Path()};
};

TEST(KeysTest, PasswordIsReadWithoutEcho) {
  TestFtpServer server;
  testsupport::TempDir cwd("gannet-cwd");
  gannettest::PtySession gannet(cwd.Path());
  ASSERT_TRUE(gannet.WaitFor("ftp>")) << gannet.Output();
  gannet.Send("open\r");
  ASSERT_TRUE(gannet.WaitFor("to: ")) << gannet.Output();
  gannet.Send(server.Host() + "\r");
  ASSERT_TRUE(gannet.WaitFor("user: ")) << gannet.Output();
  gannet.Send("tester\r");
  ASSERT_TRUE(gannet.WaitFor("password: ")) << gannet.Output();
  // The terminal echoes keys as they arrive: echo must be off by the time
  // the prompt shows, or a password typed at once is seen.
  EXPECT_FALSE(gannet.TerminalInLineModeWithEcho()) << "echo is still on when the password prompt shows";
  gannet.Send(std::string(TestFtpServer::kPassword) + "\r");
  ASSERT_TRUE(gannet.WaitFor("Connected to 127.0.0.1")) << gannet.Output();
  EXPECT_EQ(gannet.Output().find(TestFtpServer::kPassword), std::string::npos) << gannet.Output();
  ASSERT_TRUE(gannet.WaitFor("ftp>")) << gannet.Output();
  gannet.Send("bye\r");
  EXPECT_EQ(gannet.WaitForExit(), 0) << gannet.Output();
}

TEST(KeysTest, EscapeAbortsASlowDownloadAndThePromptReturns) {
  SlowDownload download;
  ASSERT_NO_FATAL_FAILURE(download.Start());
  auto &gannet = download.gannet;
  ASSERT_TRUE(gannet.WaitFor("*")) << "the download has started: " << gannet.Output();
  EXPECT_FALSE(gannet.TerminalInLineModeWithEcho()) << "keys are read one by one during the transfer";
  gannet.Send("\x1b");
  ASSERT_TRUE(gannet.WaitFor("ftp>", 10s)) << gannet.Output();
  // The prompt works again, and so does the connection.
  gannet.Send("mode\r");
  ASSERT_TRUE(gannet.WaitFor("mode is binary")) << gannet.Output();
  gannet.Send("NOOP\r");
  ASSERT_TRUE(gannet.WaitFor("\n200 ")) << gannet.Output();
  ASSERT_TRUE(gannet.WaitFor("ftp>")) << gannet.Output();
  gannet.Send("bye\r");
  EXPECT_EQ(gannet.WaitForExit(), 0) << gannet.Output();
  // The aborted transfer ends with -1, which the loop does not report.
  const std::string &out = gannet.Output();
  const std::string during = out.substr(out.find("get big.bin"), out.find("mode is binary") - out.find("get big.bin"));
  EXPECT_EQ(during.find("\n?"), std::string::npos) << during;
  EXPECT_NE(during.find("ABOR"), std::string::npos) << during;
  EXPECT_TRUE(gannet.TerminalInLineModeWithEcho()) << "line mode again after the transfer";
  EXPECT_NE(during.find('\b'), std::string::npos) << "a terminal gets the backspace that erases the last *";
  // The part that arrived is gone, and the user is told so.
  EXPECT_NE(during.find("Incomplete download removed; big.bin is unchanged\r\n"), std::string::npos) << during;
  EXPECT_TRUE(std::filesystem::is_empty(download.cwd.Path())) << "no file and no part of one is left";
}

// The server answers the abort late (after the library stopped waiting for
// it); the commands typed at once afterwards still get their own replies.
TEST(KeysTest, CommandsRightAfterAnAbortedUploadWork) {
  TestFtpServer server({{"--throttle", "262144", "--stall", "ABOR=1.2"}, false});
  testsupport::WriteFile(server.Root() / "listed.txt", "x");
  testsupport::TempDir cwd("gannet-cwd");
  testsupport::WriteFile(cwd.Path() / "big.bin", std::string(kBigFileSize, 'u'));
  testsupport::WriteFile(cwd.Path() / "small.txt", "small");
  gannettest::PtySession gannet(cwd.Path());
  LogIn(gannet, server);
  gannet.Send("put big.bin\r");
  ASSERT_TRUE(gannet.WaitFor("*")) << "the upload has started: " << gannet.Output();
  gannet.Send("\x1b");
  ASSERT_TRUE(gannet.WaitFor("ftp>", 10s)) << gannet.Output();
  gannet.Send("dir\r");
  ASSERT_TRUE(gannet.WaitFor(" listed.txt", 10s)) << gannet.Output();
  ASSERT_TRUE(gannet.WaitFor("ftp>")) << gannet.Output();
  gannet.Send("put small.txt\r");
  ASSERT_TRUE(gannet.WaitFor("\n226 ", 10s)) << gannet.Output();
  ASSERT_TRUE(gannet.WaitFor("ftp>")) << gannet.Output();
  gannet.Send("bye\r");
  EXPECT_EQ(gannet.WaitForExit(), 0) << gannet.Output();
  const std::string &out = gannet.Output();
  EXPECT_EQ(out.find("\n?"), std::string::npos) << out;
  EXPECT_EQ(testsupport::ReadFile(server.Root() / "small.txt"), "small");
}

// How often text stands in the memory of a running process, read as a core
// file would hold it (its writable mappings). -1 when the memory cannot be
// read.
int TimesInMemory(pid_t pid, const std::string &text) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (!maps || mem < 0) return -1;
  int found = 0;
  std::string buffer;
  for (std::string line; std::getline(maps, line);) {
    unsigned long long begin = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s", &begin, &end, perms) != 3) continue;
    // Writable data only; the sanitizer's shadow (terabytes) is not data.
    if (perms[0] != 'r' || perms[1] != 'w' || end - begin > (1ull << 30)) continue;
    constexpr unsigned long long kChunk = 4 << 20;
    for (unsigned long long at = begin; at < end; at += kChunk) {
      const unsigned long long size = std::min(kChunk + text.size(), end - at);
      buffer.resize(size);
      const ssize_t n = ::pread(mem, buffer.data(), size, static_cast<off_t>(at));
      if (n <= 0) continue;
      const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
      for (auto hit = piece.find(text); hit != std::string_view::npos; hit = piece.find(text, hit + 1)) {
        if (hit < kChunk) ++found;  // the overlap is counted with the next chunk
      }
    }
  }
  ::close(mem);
  return found;
}

// Once the login is done Gannet holds no copy of the password, typed on the
// command line or at the hidden prompt: a core file (there is none, the
// process is not dumpable) would not show it either.
TEST(KeysTest, NoCopyOfThePasswordIsKeptAfterTheLogin) {
  std::random_device random;
  std::string password = "pw-";
  for (int i = 0; i < 24; ++i) password += static_cast<char>('a' + random() % 26);
  TestFtpServer server({{"--password", password}, false});
  testsupport::TempDir cwd("gannet-cwd");
  gannettest::PtySession gannet(cwd.Path());
  ASSERT_TRUE(gannet.WaitFor("ftp>")) << gannet.Output();
  gannet.Send("open " + server.Host() + " tester " + password + "\r");
  ASSERT_TRUE(gannet.WaitFor("Detected host type: Unix")) << gannet.Output();
  ASSERT_TRUE(gannet.WaitFor("ftp>")) << gannet.Output();
  const int after_line = TimesInMemory(gannet.Pid(), password);
  if (after_line < 0) GTEST_SKIP() << "the memory of another process cannot be read here";
  EXPECT_EQ(after_line, 0) << "copies after a login with the password on the line";
  gannet.Send("close\r");
  ASSERT_TRUE(gannet.WaitFor("ftp>")) << gannet.Output();
  gannet.Send("open " + server.Host() + " tester\r");
  ASSERT_TRUE(gannet.WaitFor("password: ")) << gannet.Output();
  gannet.Send(password + "\r");
  ASSERT_TRUE(gannet.WaitFor("Detected host type: Unix")) << gannet.Output();
  ASSERT_TRUE(gannet.WaitFor("ftp>")) << gannet.Output();
  EXPECT_EQ(TimesInMemory(gannet.Pid(), password), 0) << "copies after a login at the hidden prompt";
  gannet.Send("bye\r");
  EXPECT_EQ(gannet.WaitForExit(), 0) << gannet.Output();
}

// A listing that comes faster than the terminal shows it keeps the queue
// full; Escape still stops it, and the prompt comes back.
TEST(KeysTest, EscapeStopsAnEndlessListing) {
  TestFtpServer server({{"--endless-listing"}, false});
  testsupport::TempDir cwd("gannet-cwd");
  gannettest::PtySession gannet(cwd.Path());
  LogIn(gannet, server);
  gannet.Send("dir\r");
  ASSERT_TRUE(gannet.WaitFor(" endless-000002000")) << "the listing runs";
  gannet.Send("\x1b");
  ASSERT_TRUE(gannet.WaitFor("ftp>", 20s)) << "the prompt is back after Escape";
  gannet.Send("NOOP\r");
  ASSERT_TRUE(gannet.WaitFor("\n200 ")) << "the connection still works";
  ASSERT_TRUE(gannet.WaitFor("ftp>"));
  gannet.Send("bye\r");
  EXPECT_EQ(gannet.WaitForExit(), 0);
}

// Ctrl+C during a transfer disconnects, saying so once; a closed terminal
// window or a kill ends the program as Ctrl+C does, quietly. Either way the
// program ends with zero, leaves the terminal as it found it and leaves no
// part of the download.
TEST(KeysTest, StoppedDuringATransferEndsWithZeroAndRestoresTheTerminal) {
  struct Case {
    const char *name;
    void (*stop)(gannettest::PtySession &gannet);
    std::size_t disconnect_lines;  // "### Disconnecting ###" shown
  };
  const Case cases[] = {
      {.name = "control_c", .stop = [](gannettest::PtySession &gannet) { gannet.Send("\x03"); }, .disconnect_lines = 1},
      {.name = "terminate",
       .stop = [](gannettest::PtySession &gannet) { gannet.Signal(SIGTERM); },
       .disconnect_lines = 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SlowDownload download;
    ASSERT_NO_FATAL_FAILURE(download.Start());
    auto &gannet = download.gannet;
    WaitForTransferStart(gannet);
    c.stop(gannet);
    if (c.disconnect_lines > 0) {
      ASSERT_TRUE(gannet.WaitFor("\n### Disconnecting ###", 10s)) << gannet.Output();
    }
    EXPECT_EQ(gannet.WaitForExit(10s), 0) << gannet.Output();
    EXPECT_EQ(TimesShown(gannet.Output(), "### Disconnecting ###"), c.disconnect_lines) << gannet.Output();
    EXPECT_TRUE(gannet.TerminalInLineModeWithEcho()) << "the terminal is left as it was found";
    EXPECT_TRUE(std::filesystem::is_empty(download.cwd.Path())) << "no part of the download is left";
  }
}

TEST(KeysTest, ControlCAtThePromptDisconnectsAndEndsWithZero) {
  // A server slow to answer QUIT keeps the exit step waiting, and pumping.
  TestFtpServer server({{"--delay", "QUIT=0.5"}, false});
  testsupport::TempDir cwd("gannet-cwd");
  gannettest::PtySession gannet(cwd.Path());
  LogIn(gannet, server);
  gannet.Send("NOO");  // half a line typed
  gannet.Send("\x03");
  ASSERT_TRUE(gannet.WaitFor("\n### Disconnecting ###")) << gannet.Output();
  EXPECT_EQ(gannet.WaitForExit(), 0) << gannet.Output();
  EXPECT_EQ(TimesShown(gannet.Output(), "### Disconnecting ###"), 1u) << gannet.Output();
}

TEST(KeysTest, ControlDEndsAsByeDoes) {
  TestFtpServer server;
  testsupport::TempDir cwd("gannet-cwd");
  gannettest::PtySession gannet(cwd.Path());
  LogIn(gannet, server);
  gannet.Send("\x04");
  ASSERT_TRUE(gannet.WaitFor("QUIT")) << gannet.Output();
  EXPECT_EQ(gannet.WaitForExit(), 0) << gannet.Output();
}

// Line editing: a typed line can be corrected before Enter, and the history
// brings back the previous command.
TEST(KeysTest, LineEditingAndHistory) {
  testsupport::TempDir cwd("gannet-cwd");
  gannettest::PtySession gannet(cwd.Path());
  ASSERT_TRUE(gannet.WaitFor("ftp>")) << gannet.Output();
  gannet.Send(
      "mode x\x7f"
      "a\r");  // backspace over the x
  ASSERT_TRUE(gannet.WaitFor("mode is ascii")) << gannet.Output();
  ASSERT_TRUE(gannet.WaitFor("ftp>")) << gannet.Output();
  gannet.Send("mode b\r");
  ASSERT_TRUE(gannet.WaitFor("mode is binary")) << gannet.Output();
  ASSERT_TRUE(gannet.WaitFor("ftp>")) << gannet.Output();
  gannet.Send("\x10\x10\r");  // Ctrl+P twice: "mode a" again
  ASSERT_TRUE(gannet.WaitFor("mode is ascii")) << gannet.Output();
  gannet.Send("bye\r");
  EXPECT_EQ(gannet.WaitForExit(), 0) << gannet.Output();
}

}  // namespace
