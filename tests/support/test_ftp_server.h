// A real FTP server on loopback for the tests: Debian's pyftpdlib, started
// with a fresh temporary root and one user, stopped by its process id.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  explicit TempDir(const std::string &prefix = "tarnwell-test");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::filesystem::path &Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A throw-away certificate authority and certificates for loopback, made
// with the openssl command line once per test program (in a temporary
// directory removed at exit).
struct TestCertificates {
  std::filesystem::path ca;           // the CA's certificate: SSL_CERT_FILE=ca trusts the server
  std::filesystem::path server_cert;  // signed by the CA, for 127.0.0.1 and localhost (not ::1)
  std::filesystem::path server_key;
  std::filesystem::path self_signed_cert;  // signed by no CA, also for 127.0.0.1
  std::filesystem::path self_signed_key;
  std::string server_fingerprint;  // "SHA256:" + hex, as the openssl tool reports it
  std::string self_signed_fingerprint;
};
const TestCertificates &Certificates();

enum class ServerTls {
  None,      // plain FTP only (AUTH TLS is not understood)
  Explicit,  // AUTH TLS offered
  Implicit,  // TLS from the first byte
};

struct FtpServerOptions {
  // Fault switches of tests/support/ftp_server.py, for example
  // {"--drop", "STOR:1:65536"} or {"--refuse", "MKD=550 No."}.
  std::vector<std::string> args;
  bool ipv6 = false;  // listen on ::1 instead of 127.0.0.1
  ServerTls tls = ServerTls::None;
  bool tls_required = false;  // refuse plain logins and plain data connections
  bool self_signed = false;   // show the self-signed certificate instead of the CA's
};

// Trusts the test CA (SSL_CERT_FILE) while it lives, as a system store would.
class TrustTestCa {
 public:
  TrustTestCa();
  ~TrustTestCa();
  TrustTestCa(const TrustTestCa &) = delete;
  TrustTestCa &operator=(const TrustTestCa &) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

class TestFtpServer {
 public:
  static constexpr const char *kUser = "tester";
  static constexpr const char *kPassword = "s3cret-pw";

  explicit TestFtpServer(FtpServerOptions options = {});
  ~TestFtpServer();
  TestFtpServer(const TestFtpServer &) = delete;
  TestFtpServer &operator=(const TestFtpServer &) = delete;

  int Port() const { return port_; }
  // "127.0.0.1:PORT" or "[::1]:PORT": what a profile's Host holds.
  std::string Host() const;
  // The server's root directory (what the user sees as "/").
  const std::filesystem::path &Root() const { return root_.Path(); }
  // Stops the server (also done by the destructor).
  void Stop();

 private:
  TempDir root_;
  TempDir work_;
  bool ipv6_ = false;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Reads a whole file (binary); empty when it cannot be read.
// The lines of the parts, one after the other.
inline std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::string ReadFile(const std::filesystem::path &path);
// Writes a whole file (binary), creating parent directories.
void WriteFile(const std::filesystem::path &path, const std::string &content);

}  // namespace testsupport
