// A real FTP server on loopback for the tests: Debian's pyftpdlib, started
// with a fresh temporary root and one user, stopped by its process id.
#pragma once

#include <sys/types.h>

#include <filesystem>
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
  const std::filesystem::path &path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct FtpServerOptions {
  // Fault switches of tests/support/ftp_server.py, for example
  // {"--drop", "STOR:1:65536"} or {"--refuse", "MKD=550 No."}.
  std::vector<std::string> args;
  bool ipv6 = false;  // listen on ::1 instead of 127.0.0.1
};

class TestFtpServer {
 public:
  static constexpr const char *kUser = "tester";
  static constexpr const char *kPassword = "s3cret-pw";

  explicit TestFtpServer(FtpServerOptions options = {});
  ~TestFtpServer();
  TestFtpServer(const TestFtpServer &) = delete;
  TestFtpServer &operator=(const TestFtpServer &) = delete;

  int port() const { return port_; }
  // "127.0.0.1:PORT" or "[::1]:PORT": what a profile's Host holds.
  std::string host() const;
  // The server's root directory (what the user sees as "/").
  const std::filesystem::path &root() const { return root_.path(); }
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
std::string ReadFile(const std::filesystem::path &path);
// Writes a whole file (binary), creating parent directories.
void WriteFile(const std::filesystem::path &path, const std::string &content);

}  // namespace testsupport
