// Transfers and listings, in both types, both modes and both directions of
// data connection.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "client_fixture.h"

namespace ftp4wtest {
namespace {

namespace fs = std::filesystem;

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char &ch : bytes) ch = static_cast<char>(random() & 0xff);
  return bytes;
}

class TransferTest : public LibraryTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ConnectAndLogin();
    ASSERT_EQ(FtpSetPassiveMode(GetParam() ? 1 : 0), 0);
  }
  std::string Local(const std::string &name) const { return (local_.Path() / name).string(); }
};

TEST_P(TransferTest, BinaryRoundTripIsByteIdentical) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}, std::size_t{3 * 1024 * 1024 + 7}}) {
    SCOPED_TRACE(size);
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    testsupport::WriteFile(Local("up.bin"), bytes);
    ASSERT_EQ(FtpSendFile(Local("up.bin").c_str(), "up.bin", 'I', 0, nullptr, 0), 0);
    EXPECT_EQ(testsupport::ReadFile(server_->Root() / "up.bin"), bytes);
    EXPECT_EQ(FtpRecvFile("up.bin", Local("down.bin").c_str(), 'I', 0, nullptr, 0), 0);
    EXPECT_EQ(testsupport::ReadFile(Local("down.bin")), bytes);
    EXPECT_EQ(FtpBytesTransferred(), static_cast<int64_t>(size));
    EXPECT_EQ(FtpBytesToBeTransferred(), 0);  // none runs now
  }
}

TEST_P(TransferTest, AsciiConvertsLineEnds) {
  testsupport::WriteFile(Local("page.html"), "<p>\none\r\ntwo\n\nlast");
  ASSERT_EQ(FtpSendFile(Local("page.html").c_str(), "page.html", 'A', 0, nullptr, 0), 0);
  // The server stores text with its own line ends (LF here), whatever ends
  // the local lines had: each went as CR LF.
  EXPECT_EQ(testsupport::ReadFile(server_->Root() / "page.html"), "<p>\none\ntwo\n\nlast");
  ASSERT_EQ(FtpRecvFile("page.html", Local("page2.html").c_str(), 'A', 0, nullptr, 0), 0);
  EXPECT_EQ(testsupport::ReadFile(Local("page2.html")), "<p>\none\ntwo\n\nlast");
  testsupport::WriteFile(server_->Root() / "dos.txt", "a\r\nb\rc\r\n\r\n");
  ASSERT_EQ(FtpRecvFile("dos.txt", Local("dos.txt").c_str(), 'A', 0, nullptr, 0), 0);
  EXPECT_EQ(testsupport::ReadFile(Local("dos.txt")), "a\nb\rc\n\n");
  // Binary after ASCII: the type is switched back.
  const std::string bytes = "raw\r\nbytes\n";
  testsupport::WriteFile(Local("raw.bin"), bytes);
  ASSERT_EQ(FtpSendFile(Local("raw.bin").c_str(), "raw.bin", 'I', 0, nullptr, 0), 0);
  EXPECT_EQ(testsupport::ReadFile(server_->Root() / "raw.bin"), bytes);
}

TEST_P(TransferTest, AppendBothWays) {
  testsupport::WriteFile(server_->Root() / "log.txt", "first;");
  testsupport::WriteFile(Local("more.txt"), "second;");
  ASSERT_EQ(FtpAppendToRemoteFile(Local("more.txt").c_str(), "log.txt", 'I', 0, nullptr, 0), 0);
  EXPECT_EQ(testsupport::ReadFile(server_->Root() / "log.txt"), "first;second;");
  testsupport::WriteFile(Local("local.txt"), "local;");
  ASSERT_EQ(FtpAppendToLocalFile("log.txt", Local("local.txt").c_str(), 'I', 0, nullptr, 0), 0);
  EXPECT_EQ(testsupport::ReadFile(Local("local.txt")), "local;first;second;");
}

