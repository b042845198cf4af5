// A started library and a test server for each test; helpers that record
// what the library posts to a sink.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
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
  const FtpSink *Sink() const { return &sink_; }
  // Marks a message number whose lparam is text (listing lines, dialogue).
  void TextMessage(unsigned message) { text_messages_.push_back(message); }
  std::vector<Message> Messages() const;
  std::vector<std::string> Texts(unsigned message) const;
  // Waits (up to 20 s) for the end message (wparam 1) of that number; its lparam.
  intptr_t WaitForEnd(unsigned message);
  int Pumps() const { return pumps_; }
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

// The command lines of a library trace, in order (reply lines and notes in
// parentheses left out; the password shows as "PASS ****").
std::vector<std::string> CommandLines(const std::string &trace);

// The library's whole trace while operation ran (written for the while to a
// file in dir).
std::string TraceOf(const std::filesystem::path &dir, const std::function<void()> &operation);

// The commands sent while operation ran, read from the library's trace.
inline std::vector<std::string> CommandsOf(const std::filesystem::path &dir, const std::function<void()> &operation) {
  return CommandLines(TraceOf(dir, operation));
}

// The first word of each command ("EPRT |1|127.0.0.1|4711|" gives "EPRT").
std::vector<std::string> Verbs(const std::vector<std::string> &commands);

// True when one of the commands starts with the text (a verb, or a verb and
// its argument).
bool AnyStartsWith(const std::vector<std::string> &commands, const std::string &start);

// A table row's own server, started with the row's fault switches, and a
// fresh library (no sink, synchronous mode) released at the end: rows share
// nothing a refusal or a broken reply may have left behind.
class RowSession {
 public:
  explicit RowSession(std::vector<std::string> fault_switches, int timeout_seconds = 0);
  ~RowSession();
  RowSession(const RowSession &) = delete;
  RowSession &operator=(const RowSession &) = delete;
  // Connects and logs in with the server's user (FtpLogin); true when it did.
  bool LogIn();
  std::vector<std::string> CommandsOf(const std::function<void()> &operation) {
    return ftp4wtest::CommandsOf(local.Path(), operation);
  }

  testsupport::TestFtpServer server;
  testsupport::TempDir local{"ftp4w-row"};
};

// FtpInit with a recording sink, synchronous mode, FtpRelease at the end.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the server (with fault switches) and connects and logs in.
  void StartServer(testsupport::FtpServerOptions options = {});
  void ConnectAndLogin();
  std::string TraceOf(const std::function<void()> &operation) { return ftp4wtest::TraceOf(local_.Path(), operation); }
  // The commands sent while operation ran (see the free CommandsOf).
  std::vector<std::string> CommandsOf(const std::function<void()> &operation) {
    return ftp4wtest::CommandsOf(local_.Path(), operation);
  }

  RecordingSink init_sink_;
  std::unique_ptr<testsupport::TestFtpServer> server_;
  testsupport::TempDir local_{"ftp4w-local"};
};

// The lines of a text, without their line ends.
std::vector<std::string> LinesOf(const std::string &text);

// A client test that also reads the server's side of the dialogue: what
// the server took and answered, in the order it did.
class DialogueTest : public LibraryTest {
 protected:
  // Starts the server with the fault switches and its dialogue file, then
  // connects and logs in.
  void StartWith(std::vector<std::string> args);
  // The server's dialogue from the first line that starts with `from`.
  std::vector<std::string> ServerDialogueFrom(const std::string &from) const;

  testsupport::TempDir dialogue_dir_{"ftp4w-dialogue"};
  std::filesystem::path dialogue_path_ = dialogue_dir_.Path() / "server.log";
};

}  // namespace ftp4wtest
