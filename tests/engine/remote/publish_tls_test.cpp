// Runs of a profile over FTP over TLS against the real test server with a
// throw-away CA: which certificates connect, what the user is asked, what
// the logs say when TLS fails, and whole publishes that arrive intact.
#include <algorithm>
#include <optional>

#include "publish_fixture.h"

namespace publishtest {
namespace {

using tarnwell::SecurityMode;
using testsupport::Certificates;
using testsupport::ServerTls;

struct SecuredPublish : Publish {
  void StartTlsServer(ServerTls tls, bool self_signed = false, std::vector<std::string> args = {}) {
    testsupport::FtpServerOptions options;
    options.args = std::move(args);
    options.tls = tls;
    options.tls_required = tls != ServerTls::None;
    options.self_signed = self_signed;
    server = std::make_unique<testsupport::TestFtpServer>(options);
    settings.Host = server->Host();
  }
  bool TraceHas(const std::string &prefix) const { return TraceCount(prefix) > 0; }
};

TEST_F(SecuredPublish, ConnectDecidesOnTheCertificate) {
  const auto &certs = Certificates();
  struct Case {
    const char *name;
    ServerTls server;
    bool self_signed;
    SecurityMode security;
    std::string pin;         // the profile's Certificate
    bool user_trusts;        // the answer to the question, when it comes
    bool asked;              // the user is asked
    int code;                // 0: connected
    std::string stored_pin;  // what the run pins in the profile
  };
  const Case cases[] = {
      {"trusted_by_the_system", ServerTls::Explicit, false, SecurityMode::Tls, "", false, false, 0, ""},
      {"pinned", ServerTls::Explicit, true, SecurityMode::Tls, certs.self_signed_fingerprint, false, false, 0, ""},
      {"untrusted_and_cancelled", ServerTls::Explicit, true, SecurityMode::Tls, "", false, true, FTP4W_ERR_NOT_TRUSTED,
       ""},
      {"untrusted_and_trusted", ServerTls::Explicit, true, SecurityMode::Tls, "", true, true, 0,
       certs.self_signed_fingerprint},
      {"wrong_pin", ServerTls::Explicit, true, SecurityMode::Tls, certs.server_fingerprint, false, true,
       FTP4W_ERR_NOT_TRUSTED, ""},
      {"server_without_tls", ServerTls::None, false, SecurityMode::Tls, "", false, false, FTP4W_ERR_NO_TLS, ""},
      {"implicit", ServerTls::Implicit, false, SecurityMode::Implicit, "", false, false, 0, ""},
  };
  testsupport::TrustTestCa trust;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StartTlsServer(c.server, c.self_signed);
    settings.Security = c.security;
    settings.Certificate = c.pin;
    view = testsupport::RecordingView{};
    view.trust_certificate = c.user_trusts;
    run.view = &view;
    run.DisconnectDone = false;
    std::vector<std::pair<std::string, std::string>> stored;
    run.StoreCertificatePin = [&](const std::string &profile, const std::string &fingerprint) {
      stored.emplace_back(profile, fingerprint);
    };
    BeginRun();
    const bool connected = tarnwell::Connect(run);
    EXPECT_EQ(connected, c.code == 0);
    EXPECT_EQ(view.certificates_shown.size(), c.asked ? 1u : 0u);
    if (c.asked && !view.certificates_shown.empty()) {
      EXPECT_EQ(view.certificates_shown[0].fingerprint, certs.self_signed_fingerprint);
      EXPECT_NE(view.certificates_shown[0].subject.find("Self Signed"), std::string::npos);
    }
    if (c.stored_pin.empty()) {
      EXPECT_TRUE(stored.empty());
    } else {
      EXPECT_EQ(stored, (std::vector<std::pair<std::string, std::string>>{{"test", c.stored_pin}}));
    }
    if (connected) {
      EXPECT_TRUE(tarnwell::Login(run));
      EXPECT_TRUE(TraceHas("PROT P")) << Trace();
      EXPECT_TRUE(LogLines(tarnwell::LogKind::Errors).empty());
    } else {
      // One error line naming the reason; nothing of the login was sent.
      EXPECT_EQ(LogLines(tarnwell::LogKind::Errors),
                Lines{"Error connecting to " + settings.Host + ", Error was " + ftplib::FtpResultText(c.code)});
      EXPECT_FALSE(TraceHas("USER")) << Trace();
      EXPECT_FALSE(TraceHas("PASS")) << Trace();
    }
    EXPECT_EQ(Trace().find(testsupport::TestFtpServer::kPassword), std::string::npos);
    tarnwell::Disconnect(run);
    server.reset();
  }
}

// A whole publish over TLS (the server refuses plain data): the server's
// tree is the site's, byte for byte, in binary and text files alike.
TEST_F(SecuredPublish, PublishIsByteIdentical) {
  testsupport::TrustTestCa trust;
  StartTlsServer(ServerTls::Explicit);
  settings.Security = SecurityMode::Tls;
  std::string binary(700 * 1024, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) >> 3);
  WriteOld("index.html", "<html>\r\nhome\n</html>\n");
  WriteOld("about us.html", "<html>about</html>");
  WriteOld("images/logo.png", binary);
  WriteOld("css/deep/style.css", "body { margin: 0 }\n");
  RunOnce();
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(publishtest::ReadTree(server->Root()), publishtest::ReadTree(Site()));
  EXPECT_GT(TraceCount("STOR"), 0);
  EXPECT_TRUE(TraceHas("AUTH TLS")) << Trace();
}

// Cancel during an encrypted upload ends the run where it is: logged,
// disconnected once, nothing more stored.
TEST_F(SecuredPublish, CancelDuringAnUpload) {
  testsupport::TrustTestCa trust;
  StartTlsServer(ServerTls::Explicit, false, {"--throttle", "262144"});
  settings.Security = SecurityMode::Tls;
  for (int f = 0; f < 3; ++f) WriteOld("f" + std::to_string(f) + ".bin", std::string(2 * 1024 * 1024, 'a' + f));
  view = testsupport::RecordingView{};
  run.view = &view;
  bool cancelled = false;
  view.on_process_messages = [&] {
    if (!cancelled && view.Text(Label::LblCFProg).rfind("1:  ", 0) == 0) {
      cancelled = true;
      tarnwell::CancelRun(run);
    }
  };
  tarnwell::RunProfile(run, settings);
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(view.error_boxes.empty());
  EXPECT_FALSE(ftplib::IsFtpLibraryLoaded());
  const Lines errors = Errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), "** User Cancelled Process **");
  const Lines session = Session();
  EXPECT_EQ(std::count(session.begin(), session.end(), "Disconnect:"), 1);
  EXPECT_LE(TraceCount("STOR"), 1) << Trace();
  EXPECT_FALSE(fs::exists(server->Root() / "f2.bin"));
}

}  // namespace
}  // namespace publishtest
