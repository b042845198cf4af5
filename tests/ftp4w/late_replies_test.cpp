// Replies that come late or never end: the replies an abort leaves behind,
// a greeting that keeps saying "wait", a listing that trickles, a QUIT that
// is never answered, a download that ends early. Each must end in the right
// result within its bound, and the connection must stay in step.
#include <chrono>
#include <thread>

#include "client_fixture.h"

namespace ftp4wtest {
namespace {

using Clock = std::chrono::steady_clock;
using testsupport::FtpServerOptions;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The server answers ABOR a second late (after the abort has stopped
// waiting for it). The next command must still get its own reply.
class LateAbortReplyTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    StartServer({{"--stall", "ABOR=1.2", "--throttle", "65536"}});
    ConnectAndLogin();
    testsupport::WriteFile(server_->Root() / "there.txt", "here");
    testsupport::WriteFile(server_->Root() / "big", std::string(2 * 1024 * 1024, 'b'));
    testsupport::WriteFile(local_.Path() / "big", std::string(2 * 1024 * 1024, 'b'));
  }
  std::string Local(const std::string &name) const { return (local_.Path() / name).string(); }

  // After each abort: a refused download, a listing and a NOOP, each with
  // its own reply.
  void ExpectInStep() {
    EXPECT_EQ(FtpRecvFile("absent.txt", Local("a").c_str(), 'I', 0, nullptr, 0), FTP4W_ERR_REMOTE_FILE);
    EXPECT_EQ(FtpDir("", Local("list").c_str(), 0, nullptr, 0), 0);
    EXPECT_NE(testsupport::ReadFile(Local("list")).find("there.txt"), std::string::npos);
    EXPECT_EQ(FtpQuote("NOOP", nullptr, 0), 200);
  }
};

TEST_F(LateAbortReplyTest, DownloadIntoAFileThatCannotBeCreated) {
  EXPECT_EQ(FtpRecvFile("there.txt", Local("no/such/dir/x").c_str(), 'I', 0, nullptr, 0), FTP4W_ERR_LOCAL_WRITE);
  ExpectInStep();
}

TEST_F(LateAbortReplyTest, TransfersAbortedFromThePump) {
  for (bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    init_sink_.on_pump = [] {
      if (FtpBytesTransferred() > 0) FtpAbort();
    };
    const int rc = upload ? FtpSendFile(Local("big").c_str(), "up", 'I', 0, nullptr, 0)
                          : FtpRecvFile("big", Local("down").c_str(), 'I', 0, nullptr, 0);
    init_sink_.on_pump = nullptr;
    EXPECT_EQ(rc, -1);
    ExpectInStep();
  }
}

TEST_F(LateAbortReplyTest, AsynchronousTransferAbortedFromTheCallersThread) {
  FtpSetAsynchronousMode();
  RecordingSink progress;
  ASSERT_EQ(FtpSendFile(Local("big").c_str(), "up", 'I', 1, progress.Sink(), 1036), 0);
  while (FtpBytesTransferred() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(FtpAbort(), 0);
  EXPECT_EQ(FtpFlush(), 0);
  EXPECT_EQ(progress.WaitForEnd(1036), -1);
  ExpectInStep();
}

TEST_F(LibraryTest, GreetingOfEndlessWaitRepliesEndsWithinTheTimeOut) {
  // Twelve "120" replies half a second apart: six seconds, past the time-out.
  StartServer({{"--slow-greeting", "0.5:12"}});
  ASSERT_EQ(FtpSetDefaultTimeOut(2), 0);
  const auto start = Clock::now();
  EXPECT_EQ(FtpOpenConnection(server_->Host().c_str()), FTP4W_ERR_TIMEOUT);
  EXPECT_LT(SecondsSince(start), 4.0);
}

TEST_F(LibraryTest, GreetingAfterAFewWaitRepliesIsTaken) {
  StartServer({{"--slow-greeting", "0.2:3"}});
  ASSERT_EQ(FtpSetDefaultTimeOut(5), 0);
  ASSERT_EQ(FtpOpenConnection(server_->Host().c_str()), 0);
  EXPECT_EQ(FtpSendUserName(testsupport::TestFtpServer::kUser), 1);
}

TEST_F(LibraryTest, TricklingListingEndsWithinItsOwnBound) {
  // A byte every 0.3 s never lets the one-second time-out pass, and the
  // listing's 60-odd bytes would take twenty seconds.
  StartServer({{"--trickle", "LIST=0.3"}});
  testsupport::WriteFile(server_->Root() / "a-file-with-a-long-enough-name.txt", "x");
  ConnectAndLogin();
  ASSERT_EQ(FtpSetDefaultTimeOut(1), 0);
  const auto start = Clock::now();
  EXPECT_EQ(FtpDir("", (local_.Path() / "list").c_str(), 1, nullptr, 0), FTP4W_ERR_TIMEOUT);
  EXPECT_LT(SecondsSince(start), 8.0);
  // The abort left the connection in step.
  EXPECT_EQ(FtpQuote("NOOP", nullptr, 0), 200);
}

TEST_F(LibraryTest, QuitToASilentServerWaitsSecondsNotTheTimeOut) {
  StartServer({{"--silent", "QUIT"}});
  ConnectAndLogin();
  ASSERT_EQ(FtpSetDefaultTimeOut(30), 0);
  const auto start = Clock::now();
  EXPECT_EQ(FtpCloseConnection(), 0);
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_EQ(FtpCWD("x"), FTP4W_ERR_NOT_CONNECTED);  // closed all the same
}

TEST_F(LibraryTest, DownloadShorterThanAnnouncedFails) {
  StartServer({{"--short-retr", "5"}});
  ConnectAndLogin();
  testsupport::WriteFile(server_->Root() / "f.bin", std::string(1000, 'f'));
  int result = -2;
  // The short file is not fetched again behind the caller's back.
  EXPECT_EQ(CommandsOf([&] { result = FtpRecvFile("f.bin", (local_.Path() / "f.bin").c_str(), 'I', 0, nullptr, 0); }),
            (std::vector<std::string>{"TYPE I", "EPSV", "RETR f.bin"}));
  EXPECT_EQ(result, FTP4W_ERR_UNEXPECTED_REPLY);
  FtpSetAsynchronousMode();
  RecordingSink end;
  ASSERT_EQ(FtpRecvFile("f.bin", (local_.Path() / "g.bin").c_str(), 'I', 1, end.Sink(), 1036), 0);
  EXPECT_EQ(end.WaitForEnd(1036), FTP4W_ERR_UNEXPECTED_REPLY);
  // A file of the announced size is fine.
  testsupport::WriteFile(server_->Root() / "small.bin", "12345");
  FtpSetSynchronousMode();
  EXPECT_EQ(FtpRecvFile("small.bin", (local_.Path() / "small.bin").c_str(), 'I', 0, nullptr, 0), 0);
  EXPECT_EQ(testsupport::ReadFile(local_.Path() / "small.bin"), "12345");
}

}  // namespace
}  // namespace ftp4wtest
