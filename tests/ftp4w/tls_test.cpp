// FTP over TLS against the real server with a throw-away CA: who is
// trusted, what is sent before the verdict, and transfers that stay intact.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>

#include "client_fixture.h"

namespace ftp4wtest {
namespace {

namespace fs = std::filesystem;
using testsupport::Certificates;
using testsupport::ServerTls;

class TlsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    trace_path_ = (local_.Path() / "trace.log").string();
    trace_ = ::open(trace_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FtpLogTo(trace_);
  }
  void TearDown() override {
    LibraryTest::TearDown();
    if (trace_ >= 0) ::close(trace_);
  }
  std::string Trace() const { return testsupport::ReadFile(trace_path_); }
  std::vector<std::string> Commands() const { return CommandLines(Trace()); }
  bool Sent(const std::string &command) const { return AnyStartsWith(Commands(), command); }
  int Login() {
    const int user = FtpSendUserName(testsupport::TestFtpServer::kUser);
    if (user != 1) return user;
    return FtpSendPasswd(testsupport::TestFtpServer::kPassword);
  }
  std::string Local(const char *name) const { return (local_.Path() / name).string(); }

  std::string trace_path_;
  int trace_ = -1;
};

std::string RandomBytes(std::size_t size) {
  std::mt19937 random(42);
  std::string bytes(size, '\0');
  for (char &ch : bytes) ch = static_cast<char>(random());
  return bytes;
}

// What the client trusts and what the server shows decide the verdict;
// whatever it is, the certificate is readable, and on a refusal nothing
// after AUTH TLS is sent.
TEST_F(TlsTest, CertificateVerdicts) {
  struct Case {
    const char *name;
    ServerTls tls;
    bool self_signed;
    bool trust_ca;
    std::optional<std::string> pin = std::nullopt;  // pinned fingerprint
    bool ipv6 = false;                              // a host the CA's certificate does not name
    int expected;
  };
  const auto &certs = Certificates();
  // The pin a user may paste: lower case, a colon between the bytes.
  const std::string pasted_pin = [&] {
    std::string out = "sha256:";
    const std::string hex = certs.self_signed_fingerprint.substr(7);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      if (i > 0) out += ':';
      out += static_cast<char>(std::tolower(hex[i]));
      out += static_cast<char>(std::tolower(hex[i + 1]));
    }
    return out;
  }();
  const Case cases[] = {
      {.name = "trusted_by_ca", .tls = ServerTls::Explicit, .self_signed = false, .trust_ca = true, .expected = 0},
      {.name = "pinned_self_signed",
       .tls = ServerTls::Explicit,
       .self_signed = true,
       .trust_ca = false,
       .pin = certs.self_signed_fingerprint,
       .expected = 0},
      {.name = "pin_with_colons_lower_case",
       .tls = ServerTls::Explicit,
       .self_signed = true,
       .trust_ca = false,
       .pin = pasted_pin,
       .expected = 0},
      {.name = "pin_decides_over_the_ca",
       .tls = ServerTls::Explicit,
       .self_signed = false,
       .trust_ca = true,
       .pin = certs.self_signed_fingerprint,
       .expected = FTP4W_ERR_NOT_TRUSTED},
      {.name = "wrong_pin",
       .tls = ServerTls::Explicit,
       .self_signed = true,
       .trust_ca = false,
       .pin = certs.server_fingerprint,
       .expected = FTP4W_ERR_NOT_TRUSTED},
      {.name = "untrusted_self_signed",
       .tls = ServerTls::Explicit,
       .self_signed = true,
       .trust_ca = true,
       .expected = FTP4W_ERR_NOT_TRUSTED},
      {.name = "ca_signed_but_ca_not_trusted",
       .tls = ServerTls::Explicit,
       .self_signed = false,
       .trust_ca = false,
       .expected = FTP4W_ERR_NOT_TRUSTED},
      {.name = "host_not_named_by_certificate",
       .tls = ServerTls::Explicit,
       .self_signed = false,
       .trust_ca = true,
       .ipv6 = true,
       .expected = FTP4W_ERR_NOT_TRUSTED},
      {.name = "implicit_trusted_by_ca",
       .tls = ServerTls::Implicit,
       .self_signed = false,
       .trust_ca = true,
       .expected = 0},
      {.name = "implicit_untrusted",
       .tls = ServerTls::Implicit,
       .self_signed = true,
       .trust_ca = false,
       .expected = FTP4W_ERR_NOT_TRUSTED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ftruncate(trace_, 0), 0);
    std::optional<testsupport::TrustTestCa> trust;
    if (c.trust_ca) trust.emplace();
    testsupport::FtpServerOptions options;
    options.tls = c.tls;
    options.self_signed = c.self_signed;
    options.ipv6 = c.ipv6;
    StartServer(options);
    ASSERT_EQ(FtpSetSecurityMode(c.tls == ServerTls::Implicit ? FTP4W_SECURITY_IMPLICIT : FTP4W_SECURITY_EXPLICIT), 0);
    ASSERT_EQ(FtpSetCertificatePin(c.pin ? c.pin->c_str() : nullptr), 0);
    EXPECT_EQ(FtpOpenConnection(server_->Host().c_str()), c.expected);

    Ftp4wCertificate info{};
    info.struct_size = sizeof info;
    ASSERT_EQ(FtpGetServerCertificate(&info), 0);
    const std::string shown = c.self_signed ? certs.self_signed_fingerprint : certs.server_fingerprint;
    EXPECT_EQ(std::string(info.fingerprint), shown);
    EXPECT_EQ(info.trusted, c.expected == 0 ? 1 : 0);
    EXPECT_NE(std::string(info.subject).find(c.self_signed ? "Self Signed" : "Tarnwell Tests"), std::string::npos)
        << info.subject;
    EXPECT_NE(std::string(info.issuer).find(c.self_signed ? "Self Signed" : "Tarnwell Test CA"), std::string::npos)
        << info.issuer;
    EXPECT_EQ(std::string(info.not_before).size(), 23u) << info.not_before;  // "2026-12-23 22:33:19 UTC"
    EXPECT_EQ(std::string(info.not_after).substr(19), " UTC");
    EXPECT_EQ(std::string(info.problem).empty(), c.expected == 0) << info.problem;

    if (c.expected == 0) {
      EXPECT_EQ(FtpGetSecurityState(nullptr, 0), 1);
      EXPECT_EQ(Login(), 0);
      EXPECT_EQ(FtpCloseConnection(), 0);
    } else {
      // Closed at once: nothing but AUTH TLS went to the server.
      EXPECT_EQ(FtpSendUserName("tester"), FTP4W_ERR_NOT_CONNECTED);
      EXPECT_FALSE(Sent("USER"));
      EXPECT_FALSE(Sent("PASS"));
      EXPECT_EQ(Commands(),
                c.tls == ServerTls::Implicit ? std::vector<std::string>{} : std::vector<std::string>{"AUTH TLS"});
      EXPECT_NE(Trace().find("(certificate not trusted: "), std::string::npos) << Trace();
    }
    server_.reset();
  }
}

