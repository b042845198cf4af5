// A rename sends RNFR and RNTO in one go and reads both replies, whatever
// the first one says; an RNFR left open by a command sent unchanged keeps
// the two apart. After an upload the library tells the size that the
// server confirmed, and only then.
#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "client_fixture.h"

namespace ftp4wtest {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The library's trace and the server's side of the dialogue, both read
// after the operation.
class RenameTest : public DialogueTest {
 protected:
  // The whole trace of the operation, reply lines included.
  Lines TraceLinesOf(const std::function<void()> &operation) { return LinesOf(TraceOf(operation)); }
};

TEST_F(RenameTest, BothCommandsGoBeforeTheFirstReply) {
  StartWith({});
  testsupport::WriteFile(server_->Root() / "a", "1");
  int result = -1;
  const Lines trace = TraceLinesOf([&] { result = FtpRenameFile("a", "b"); });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(trace.size(), 4u) << testing::PrintToString(trace);
  EXPECT_EQ(trace[0], "RNFR a");
  EXPECT_EQ(trace[1], "RNTO b");
  EXPECT_EQ(trace[2].substr(0, 4), "350 ");
  EXPECT_EQ(trace[3].substr(0, 4), "250 ");
  EXPECT_TRUE(fs::exists(server_->Root() / "b"));
  EXPECT_FALSE(fs::exists(server_->Root() / "a"));
}

struct RefusedRenameCase {
  const char *label;
  std::vector<std::string> server_args;
  Lines server_saw;  // the server's dialogue from RNFR to the next command's reply
};

void PrintTo(const RefusedRenameCase &c, std::ostream *os) { *os << c.label; }

class RefusedRename : public RenameTest, public ::testing::WithParamInterface<RefusedRenameCase> {};

// Either refusal is the rename's failure; both replies are read, so that
// the next command gets its own reply, and nothing was renamed.
TEST_P(RefusedRename, IsAFailureAndLeavesNoReplyBehind) {
  const RefusedRenameCase &c = GetParam();
  StartWith(c.server_args);
  testsupport::WriteFile(server_->Root() / "a", "1");
  EXPECT_EQ(FtpRenameFile("a", "b"), FTP4W_ERR_FILE_ACTION);
  char made[80] = "";
  EXPECT_EQ(FtpMKD("next", made, sizeof made), 0);
  EXPECT_STREQ(made, "/next");
  EXPECT_EQ(ServerDialogueFrom("> RNFR"), c.server_saw);
  EXPECT_TRUE(fs::exists(server_->Root() / "a"));
  EXPECT_FALSE(fs::exists(server_->Root() / "b"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedRename,
                         ::testing::Values(RefusedRenameCase{"rnfr_refused",
                                                             {"--refuse", "RNFR=550 No such file or directory."},
                                                             {"> RNFR a", "< 550 No such file or directory.",
                                                              "> RNTO b",
                                                              "< 503 Bad sequence of commands: use RNFR first.",
                                                              "> MKD next", "< 257 \"/next\" directory created."}},
                                           RefusedRenameCase{"rnto_refused",
                                                             {"--refuse", "RNTO=553 Cannot rename over a file."},
                                                             {"> RNFR a", "< 350 Ready for destination name.",
                                                              "> RNTO b", "< 553 Cannot rename over a file.",
                                                              "> MKD next", "< 257 \"/next\" directory created."}}),
                         [](const ::testing::TestParamInfo<RefusedRenameCase> &info) { return info.param.label; });

// This server, as some do, keeps the source of an accepted RNFR through a
// later refused one. After an RNFR sent unchanged, a rename whose own
// source is missing must not send its RNTO: that would rename the other
// file over the target.
TEST_F(RenameTest, AnRnfrSentUnchangedKeepsTheNextRenameInStep) {
  StartWith({});
  testsupport::WriteFile(server_->Root() / "keep", "kept");
  testsupport::WriteFile(server_->Root() / "target", "target");
  EXPECT_EQ(FtpQuote("RNFR keep", nullptr, 0), 350);
  EXPECT_EQ(FtpRenameFile("absent", "target"), FTP4W_ERR_FILE_ACTION);
  EXPECT_EQ(testsupport::ReadFile(server_->Root() / "target"), "target");
  EXPECT_EQ(testsupport::ReadFile(server_->Root() / "keep"), "kept");
  // Once a rename's RNTO went, renames go in one round trip again.
  testsupport::WriteFile(server_->Root() / "a", "1");
  EXPECT_EQ(FtpRenameFile("a", "b"), 0);
  const Lines trace = TraceLinesOf([&] { EXPECT_EQ(FtpRenameFile("b", "c"), 0); });
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[1], "RNTO c");
}

// ---- A rename that asks for the next transfer's port -----------------------

struct PreparedPortCase {
  const char *label;
  std::vector<std::string> server_args;
  bool active_mode;
  bool command_between;  // a directory is made between the rename and the upload
  Lines rename_sends;    // commands of FtpRenameFileBeforeTransfer
  Lines upload_sends;    // commands of the FtpSendFile after it
};

void PrintTo(const PreparedPortCase &c, std::ostream *os) { *os << c.label; }

class PreparedPort : public RenameTest, public ::testing::WithParamInterface<PreparedPortCase> {};

TEST_P(PreparedPort, TheNextUploadUsesItOrAsksAgain) {
  const PreparedPortCase &c = GetParam();
  StartWith(c.server_args);
  if (c.active_mode) FtpSetPassiveMode(0);
  const fs::path local = local_.Path() / "page.html";
  testsupport::WriteFile(local, "<html>");
  // An upload first: the type is set and a refused EPSV is known.
  ASSERT_EQ(FtpSendFile(local.c_str(), ".part", 'I', 0, nullptr, 0), 0);
  EXPECT_EQ(CommandsOf([&] { EXPECT_EQ(FtpRenameFileBeforeTransfer(".part", "page.html"), 0); }), c.rename_sends);
  if (c.command_between) {
    ASSERT_EQ(FtpMKD("sub", nullptr, 0), 0);
  }
  Lines upload = CommandsOf([&] { EXPECT_EQ(FtpSendFile(local.c_str(), "next.html", 'I', 0, nullptr, 0), 0); });
  // The address of an active connection differs from run to run.
  for (std::string &line : upload)
    if (line.rfind("EPRT ", 0) == 0) line = "EPRT";
  EXPECT_EQ(upload, c.upload_sends);
  EXPECT_EQ(testsupport::ReadFile(server_->Root() / "page.html"), "<html>");
  EXPECT_EQ(testsupport::ReadFile(server_->Root() / "next.html"), "<html>");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreparedPort,
    ::testing::Values(
        PreparedPortCase{"used", {}, false, false, {"RNFR .part", "RNTO page.html", "EPSV"}, {"STOR next.html"}},
        PreparedPortCase{"dropped_by_a_command_between",
                         {},
                         false,
                         true,
                         {"RNFR .part", "RNTO page.html", "EPSV"},
                         {"EPSV", "STOR next.html"}},
        // The server no longer listens on the port it gave: the upload asks again.
        PreparedPortCase{"no_longer_listened_on",
                         {"--close-passive", "2"},
                         false,
                         false,
                         {"RNFR .part", "RNTO page.html", "EPSV"},
                         {"EPSV", "STOR next.html"}},
        PreparedPortCase{"pasv_where_epsv_was_refused",
                         {"--refuse", "EPSV=500 Not here."},
                         false,
                         false,
                         {"RNFR .part", "RNTO page.html", "PASV"},
                         {"STOR next.html"}},
        PreparedPortCase{
            "none_in_active_mode", {}, true, false, {"RNFR .part", "RNTO page.html"}, {"EPRT", "STOR next.html"}}),
    [](const ::testing::TestParamInfo<PreparedPortCase> &info) { return info.param.label; });

// ---- The trace while a call waits -------------------------------------------

// The trace lines of a call are written together, but a call that waits
// for long shows in the trace what it waits for, before its reply comes.
TEST_F(RenameTest, TheTraceShowsTheCommandALongWaitIsFor) {
  StartWith({"--delay", "MKD=1.0"});
  const fs::path path = dialogue_dir_.Path() / "long-wait.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  FtpLogTo(fd);
  std::string seen_while_waiting;
  init_sink_.on_pump = [&] {
    if (seen_while_waiting.empty()) seen_while_waiting = testsupport::ReadFile(path);
  };
  EXPECT_EQ(FtpMKD("slow", nullptr, 0), 0);
  init_sink_.on_pump = nullptr;
  // Every line is there once the call is over.
  const Lines after = LinesOf(testsupport::ReadFile(path));
  FtpLogTo(-1);
  ::close(fd);
  EXPECT_EQ(seen_while_waiting.find("257 "), std::string::npos) << seen_while_waiting;
  EXPECT_EQ(LinesOf(seen_while_waiting), Lines{"MKD slow"});
  ASSERT_EQ(after.size(), 2u) << testing::PrintToString(after);
  EXPECT_EQ(after[0], "MKD slow");
  EXPECT_EQ(after[1].substr(0, 4), "257 ");
}

// ---- The size an upload confirmed --------------------------------------

struct EvidenceCase {
  const char *label;
  std::vector<std::string> server_args;
  char type;
  std::size_t size;
  int expected_result;
  bool confirmed;  // FtpConfirmedUploadSize gives the file's size; -1 otherwise
};

void PrintTo(const EvidenceCase &c, std::ostream *os) { *os << c.label; }

class UploadEvidence : public LibraryTest, public ::testing::WithParamInterface<EvidenceCase> {};

TEST_P(UploadEvidence, OnlyAWholeUploadTellsItsSize) {
  const EvidenceCase &c = GetParam();
  StartServer({c.server_args});
  ConnectAndLogin();
  std::string content(c.size, 'x');
  for (std::size_t i = 0; i < content.size(); i += 61) content[i] = '\n';
  const fs::path local = local_.Path() / "up.bin";
  testsupport::WriteFile(local, content);
  EXPECT_EQ(FtpConfirmedUploadSize(), -1);  // no transfer yet
  EXPECT_EQ(FtpSendFile(local.c_str(), "up.bin", c.type, 0, nullptr, 0), c.expected_result);
  EXPECT_EQ(FtpConfirmedUploadSize(), c.confirmed ? static_cast<int64_t>(content.size()) : -1);
  // A download afterwards is no upload.
  if (c.expected_result == 0) {
    EXPECT_EQ(FtpRecvFile("up.bin", (local_.Path() / "down.bin").c_str(), 'I', 0, nullptr, 0), 0);
    EXPECT_EQ(FtpConfirmedUploadSize(), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadEvidence,
    ::testing::Values(
        EvidenceCase{"binary", {}, 'I', 300 * 1024, 0, true},
        // The size counts bytes of the file, not the converted ones sent.
        EvidenceCase{"text", {}, 'A', 300 * 1024, 0, true},
        EvidenceCase{
            "data_connection_dropped", {"--drop", "STOR:1:65536"}, 'I', 300 * 1024, FTP4W_ERR_UNEXPECTED_REPLY, false},
        EvidenceCase{"stor_refused", {"--refuse", "STOR=553 Not here."}, 'I', 4096, FTP4W_ERR_REMOTE_FILE, false},
        // The server never reads: a small file, which the socket takes whole.
        EvidenceCase{"end_refused",
                     {"--raw", "STOR=150 Ok.\\r\\n451 Local error.\\r\\n"},
                     'I',
                     4096,
                     FTP4W_ERR_UNEXPECTED_REPLY,
                     false}),
    [](const ::testing::TestParamInfo<EvidenceCase> &info) { return info.param.label; });

}  // namespace
}  // namespace ftp4wtest
