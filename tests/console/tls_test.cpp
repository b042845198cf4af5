// "open" with FTP over TLS: the address forms, a trusted, an untrusted and a
// pinned-for-the-session certificate, a server without TLS, and get and put
// byte for byte over encrypted data connections.
#include <gtest/gtest.h>

#include <optional>

#include "gannet_process.h"
#include "test_ftp_server.h"

namespace {

using testsupport::ServerTls;
using testsupport::TestFtpServer;

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The line as typed, with the real password; OpenShown gives the same line as the transcript shows
// it, which is the form BlockAfter has to look for.
std::string Open(const std::string &address) {
  return "open " + address + " " + TestFtpServer::kUser + " " + TestFtpServer::kPassword;
}
std::string OpenShown(const std::string &address) { return "open " + address + " " + TestFtpServer::kUser + " ****"; }

// Each case runs a new program against a new server, so trust granted for one session cannot carry
// over to the next case. The outcome is read from two places: the block after "open" and the
// answer to "info", which must agree on whether the connection is encrypted.
TEST(GannetTls, OpenDecidesOnTheCertificate) {
  struct Case {
    const char *name;
    ServerTls server;
    bool self_signed;
    const char *scheme;
    const char *answer;  // to the trust question; nullptr: none is asked
    bool connected;
    const char *failure;  // the last line when not connected
  } cases[] = {
      {"explicit_trusted_by_the_system", ServerTls::Explicit, false, "ftpes://", nullptr, true, ""},
      {"implicit_trusted_by_the_system", ServerTls::Implicit, false, "FTPS://", nullptr, true, ""},
      {"untrusted_trusted_for_the_session", ServerTls::Explicit, true, "ftpes://", "yes", true, ""},
      {"untrusted_refused", ServerTls::Explicit, true, "ftpes://", "no", false, "?Server certificate is not trusted"},
      {"server_without_tls", ServerTls::None, false, "ftpes://", nullptr, false, "?Server does not offer TLS"},
      {"plain_scheme", ServerTls::None, false, "ftp://", nullptr, true, ""},
  };
  // Declared outside the loop so that it lives through all the cases. The self-signed cases still
  // expect the trust question while it is in place.
  testsupport::TrustTestCa trust;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FtpServerOptions options;
    options.tls = c.server;
    options.tls_required = c.server != ServerTls::None;
    options.self_signed = c.self_signed;
    TestFtpServer server(options);
    testsupport::TempDir cwd("gannet-cwd");
    // The address keeps its scheme and closing slash in the transcript, so the same string serves
    // for typing the command and for finding its block.
    const std::string address = std::string(c.scheme) + server.Host() + "/";
    std::string script = Open(address) + "\n";
    // The trust question takes the next line of the script, so the answer must directly follow
    // "open". A line added where no question comes would be run as a command.
    if (c.answer != nullptr) script += std::string(c.answer) + "\n";
    script += "info\nbye\n";
    const auto result = gannettest::RunScript(script, cwd.Path());
    EXPECT_EQ(result.exit_code, 0);
    const std::string block = gannettest::BlockAfter(result.output, OpenShown(address));
    ASSERT_FALSE(block.empty()) << result.output;
    // Checks both directions: the question must appear when the case has an answer and must be
    // absent when it has none.
    EXPECT_EQ(Contains(block, "Trust this certificate for this session? (yes/no)"), c.answer != nullptr) << block;
    if (c.answer != nullptr) {
      EXPECT_TRUE(Contains(block, "Fingerprint: " + testsupport::Certificates().self_signed_fingerprint)) << block;
    }
    const bool encrypted = c.server != ServerTls::None;
    const std::string info = gannettest::BlockAfter(result.output, "info");
    if (c.connected) {
      // The text stops at "TLSv1." so that the minor version is left open: TLSv1.2 and TLSv1.3
      // both match. The unencrypted form ends in a newline instead, which rules out any note after
      // the address.
      EXPECT_TRUE(
          Contains(block, encrypted ? "\nConnected to 127.0.0.1 (encrypted: TLSv1." : "\nConnected to 127.0.0.1\n"))
          << block;
      EXPECT_TRUE(Contains(info, encrypted ? "Connection: encrypted (TLSv1." : "Connection: not encrypted")) << info;
    } else {
      const auto lines = gannettest::Lines(block);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), c.failure) << block;
      // A failed TLS setup must end the command before the login, so neither the user name nor the
      // password goes out, also when the server offers no TLS at all.
      EXPECT_FALSE(Contains(block, "USER ")) << block;
      EXPECT_FALSE(Contains(block, "PASS ")) << block;
    }
    EXPECT_FALSE(Contains(result.output, TestFtpServer::kPassword));
  }
}

// get and put over encrypted data connections keep every byte.
TEST(GannetTls, GetAndPutAreByteIdentical) {
  // The script below holds no answer to a trust question; if one were asked, it would swallow the
  // "mode binary" line.
  testsupport::TrustTestCa trust;
  testsupport::FtpServerOptions options;
  options.tls = ServerTls::Explicit;
  options.tls_required = true;
  TestFtpServer server(options);
  testsupport::TempDir cwd("gannet-cwd");
  // 1 MiB and 3 bytes, 1048579 in all, so the last block of a transfer is a partial one for any
  // even buffer size.
  std::string bytes(1024 * 1024 + 3, '\0');
  // The multiplication scatters the values, so that lost or shifted data shows up in the
  // comparison: index 0 gives 0, index 1 gives 324027 after the shift, whose low byte is 187.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  testsupport::WriteFile(cwd.Path() / "up.bin", bytes);
  // The extra tail makes the two files differ, so one cannot pass for the other, and its CR LF
  // would show a line-end conversion.
  testsupport::WriteFile(server.Root() / "down.bin", bytes + "tail\r\n");
  const auto result =
      gannettest::RunScript(Open("ftpes://" + server.Host()) + "\nmode binary\nput up.bin\nget down.bin\ndir\nbye\n",
                            cwd.Path());
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(testsupport::ReadFile(server.Root() / "up.bin"), bytes);
  EXPECT_EQ(testsupport::ReadFile(cwd.Path() / "down.bin"), bytes + "tail\r\n");
  // The listing comes after the upload in the same session, so it must already name the new file.
  EXPECT_TRUE(Contains(gannettest::BlockAfter(result.output, "dir"), "up.bin")) << result.output;
}

}  // namespace