// Servers that offer no TLS or fail the handshake: a code that says so, and
// no user name or password on the wire.
TEST_F(TlsTest, NoTlsNoLogin) {
  struct Case {
    const char *name;
    ServerTls server;
    int mode;
    int expected;
    std::vector<std::string> sent;  // every command sent
  };
  const Case cases[] = {
      {.name = "plain_server_explicit_client",
       .server = ServerTls::None,
       .mode = FTP4W_SECURITY_EXPLICIT,
       .expected = FTP4W_ERR_NO_TLS,
       .sent = {"AUTH TLS"}},
      {.name = "plain_server_implicit_client",
       .server = ServerTls::None,
       .mode = FTP4W_SECURITY_IMPLICIT,
       .expected = FTP4W_ERR_TLS_FAILED,
       .sent = {}},
      {.name = "implicit_server_explicit_client",  // the greeting never comes
       .server = ServerTls::Implicit,
       .mode = FTP4W_SECURITY_EXPLICIT,
       .expected = FTP4W_ERR_TIMEOUT,
       .sent = {}},
  };
  testsupport::TrustTestCa trust;
  FtpSetDefaultTimeOut(2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ftruncate(trace_, 0), 0);
    testsupport::FtpServerOptions options;
    options.tls = c.server;
    StartServer(options);
    ASSERT_EQ(FtpSetSecurityMode(c.mode), 0);
    // The default port of implicit TLS is 990: the test server's is given.
    EXPECT_EQ(FtpOpenConnection(server_->Host().c_str()), c.expected);
    EXPECT_EQ(FtpGetSecurityState(nullptr, 0), 0);
    EXPECT_FALSE(Sent("USER"));
    EXPECT_FALSE(Sent("PASS"));
    EXPECT_EQ(Commands(), c.sent);
    EXPECT_EQ(Trace().find(testsupport::TestFtpServer::kPassword), std::string::npos);
    server_.reset();
  }
}

