// Abort and the unload sequence (abort, flush, close, local close, release)
// from every state: from the caller's thread, from inside the library's own
// pump in the middle of a blocking transfer, and while a worker runs.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "client_fixture.h"

namespace ftp4wtest {
namespace {

using Clock = std::chrono::steady_clock;

void UnloadSequence() {
  FtpAbort();
  FtpFlush();
  FtpCloseConnection();
  FtpLocalClose();
  FtpRelease();
}

class SlowServerTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    StartServer({{"--throttle", "65536"}});
    ConnectAndLogin();
    // 4 MiB at 64 KiB/s: a minute, unless aborted.
    big_ = std::string(4 * 1024 * 1024, 'b');
    testsupport::WriteFile(local_.Path() / "big", big_);
    testsupport::WriteFile(server_->Root() / "big", big_);
  }
  std::string Local(const char *name) { return (local_.Path() / name).string(); }
  std::string big_;
};

TEST_F(SlowServerTest, AbortFromThePumpEndsSynchronousTransfers) {
  const auto trace_path = local_.Path() / "trace.log";
  const int trace = ::open(trace_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(trace, 0);
  FtpLogTo(trace);
  for (bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    Clock::time_point asked{};
    init_sink_.on_pump = [&] {
      if (FtpBytesTransferred() > 0 && asked == Clock::time_point{}) {
        asked = Clock::now();
        if (upload) {
          EXPECT_EQ(FtpBytesToBeTransferred(), static_cast<int64_t>(big_.size()));
        }
        FtpAbort();
      }
    };
    const int rc = upload ? FtpSendFile(Local("big").c_str(), "up", 'I', 0, nullptr, 0)
                          : FtpRecvFile("big", Local("down").c_str(), 'I', 0, nullptr, 0);
    init_sink_.on_pump = nullptr;
    EXPECT_EQ(rc, -1);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
    // The connection is still in step afterwards.
    EXPECT_EQ(FtpQuote("NOOP", nullptr, 0), 200);
  }
  FtpLogTo(-1);
  ::close(trace);
  // Each abort sent ABOR and the server confirmed it.
  const std::string dialogue = testsupport::ReadFile(trace_path);
  std::size_t at = 0;
  for (int i = 0; i < 2; ++i) {
    at = dialogue.find("ABOR\n", at);
    ASSERT_NE(at, std::string::npos) << dialogue;
    EXPECT_NE(dialogue.find("ABOR command successful", at), std::string::npos) << dialogue;
    ++at;
  }
}

TEST_F(SlowServerTest, AbortFromTheCallerEndsAsynchronousTransfer) {
  FtpSetAsynchronousMode();
  RecordingSink progress;
  ASSERT_EQ(FtpRecvFile("big", Local("down").c_str(), 'I', 1, progress.Sink(), 1036), 0);
  while (FtpBytesTransferred() == 0) std::this_thread::yield();
  EXPECT_EQ(FtpCWD("x"), FTP4W_ERR_BUSY);  // one operation at a time
  EXPECT_EQ(FtpCloseConnection(), FTP4W_ERR_BUSY);
  const auto asked = Clock::now();
  EXPECT_EQ(FtpAbort(), 0);
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
  EXPECT_EQ(progress.WaitForEnd(1036), -1);
  EXPECT_EQ(FtpQuote("NOOP", nullptr, 0), 200);
}

TEST_F(LibraryTest, ProgressIsPostedAFewTimesASecondNotPerChunk) {
  StartServer();
  ConnectAndLogin();
  // In slices of 4 KiB: two thousand chunks, but only a few progress steps.
  testsupport::WriteFile(server_->Root() / "p.bin", std::string(8 * 1024 * 1024, 'p'));
  FtpSetNewSlices(4096, 4096);
  FtpSetAsynchronousMode();
  RecordingSink progress;
  const auto start = Clock::now();
  ASSERT_EQ(FtpRecvFile("p.bin", (local_.Path() / "p.bin").c_str(), 'I', 1, progress.Sink(), 1036), 0);
  EXPECT_EQ(progress.WaitForEnd(1036), 0);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  int steps = 0;
  for (const auto &m : progress.Messages()) {
    EXPECT_EQ(m.message, 1036u);
    if (m.wparam == 0) ++steps;
  }
  EXPECT_GE(steps, 1);  // the first chunk shows at once
  EXPECT_LE(steps, elapsed / 200 + 2);
}

TEST_F(SlowServerTest, UnloadSequenceFromInsideThePump) {
  for (bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    bool unloaded = false;
    init_sink_.on_pump = [&] {
      if (!unloaded && FtpBytesTransferred() > 0) {
        unloaded = true;
        UnloadSequence();
      }
    };
    const int rc = upload ? FtpSendFile(Local("big").c_str(), "up", 'I', 0, nullptr, 0)
                          : FtpRecvFile("big", Local("down").c_str(), 'I', 0, nullptr, 0);
    init_sink_.on_pump = nullptr;
    EXPECT_TRUE(unloaded);
    EXPECT_TRUE(rc == -1 || rc == FTP4W_ERR_NOT_CONNECTED) << rc;
    EXPECT_EQ(FtpCWD("x"), FTP4W_ERR_NOT_INITIALISED);  // released
    ASSERT_EQ(FtpInit(init_sink_.Sink()), 0);
    FtpSetSynchronousMode();
    ConnectAndLogin();
  }
}

TEST_F(SlowServerTest, UnloadSequenceWhileWorkerRuns) {
  FtpSetAsynchronousMode();
  RecordingSink progress;
  ASSERT_EQ(FtpSendFile(Local("big").c_str(), "up", 'I', 1, progress.Sink(), 1036), 0);
  while (FtpBytesTransferred() == 0) std::this_thread::yield();
  const auto asked = Clock::now();
  UnloadSequence();
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2));
  EXPECT_EQ(progress.WaitForEnd(1036), -1);
  ASSERT_EQ(FtpInit(nullptr), 0);  // for TearDown
}

