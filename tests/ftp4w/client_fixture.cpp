#include "client_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>

namespace ftp4wtest {

RecordingSink::RecordingSink() {
  sink_.context = this;
  sink_.post = &RecordingSink::Post;
  sink_.pump = &RecordingSink::Pump;
}

void RecordingSink::Post(void *context, unsigned message, uintptr_t wparam, intptr_t lparam) {
  auto *self = static_cast<RecordingSink *>(context);
  Message m{message, wparam, lparam, {}};
  for (unsigned t : self->text_messages_) {
    if (t == message && wparam == 0 && lparam != 0) m.text = reinterpret_cast<const char *>(lparam);
  }
  std::lock_guard lock(self->mutex_);
  self->messages_.push_back(m);
  self->changed_.notify_all();
}

void RecordingSink::Pump(void *context) {
  auto *self = static_cast<RecordingSink *>(context);
  {
    std::lock_guard lock(self->mutex_);
    ++self->pumps_;
  }
  if (self->on_pump) self->on_pump();
}

std::vector<RecordingSink::Message> RecordingSink::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> RecordingSink::Texts(unsigned message) const {
  std::vector<std::string> texts;
  for (const auto &m : Messages()) {
    if (m.message == message && m.wparam == 0) texts.push_back(m.text);
  }
  return texts;
}

intptr_t RecordingSink::WaitForEnd(unsigned message) {
  std::unique_lock lock(mutex_);
  intptr_t result = 99999;
  changed_.wait_for(lock, std::chrono::seconds(20), [&] {
    for (const auto &m : messages_) {
      if (m.message == message && m.wparam == 1) {
        result = m.lparam;
        return true;
      }
    }
    return false;
  });
  return result;
}

void LibraryTest::SetUp() {
  ASSERT_EQ(FtpInit(init_sink_.sink()), 0);
  FtpSetSynchronousMode();
}

void LibraryTest::TearDown() {
  FtpLogTo(-1);
  if (trace_ >= 0) ::close(trace_);
  FtpAbort();
  FtpLocalClose();
  FtpRelease();
  server_.reset();
}

void LibraryTest::StartServer(testsupport::FtpServerOptions options) {
  server_ = std::make_unique<testsupport::TestFtpServer>(std::move(options));
}

void LibraryTest::ConnectAndLogin() {
  if (!server_) StartServer();
  ASSERT_EQ(FtpOpenConnection(server_->host().c_str()), 0);
  ASSERT_EQ(FtpSendUserName(testsupport::TestFtpServer::kUser), 1);
  ASSERT_EQ(FtpSendPasswd(testsupport::TestFtpServer::kPassword), 0);
}

std::vector<std::string> LibraryTest::CommandsOf(const std::function<void()> &operation) {
  const std::string trace_path = (local_.path() / "trace.log").string();
  if (trace_ >= 0) ::close(trace_);
  trace_ = ::open(trace_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  FtpLogTo(trace_);
  operation();
  FtpLogTo(-1);
  std::istringstream lines(testsupport::ReadFile(trace_path));
  std::vector<std::string> commands;
  static const std::regex command("^[A-Z]{3,4}( .*)?$");
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, command)) commands.push_back(line);
  }
  return commands;
}

}  // namespace ftp4wtest