// A server that demands TLS turns a plain client away before the password.
TEST_F(TlsTest, PlainClientIsRefusedByAServerThatRequiresTls) {
  testsupport::FtpServerOptions options;
  options.tls = ServerTls::Explicit;
  options.tls_required = true;
  StartServer(options);
  ASSERT_EQ(FtpOpenConnection(server_->Host().c_str()), 0);
  EXPECT_EQ(FtpSendUserName(testsupport::TestFtpServer::kUser), FTP4W_ERR_LOGIN_REFUSED);
  EXPECT_FALSE(Sent("PASS"));
}

// The dialogue of an explicit session: AUTH TLS before USER, PBSZ and PROT
// after the login, the version and cipher noted, no secret in the trace.
TEST_F(TlsTest, ExplicitDialogue) {
  testsupport::TrustTestCa trust;
  testsupport::FtpServerOptions options;
  options.tls = ServerTls::Explicit;
  options.tls_required = true;
  StartServer(options);
  ASSERT_EQ(FtpSetSecurityMode(FTP4W_SECURITY_EXPLICIT), 0);
  ASSERT_EQ(FtpOpenConnection(server_->Host().c_str()), 0);
  ASSERT_EQ(Login(), 0);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"AUTH TLS", "USER tester", "PASS ****", "PBSZ 0", "PROT P", "FEAT",
                                                  "OPTS UTF8 ON"}));
  char state[128] = {};
  EXPECT_EQ(FtpGetSecurityState(state, sizeof state), 1);
  EXPECT_EQ(std::string(state).rfind("TLSv1.", 0), 0u) << state;
  EXPECT_NE(Trace().find(std::string("(") + state + ")"), std::string::npos) << Trace();
  EXPECT_EQ(Trace().find(testsupport::TestFtpServer::kPassword), std::string::npos);
}