TEST_F(LibraryTest, UnloadSequenceFromEveryState) {
  // Not initialised, initialised, connected, logged in, and a listing that
  // pumps: none may crash, hang or leave anything behind.
  UnloadSequence();
  UnloadSequence();
  ASSERT_EQ(FtpInit(init_sink_.Sink()), 0);
  UnloadSequence();
  StartServer();
  ASSERT_EQ(FtpInit(init_sink_.Sink()), 0);
  ASSERT_EQ(FtpOpenConnection(server_->Host().c_str()), 0);
  UnloadSequence();
  ASSERT_EQ(FtpInit(init_sink_.Sink()), 0);
  ConnectAndLogin();
  UnloadSequence();
  EXPECT_EQ(FtpDataPtr()->first_task, nullptr);
  ASSERT_EQ(FtpInit(init_sink_.Sink()), 0);
  EXPECT_EQ(WEP(0), 1);
  EXPECT_EQ(FtpRelease(), FTP4W_ERR_RELEASE_WITHOUT_INIT);
  ASSERT_EQ(FtpInit(nullptr), 0);  // for TearDown
}

TEST_F(LibraryTest, PumpRunsDuringASilentWaitAndCanClose) {
  StartServer({{"--silent", "CWD"}});
  ConnectAndLogin();
  int pumps = 0;
  init_sink_.on_pump = [&] {
    if (++pumps == 3) {
      EXPECT_EQ(FtpLocalClose(), 0);
    }
  };
  const auto start = Clock::now();
  EXPECT_EQ(FtpCWD("x"), FTP4W_ERR_NOT_CONNECTED);
  init_sink_.on_pump = nullptr;
  // Three pumps at most 100 ms apart, then the close ends the wait.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(pumps, 3);
}

}  // namespace
}  // namespace ftp4wtest
