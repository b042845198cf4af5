// Extra sessions beside the one of FtpInit: each with its own connection,
// used from its own thread, all in one process.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client_fixture.h"

namespace ftp4wtest {
namespace {

using testsupport::ReadFile;
using testsupport::TestFtpServer;
using testsupport::WriteFile;

// Logs the calling thread's session in and sends one file over it.
int LoginAndSend(const std::string &host, const std::string &local, const std::string &remote) {
  int rc = FtpOpenConnection(host.c_str());
  if (rc != 0) return rc;
  rc = FtpSendUserName(TestFtpServer::kUser);
  if (rc != 0 && rc != 1) return rc;
  rc = FtpSendPasswd(TestFtpServer::kPassword);
  if (rc != 0) return rc;
  return FtpSendFile(local.c_str(), remote.c_str(), 'I', 0, nullptr, 0);
}

TEST_F(LibraryTest, ExtraSessionsSendAtTheSameTimeEachOnItsOwnConnection) {
  ConnectAndLogin();
  constexpr int kSessions = 3;
  std::vector<Ftp4wSession *> sessions;
  for (int i = 0; i < kSessions; ++i) {
    sessions.push_back(FtpNewSession());
    ASSERT_NE(sessions.back(), nullptr);
  }
  std::vector<std::string> contents;
  for (int i = 0; i < kSessions; ++i) {
    contents.push_back(std::string(300000 + i * 7777, static_cast<char>('a' + i)));
    WriteFile(local_.Path() / ("f" + std::to_string(i)), contents.back());
  }
  std::vector<int> results(kSessions, -99);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSessions; ++i) {
    threads.emplace_back([&, i] {
      EXPECT_EQ(FtpUseSession(sessions[static_cast<std::size_t>(i)]), 0);
      results[static_cast<std::size_t>(i)] =
          LoginAndSend(server_->Host(), (local_.Path() / ("f" + std::to_string(i))).string(),
                       "up" + std::to_string(i) + ".bin");
      FtpCloseConnection();
    });
  }
  for (auto &t : threads) t.join();
  for (int i = 0; i < kSessions; ++i) {
    EXPECT_EQ(results[static_cast<std::size_t>(i)], 0) << i;
    EXPECT_EQ(ReadFile(server_->Root() / ("up" + std::to_string(i) + ".bin")), contents[static_cast<std::size_t>(i)])
        << i;
  }
  // The session of FtpInit was left alone and still works on this thread.
  char dir[64] = {};
  EXPECT_EQ(FtpPWD(dir, sizeof dir), 0);
  EXPECT_STREQ(dir, "/");
  // Extra sessions never show in the shared record: it names the first connection.
  EXPECT_EQ(FtpDataPtr()->port, server_->Port());
  for (auto *s : sessions) EXPECT_EQ(FtpFreeSession(s), 0);
}

TEST_F(LibraryTest, ExtraSessionHandlesThatAreNoLiveSession) {
  StartServer();
  Ftp4wSession *session = FtpNewSession();
  ASSERT_NE(session, nullptr);
  int bogus = 0;
  EXPECT_EQ(FtpUseSession(reinterpret_cast<Ftp4wSession *>(&bogus)), 1000);
  EXPECT_EQ(FtpFreeSession(reinterpret_cast<Ftp4wSession *>(&bogus)), 1000);

  ASSERT_EQ(FtpUseSession(session), 0);
  EXPECT_EQ(FtpOpenConnection(server_->Host().c_str()), 0);
  ASSERT_EQ(FtpFreeSession(session), 0);
  // The thread still has the freed one chosen: no session, not another one.
  EXPECT_EQ(FtpPWD(nullptr, 0), 1002);
  EXPECT_EQ(FtpFreeSession(session), 1000);
  EXPECT_EQ(FtpUseSession(nullptr), 0);
  EXPECT_EQ(FtpOpenConnection(server_->Host().c_str()), 0);  // the session of FtpInit again
}

TEST_F(LibraryTest, ExtraSessionStartsWithTheSettingsAndTraceOfTheFirst) {
  StartServer();
  const auto trace = local_.Path() / "trace.log";
  const int fd = ::open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  FtpLogTo(fd);
  FtpSetPassiveMode(0);
  Ftp4wSession *session = FtpNewSession();
  ASSERT_NE(session, nullptr);
  std::thread worker([&] {
    ASSERT_EQ(FtpUseSession(session), 0);
    EXPECT_EQ(FtpIsAsynchronousMode(), 0);  // the fixture made the first synchronous
    WriteFile(local_.Path() / "a.txt", "abc");
    EXPECT_EQ(LoginAndSend(server_->Host(), (local_.Path() / "a.txt").string(), "a.txt"), 0);
  });
  worker.join();
  FtpFreeSession(session);
  FtpLogTo(-1);
  ::close(fd);
  const std::string text = ReadFile(trace);
  EXPECT_NE(text.find("EPRT |1|127.0.0.1|"), std::string::npos) << text;  // active mode, as set before
  EXPECT_NE(text.find("STOR a.txt"), std::string::npos) << text;
  EXPECT_EQ(ReadFile(server_->Root() / "a.txt"), "abc");
}

TEST_F(LibraryTest, ThePumpRunsOnlyOnTheThreadOfFtpInit) {
  StartServer({{"--delay", "PWD=0.6"}});
  ConnectAndLogin();
  const int before = init_sink_.Pumps();
  std::thread other([] {
    char dir[64] = {};
    EXPECT_EQ(FtpPWD(dir, sizeof dir), 0);  // the session of FtpInit, from another thread
  });
  other.join();
  EXPECT_EQ(init_sink_.Pumps(), before);
  char dir[64] = {};
  EXPECT_EQ(FtpPWD(dir, sizeof dir), 0);
  EXPECT_GT(init_sink_.Pumps(), before);
}

TEST_F(LibraryTest, ReleaseFreesTheExtraSessions) {
  StartServer();
  Ftp4wSession *session = FtpNewSession();
  ASSERT_NE(session, nullptr);
  FtpRelease();
  EXPECT_EQ(FtpUseSession(session), 1000);
  EXPECT_EQ(FtpNewSession(), nullptr);  // none before FtpInit
  FtpInit(init_sink_.Sink());
  FtpSetSynchronousMode();
}

}  // namespace
}  // namespace ftp4wtest