TEST_P(TransferTest, ListingIntoFile) {
  testsupport::WriteFile(server_->Root() / "index.html", "12345");
  fs::create_directories(server_->Root() / "images");
  ASSERT_EQ(FtpDir("", Local("ftpdir.tmp").c_str(), 1, nullptr, 0), 0);
  const std::string listing = testsupport::ReadFile(Local("ftpdir.tmp"));
  EXPECT_NE(listing.find(" index.html\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" images\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find('\r'), std::string::npos);
  EXPECT_EQ(listing.front(), listing.find("drwx") == 0 ? 'd' : '-');

  ASSERT_EQ(FtpDir("", Local("names.tmp").c_str(), 0, nullptr, 0), 0);
  std::string names = testsupport::ReadFile(Local("names.tmp"));
  EXPECT_TRUE(names == "images\nindex.html\n" || names == "index.html\nimages\n") << names;
}

TEST_P(TransferTest, ListingCommandsIntoFile) {
  testsupport::WriteFile(server_->Root() / "index.html", "12345");
  testsupport::WriteFile(server_->Root() / ".htaccess", "x");
  fs::create_directories(server_->Root() / "my site");
  ASSERT_EQ(FtpListToFile("MLSD", "", Local("mlsd.tmp").c_str(), 0), 0);
  const std::string mlsd = testsupport::ReadFile(Local("mlsd.tmp"));
  EXPECT_NE(mlsd.find("size=5;type=file;"), std::string::npos) << mlsd;
  EXPECT_NE(mlsd.find("; index.html\n"), std::string::npos) << mlsd;
  EXPECT_NE(mlsd.find("type=dir;"), std::string::npos) << mlsd;
  EXPECT_NE(mlsd.find("; my site\n"), std::string::npos) << mlsd;
  EXPECT_EQ(mlsd.find('\r'), std::string::npos);

  ASSERT_EQ(FtpListToFile("LIST", "-a", Local("list.tmp").c_str(), 0), 0);
  EXPECT_NE(testsupport::ReadFile(Local("list.tmp")).find(" .htaccess\n"), std::string::npos);
  ASSERT_EQ(FtpListToFile("NLST", "", Local("nlst.tmp").c_str(), 0), 0);
  EXPECT_NE(testsupport::ReadFile(Local("nlst.tmp")).find("index.html\n"), std::string::npos);

  // Only listing commands: nothing else may be sent through this call.
  for (const char *command : {"STOR", "RETR", "DELE", "list", "MLSD x", ""})
    EXPECT_EQ(FtpListToFile(command, "", Local("x.tmp").c_str(), 0), FTP4W_ERR_BAD_PARAMETER) << command;
  EXPECT_EQ(FtpListToFile(nullptr, "", Local("x.tmp").c_str(), 0), FTP4W_ERR_BAD_PARAMETER);
  EXPECT_EQ(FtpListToFile("LIST", "", "", 0), FTP4W_ERR_BAD_PARAMETER);
  EXPECT_EQ(FtpListToFile("LIST", "", Local("x.tmp").c_str(), -1), FTP4W_ERR_BAD_PARAMETER);
  EXPECT_EQ(FtpListToFile("LIST", "a\r\nDELE index.html", Local("x.tmp").c_str(), 0), FTP4W_ERR_BAD_PARAMETER);
  EXPECT_TRUE(fs::exists(server_->Root() / "index.html"));
}

TEST_P(TransferTest, AListingBeyondItsBoundIsStoppedAndTheSessionGoesOn) {
  for (int i = 0; i < 400; ++i)
    testsupport::WriteFile(server_->Root() / ("file-with-a-longish-name-" + std::to_string(i)), "x");
  EXPECT_EQ(FtpListToFile("LIST", "", Local("list.tmp").c_str(), 5000), FTP4W_ERR_LISTING_TOO_LONG);
  const std::string stored = testsupport::ReadFile(Local("list.tmp"));
  // The bound counts the bytes received; each CR LF is stored as LF.
  EXPECT_LE(stored.size(), 5000u);
  EXPECT_GE(stored.size(), 4800u);
  EXPECT_EQ(stored.compare(0, 10, "-rw-r--r--"), 0) << stored.substr(0, 40);
  // The control connection is in step again: the next command gets its own reply.
  char reply[256] = {};
  EXPECT_EQ(FtpPWD(reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "/");
  ASSERT_EQ(FtpListToFile("MLSD", "", Local("mlsd.tmp").c_str(), 1 << 20), 0);
  EXPECT_NE(testsupport::ReadFile(Local("mlsd.tmp")).find("; file-with-a-longish-name-399\n"), std::string::npos);
}

TEST_F(LibraryTest, AListingTheServerSaysItTruncatedIsReportedByTheListingCall) {
  StartServer({{"--truncated-listing", "/"}});
  ConnectAndLogin();
  testsupport::WriteFile(server_->Root() / "a.txt", "1");
  const std::string file = (local_.Path() / "list.tmp").string();
  EXPECT_EQ(FtpListToFile("MLSD", "", file.c_str(), 0), FTP4W_ERR_LISTING_CUT_SHORT);
  EXPECT_NE(testsupport::ReadFile(file).find("; a.txt\n"), std::string::npos);
  // FtpDir keeps its results.
  EXPECT_EQ(FtpDir("", file.c_str(), 1, nullptr, 0), 0);
}

TEST_P(TransferTest, ListingThroughMessages) {
  testsupport::WriteFile(server_->Root() / "a.txt", "1");
  testsupport::WriteFile(server_->Root() / "b.txt", "22");
  RecordingSink lines;
  lines.TextMessage(1035);
  ASSERT_EQ(FtpDir("", nullptr, 0, lines.Sink(), 1035), 0);
  auto names = lines.Texts(1035);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(lines.WaitForEnd(1035), 0);
}

TEST_P(TransferTest, AsynchronousListingAndTransfersPostTheirEnd) {
  FtpSetAsynchronousMode();
  testsupport::WriteFile(server_->Root() / "a.txt", "1");
  RecordingSink lines;
  lines.TextMessage(1035);
  ASSERT_EQ(FtpDir("", nullptr, 1, lines.Sink(), 1035), 0);
  EXPECT_EQ(lines.WaitForEnd(1035), 0);
  const auto listed = lines.Texts(1035);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_NE(listed[0].find(" a.txt"), std::string::npos);

  const std::string bytes = RandomBytes(2 * 1024 * 1024, 5);
  testsupport::WriteFile(Local("big.bin"), bytes);
  RecordingSink progress;
  ASSERT_EQ(FtpSendFile(Local("big.bin").c_str(), "big.bin", 'I', 1, progress.Sink(), 1036), 0);
  EXPECT_EQ(progress.WaitForEnd(1036), 0);
  EXPECT_EQ(testsupport::ReadFile(server_->Root() / "big.bin"), bytes);

  RecordingSink down;
  ASSERT_EQ(FtpRecvFile("big.bin", Local("back.bin").c_str(), 'I', 1, down.Sink(), 1036), 0);
  EXPECT_EQ(down.WaitForEnd(1036), 0);
  EXPECT_EQ(testsupport::ReadFile(Local("back.bin")), bytes);
  // Calls without a sink still return their final result.
  char dir[32];
  EXPECT_EQ(FtpPWD(dir, sizeof dir), 0);
}

// Local files that cannot be read or made, in one session that stays
// usable: an upload whose file cannot be opened sends nothing; a download
// opens its file only once the server sends, so a refused one leaves the
// local file alone, and one whose file cannot be made is aborted.
TEST_P(TransferTest, LocalFileFaults) {
  testsupport::WriteFile(server_->Root() / "there.txt", "here");
  testsupport::WriteFile(Local("keep.txt"), "keep");
  const std::string port = GetParam() ? "EPSV" : "EPRT";
  struct Case {
    const char *name;
    std::function<int()> call;
    int expected;
    std::vector<std::string> verbs_sent;  // the verbs of every command sent, in order
  };
  const Case cases[] = {
      {.name = "upload_of_a_missing_file",
       .call = [&] { return FtpSendFile(Local("missing").c_str(), "x", 'I', 0, nullptr, 0); },
       .expected = FTP4W_ERR_LOCAL_READ,
       .verbs_sent = {}},
      {.name = "upload_of_a_directory",
       .call = [&] { return FtpSendFile(local_.Path().c_str(), "x", 'I', 0, nullptr, 0); },
       .expected = FTP4W_ERR_LOCAL_READ,
       .verbs_sent = {}},
      {.name = "download_into_a_missing_directory",
       .call = [&] { return FtpRecvFile("there.txt", Local("no/such/dir/x").c_str(), 'I', 0, nullptr, 0); },
       .expected = FTP4W_ERR_LOCAL_WRITE,
       .verbs_sent = {"TYPE", port, "RETR", "ABOR", "NOOP"}},
      {.name = "refused_download",
       .call = [&] { return FtpRecvFile("absent.txt", Local("keep.txt").c_str(), 'I', 0, nullptr, 0); },
       .expected = FTP4W_ERR_REMOTE_FILE,
       .verbs_sent = {port, "RETR"}},
      {.name = "download_after_the_faults",
       .call = [&] { return FtpRecvFile("there.txt", Local("got.txt").c_str(), 'I', 0, nullptr, 0); },
       .expected = 0,
       .verbs_sent = {port, "RETR"}},
      {.name = "unknown_type",
       .call = [&] { return FtpSendFile(Local("got.txt").c_str(), "y", 'X', 0, nullptr, 0); },
       .expected = FTP4W_ERR_BAD_PARAMETER,
       .verbs_sent = {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int result = -2;
    EXPECT_EQ(Verbs(CommandsOf([&] { result = c.call(); })), c.verbs_sent);
    EXPECT_EQ(result, c.expected);
  }
  EXPECT_EQ(testsupport::ReadFile(Local("keep.txt")), "keep");
  EXPECT_EQ(testsupport::ReadFile(Local("got.txt")), "here");
}

TEST_P(TransferTest, SmallSlicesGiveTheSameBytes) {
  ASSERT_EQ(FtpSetNewSlices(FTP4W_ERR_BAD_PARAMETER, 777), 0);
  EXPECT_EQ(FtpSetNewSlices(-1, 0), FTP4W_ERR_BAD_PARAMETER);
  const std::string bytes = RandomBytes(300001, 9);
  testsupport::WriteFile(Local("s.bin"), bytes);
  ASSERT_EQ(FtpSendFile(Local("s.bin").c_str(), "s.bin", 'I', 0, nullptr, 0), 0);
  ASSERT_EQ(FtpRecvFile("s.bin", Local("t.bin").c_str(), 'I', 0, nullptr, 0), 0);
  EXPECT_EQ(testsupport::ReadFile(Local("t.bin")), bytes);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  testsupport::WriteFile(Local("t.txt"), text);
  ASSERT_EQ(FtpSendFile(Local("t.txt").c_str(), "t.txt", 'A', 0, nullptr, 0), 0);
  ASSERT_EQ(FtpRecvFile("t.txt", Local("u.txt").c_str(), 'A', 0, nullptr, 0), 0);
  EXPECT_EQ(testsupport::ReadFile(Local("u.txt")), text);
}

INSTANTIATE_TEST_SUITE_P(PassiveAndActive, TransferTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Passive" : "Active"; });

// Upload progress against a slow server whose data connections have a small
// receive buffer: the count follows what the server has, not what our send
// queue took (several MB on loopback).
class SlowUploadTest : public LibraryTest {
 protected:
  static constexpr int64_t kServerReceiveBuffer = 16 * 1024;
  void SetUp() override {
    LibraryTest::SetUp();
    StartServer({{"--throttle", "1000000", "--data-rcvbuf", std::to_string(kServerReceiveBuffer)}});
    ConnectAndLogin();
  }
};

TEST_F(SlowUploadTest, CountNeverRunsAheadOfTheServersFile) {
  // What the server may hold that has left our queue without being in its
  // file: its kernel's buffer (the kernel doubles what SO_RCVBUF asks for),
  // the 64 KiB the server reads at a time, and a piece of ours in flight,
  // with as much again to spare.
  constexpr int64_t kBound = 2 * (2 * kServerReceiveBuffer + 2 * 64 * 1024);
  const std::string bytes(2 * 1024 * 1024, 'u');  // no line ends: the same size in both types
  testsupport::WriteFile(local_.Path() / "up.bin", bytes);
  const auto remote = server_->Root() / "up.bin";
  for (char type : {'I', 'A'}) {
    SCOPED_TRACE(type);
    fs::remove(remote);
    int64_t last = 0;
    int64_t worst_lead = 0;
    int samples_in_between = 0;
    init_sink_.on_pump = [&] {
      const int64_t counted = FtpBytesTransferred();  // read before the file: never favours the count
      std::error_code error;
      const auto on_server = fs::file_size(remote, error);
      const int64_t stored = error ? 0 : static_cast<int64_t>(on_server);
      EXPECT_GE(counted, last);  // never goes back
      last = counted;
      worst_lead = std::max(worst_lead, counted - stored);
      if (counted > 0 && counted < static_cast<int64_t>(bytes.size())) ++samples_in_between;
    };
    ASSERT_EQ(FtpSendFile((local_.Path() / "up.bin").c_str(), "up.bin", type, 0, nullptr, 0), 0);
    init_sink_.on_pump = nullptr;
    EXPECT_LE(worst_lead, kBound);
    EXPECT_GT(samples_in_between, 3);  // the count moved while the server took the file
    EXPECT_EQ(FtpBytesTransferred(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(fs::file_size(remote), bytes.size());
  }
}

}  // namespace
}  // namespace ftp4wtest
