/*
 * Turns the client library's callbacks and trace into data that tests can inspect. The recording
 * sink stores posted messages under a lock, while the fixtures start a server, initialise the
 * library in synchronous mode and release it at the end. To see what was sent, the trace goes to a
 * file around one operation, and the helpers filter that text into command lines or verbs.
 */
#include "client_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>

namespace ftp4wtest {

// The context pointer leads the static callbacks back to this object, so it must outlive the
// library's use of the sink.
RecordingSink::RecordingSink() {
  sink_.context = this;
  sink_.post = &RecordingSink::Post;
  sink_.pump = &RecordingSink::Pump;
}

// Text behind lparam is copied during the call, so the record does not depend on the sender's
// buffer afterwards. The list of text numbers is read outside the lock: register them before
// messages can arrive.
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
  // Runs after the lock is released, so the callback may use Messages or Texts, which take the
  // same non-recursive mutex.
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

// Looks through everything recorded so far, so an end message that came before the wait counts
// too. Messages are not consumed: a second wait for the same number returns the first result
// again. 99999 means none came in time.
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
  ASSERT_EQ(FtpInit(init_sink_.Sink()), 0);
  FtpSetSynchronousMode();
}

void LibraryTest::TearDown() {
  FtpLogTo(-1);
  FtpAbort();
  FtpLocalClose();
  FtpRelease();
  server_.reset();
}

void LibraryTest::StartServer(testsupport::FtpServerOptions options) {
  server_ = std::make_unique<testsupport::TestFtpServer>(std::move(options));
}

// A failed ASSERT leaves only this function; the calling test goes on.
void LibraryTest::ConnectAndLogin() {
  if (!server_) StartServer();
  ASSERT_EQ(FtpOpenConnection(server_->Host().c_str()), 0);
  ASSERT_EQ(FtpSendUserName(testsupport::TestFtpServer::kUser), 1);
  ASSERT_EQ(FtpSendPasswd(testsupport::TestFtpServer::kPassword), 0);
}

namespace {

testsupport::FtpServerOptions WithSwitches(std::vector<std::string> fault_switches) {
  testsupport::FtpServerOptions options;
  options.args = std::move(fault_switches);
  return options;
}

}  // namespace

RowSession::RowSession(std::vector<std::string> fault_switches, int timeout_seconds)
    : server(WithSwitches(std::move(fault_switches))) {
  EXPECT_EQ(FtpInit(nullptr), 0);
  FtpSetSynchronousMode();
  if (timeout_seconds > 0) {
    EXPECT_EQ(FtpSetDefaultTimeOut(timeout_seconds), 0);
  }
}

// The body runs before the members are destroyed, so the library is released while the server and
// the local directory still exist.
RowSession::~RowSession() { FtpRelease(); }

bool RowSession::LogIn() { return FtpLogin(server.Host().c_str(), server.kUser, server.kPassword, nullptr, 0) == 0; }

std::vector<std::string> CommandLines(const std::string &trace) {
  std::istringstream lines(trace);
  std::vector<std::string> commands;
  // Takes three or four capitals, alone or followed by a space: CDUP and STOR up match, a reply
  // such as 200 OK does not.
  static const std::regex command("^[A-Z]{3,4}( .*)?$");
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, command)) commands.push_back(line);
  }
  return commands;
}

std::string TraceOf(const std::filesystem::path &dir, const std::function<void()> &operation) {
  const std::string trace_path = (dir / "trace.log").string();
  const int trace = ::open(trace_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(trace, 0) << trace_path;
  EXPECT_EQ(FtpLogTo(trace), 0);
  operation();
  FtpLogTo(-1);  // returns when no trace write is running any more
  if (trace >= 0) ::close(trace);
  return testsupport::ReadFile(trace_path);
}

std::vector<std::string> LinesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void DialogueTest::StartWith(std::vector<std::string> args) {
  args.push_back("--dialogue");
  args.push_back(dialogue_path_.string());
  StartServer({args});
  ConnectAndLogin();
}

std::vector<std::string> DialogueTest::ServerDialogueFrom(const std::string &from) const {
  const std::vector<std::string> all = LinesOf(testsupport::ReadFile(dialogue_path_));
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].rfind(from, 0) == 0) return std::vector<std::string>(all.begin() + static_cast<long>(i), all.end());
  return {};
}

std::vector<std::string> Verbs(const std::vector<std::string> &commands) {
  std::vector<std::string> verbs;
  // Without a space, find gives npos and substr keeps the whole command, as for CDUP.
  for (const auto &c : commands) verbs.push_back(c.substr(0, c.find(' ')));
  return verbs;
}

bool AnyStartsWith(const std::vector<std::string> &commands, const std::string &start) {
  for (const auto &c : commands) {
    // A plain prefix test: STOR up also matches STOR up2.
    if (c.rfind(start, 0) == 0) return true;
  }
  return false;
}

}  // namespace ftp4wtest
