// A started library and a test server for each test; helpers that record
// what the library posts to a sink.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ftp4w/ftp4w.h"
#include "test_ftp_server.h"

namespace ftp4wtest {

// Records every message posted to it, from any thread.
class RecordingSink {
 public:
  struct Message {
    unsigned message;
    uintptr_t wparam;
    intptr_t lparam;
    std::string text;  // the lparam text for text messages
  };

  RecordingSink();
  const FtpSink *sink() const { return &sink_; }
  // Marks a message number whose lparam is text (listing lines, dialogue).
  void TextMessage(unsigned message) { text_messages_.push_back(message); }
  std::vector<Message> Messages() const;
  std::vector<std::string> Texts(unsigned message) const;
  // Waits (up to 20 s) for the end message (wparam 1) of that number; its lparam.
  intptr_t WaitForEnd(unsigned message);
  int pumps() const { return pumps_; }
  // Run on each pump call (the caller's thread, in the middle of a call).
  std::function<void()> on_pump;

 private:
  static void Post(void *context, unsigned message, uintptr_t wparam, intptr_t lparam);
  static void Pump(void *context);

  FtpSink sink_{};
  std::vector<unsigned> text_messages_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Message> messages_;
  int pumps_ = 0;
};

// FtpInit with a recording sink, synchronous mode, FtpRelease at the end.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the server (with fault switches) and connects and logs in.
  void StartServer(testsupport::FtpServerOptions options = {});
  void ConnectAndLogin();
  // The commands sent while operation ran, read from the library's trace
  // (reply lines left out).
  std::vector<std::string> CommandsOf(const std::function<void()> &operation);

  RecordingSink init_sink_;
  std::unique_ptr<testsupport::TestFtpServer> server_;
  testsupport::TempDir local_{"ftp4w-local"};
  int trace_ = -1;  // the trace file of the last CommandsOf
};

}  // namespace ftp4wtest
