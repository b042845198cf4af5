// A sink belongs to the library only while the caller lets it: once the
// caller has withdrawn it (FtpSetVerboseMode(0)) or released the library,
// nothing more is posted to it, and a post still running on the worker has
// returned before the withdrawing call does.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "client_fixture.h"

namespace ftp4wtest {
namespace {

using namespace std::chrono_literals;

// A dialogue sink whose first post from the worker thread takes its time,
// and that writes to itself when it is done: after it was deleted, that
// write is a use after free.
struct SlowVerboseSink {
  FtpSink sink{this, &SlowVerboseSink::Post, nullptr};
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> in_slow_post{false};
  std::atomic<bool> slow_post_done{false};
  int lines = 0;

  static void Post(void *context, unsigned, uintptr_t, intptr_t) {
    auto *self = static_cast<SlowVerboseSink *>(context);
    if (std::this_thread::get_id() != self->caller && !self->slow_post_done.exchange(true)) {
      self->in_slow_post = true;
      std::this_thread::sleep_for(300ms);
    }
    ++self->lines;
  }
};

TEST_F(LibraryTest, WithdrawingTheDialogueSinkWaitsForAPostInFlight) {
  ConnectAndLogin();
  FtpSetAsynchronousMode();
  auto verbose = std::make_unique<SlowVerboseSink>();
  ASSERT_EQ(FtpSetVerboseMode(1, &verbose->sink, 1034), 0);
  RecordingSink listing;
  ASSERT_EQ(FtpDir("", nullptr, 1, listing.Sink(), 1035), 0);
  while (!verbose->in_slow_post) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(FtpSetVerboseMode(0, nullptr, 0), 0);
  const int lines_when_withdrawn = verbose->lines;
  EXPECT_GE(lines_when_withdrawn, 1) << "the post in flight has returned";
  verbose.reset();  // the caller's to free now
  EXPECT_EQ(listing.WaitForEnd(1035), 0);
}

// The whole unload sequence run from inside a listing post: the lines the
// worker still holds are not posted, nor is the end.
TEST_F(LibraryTest, NothingIsPostedAfterAnUnloadFromInsideAPost) {
  StartServer();
  for (int i = 0; i < 2000; ++i) {
    testsupport::WriteFile(server_->Root() / ("name-" + std::to_string(i) + ".txt"), "");
  }
  ConnectAndLogin();
  FtpSetAsynchronousMode();
  struct Counting {
    std::atomic<bool> unloaded{false};
    std::atomic<int> after{0};
    std::atomic<bool> first{true};
  } counting;
  FtpSink sink{&counting,
               [](void *context, unsigned, uintptr_t, intptr_t) {
                 auto *c = static_cast<Counting *>(context);
                 if (c->unloaded) {
                   ++c->after;
                   return;
                 }
                 if (c->first.exchange(false)) {
                   FtpAbort();
                   FtpFlush();
                   FtpCloseConnection();
                   FtpLocalClose();
                   FtpRelease();
                   c->unloaded = true;
                 }
               },
               nullptr};
  ASSERT_EQ(FtpDir("", nullptr, 0, &sink, 1035), 0);
  while (!counting.unloaded) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(500ms);  // the worker has ended by now
  EXPECT_EQ(counting.after.load(), 0);
  EXPECT_EQ(FtpRelease(), FTP4W_ERR_RELEASE_WITHOUT_INIT);  // released already
}

}  // namespace
}  // namespace ftp4wtest