// Files and listings travel encrypted (the server refuses plain data, and
// data connections that do not resume the control connection's TLS
// session) and arrive byte for byte, in passive and active mode, binary
// and text.
TEST_F(TlsTest, TransfersOverProtectedDataConnections) {
  testsupport::TrustTestCa trust;
  for (ServerTls tls : {ServerTls::Explicit, ServerTls::Implicit}) {
    for (int passive : {1, 0}) {
      SCOPED_TRACE(std::string(tls == ServerTls::Explicit ? "explicit" : "implicit") +
                   (passive ? " passive" : " active"));
      testsupport::FtpServerOptions options;
      options.tls = tls;
      options.tls_required = true;
      options.args = {"--tls-require-reuse"};
      StartServer(options);
      FtpSetPassiveMode(passive);
      ASSERT_EQ(FtpSetSecurityMode(tls == ServerTls::Explicit ? FTP4W_SECURITY_EXPLICIT : FTP4W_SECURITY_IMPLICIT), 0);
      ASSERT_EQ(FtpOpenConnection(server_->Host().c_str()), 0);
      ASSERT_EQ(Login(), 0);
      const std::string bytes = RandomBytes(3 * 1024 * 1024 + 17);
      testsupport::WriteFile(Local("up.bin"), bytes);
      ASSERT_EQ(FtpSendFile(Local("up.bin").c_str(), "up.bin", 'I', 0, nullptr, 0), 0);
      EXPECT_EQ(testsupport::ReadFile(server_->Root() / "up.bin"), bytes);
      ASSERT_EQ(FtpRecvFile("up.bin", Local("down.bin").c_str(), 'I', 0, nullptr, 0), 0);
      EXPECT_EQ(testsupport::ReadFile(Local("down.bin")), bytes);
      testsupport::WriteFile(Local("page.txt"), "line one\nline two\n");
      ASSERT_EQ(FtpSendFile(Local("page.txt").c_str(), "page.txt", 'A', 0, nullptr, 0), 0);
      // The server stores text with its own line ends.
      EXPECT_EQ(testsupport::ReadFile(server_->Root() / "page.txt"), "line one\nline two\n");
      ASSERT_EQ(FtpDir("", Local("list").c_str(), 0, nullptr, 0), 0);
      const std::string names = testsupport::ReadFile(Local("list"));
      EXPECT_NE(names.find("up.bin\n"), std::string::npos) << names;
      EXPECT_NE(names.find("page.txt\n"), std::string::npos) << names;
      EXPECT_EQ(FtpCloseConnection(), 0);
      server_.reset();
    }
  }
  FtpSetPassiveMode(1);
}

// Cancel during an encrypted upload ends the transfer with -1, and the
// control connection is still in step for the next command.
TEST_F(TlsTest, AbortDuringAnEncryptedUpload) {
  testsupport::TrustTestCa trust;
  testsupport::FtpServerOptions options;
  options.tls = ServerTls::Explicit;
  options.tls_required = true;
  options.args = {"--throttle", "262144"};
  StartServer(options);
  ASSERT_EQ(FtpSetSecurityMode(FTP4W_SECURITY_EXPLICIT), 0);
  ASSERT_EQ(FtpOpenConnection(server_->Host().c_str()), 0);
  ASSERT_EQ(Login(), 0);
  testsupport::WriteFile(Local("big.bin"), RandomBytes(16 * 1024 * 1024));
  init_sink_.on_pump = [] {
    if (FtpBytesTransferred() > 256 * 1024) FtpAbort();
  };
  EXPECT_EQ(FtpSendFile(Local("big.bin").c_str(), "big.bin", 'I', 0, nullptr, 0), -1);
  init_sink_.on_pump = nullptr;
  EXPECT_LT(fs::file_size(server_->Root() / "big.bin"), 16u * 1024 * 1024);
  char directory[256] = {};
  EXPECT_EQ(FtpPWD(directory, sizeof directory), 0);
  EXPECT_STREQ(directory, "/");
}

TEST_F(TlsTest, SettingsRefuseWhatTheyCannotUse) {
  EXPECT_EQ(FtpSetSecurityMode(3), FTP4W_ERR_BAD_PARAMETER);
  EXPECT_EQ(FtpSetSecurityMode(-1), FTP4W_ERR_BAD_PARAMETER);
  EXPECT_EQ(FtpSetCertificatePin("SHA256:12"), FTP4W_ERR_BAD_PARAMETER);
  EXPECT_EQ(FtpSetCertificatePin(("MD5:" + std::string(64, 'A')).c_str()), FTP4W_ERR_BAD_PARAMETER);
  EXPECT_EQ(FtpSetCertificatePin(std::string(64, 'a').c_str()), 0);  // the digits alone
  EXPECT_EQ(FtpSetCertificatePin(""), 0);
  Ftp4wCertificate info{};
  info.struct_size = sizeof info;
  EXPECT_EQ(FtpGetServerCertificate(&info), FTP4W_ERR_NOT_CONNECTED);  // none seen yet
  info.struct_size = 4;
  EXPECT_EQ(FtpGetServerCertificate(&info), FTP4W_ERR_BAD_PARAMETER);
  EXPECT_EQ(FtpGetServerCertificate(nullptr), FTP4W_ERR_BAD_PARAMETER);
}

}  // namespace
}  // namespace ftp4wtest
