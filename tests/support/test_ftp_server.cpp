/*
 * Starts a Python FTP server as a child process for a test, and makes the certificates it shows
 * when TLS is asked for. The constructor builds the command line, spawns the server and returns
 * once the server has written its port number to a file, so Host and Port are usable from then on.
 * Certificates are made on first use and shared by every later server and TrustTestCa in the
 * program. Stop ends and reaps the child before the member directories are removed.
 */
#include "test_ftp_server.h"

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string &prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
  // holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  fs::remove_all(path_, ec);
}

namespace {

void RunOpenssl(const std::string &arguments) {
  const std::string command = "openssl " + arguments + " >/dev/null 2>&1";
  // The tool's own output is discarded, so the command in the exception is the only hint at what
  // failed.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl failed: " + command);
}

std::string FingerprintOf(const fs::path &cert, const fs::path &dir) {
  const fs::path out = dir / (cert.filename().string() + ".sha256");
  RunOpenssl("x509 -noout -fingerprint -sha256 -in " + cert.string() + " -out " + out.string());
  // "sha256 Fingerprint=AB:CD:..." (the tool's own format)
  std::string line = ReadFile(out);
  const auto equals = line.find('=');
  if (equals == std::string::npos) throw std::runtime_error("no fingerprint in " + out.string());
  std::string hex;
  // Only the part after the equals sign is scanned, since the label before it has hex digits too,
  // such as the "256" in "sha256". Dropping the colons and the line end turns "AB:CD" into "ABCD",
  // giving "SHA256:ABCD".
  for (char ch : line.substr(equals + 1)) {
    if (std::isxdigit(static_cast<unsigned char>(ch))) hex += static_cast<char>(std::toupper(ch));
  }
  return "SHA256:" + hex;
}

TestCertificates MakeCertificates(const fs::path &dir) {
  TestCertificates c;
  c.ca = dir / "ca.pem";
  const fs::path ca_key = dir / "ca.key";
  c.server_cert = dir / "server.pem";
  c.server_key = dir / "server.key";
  c.self_signed_cert = dir / "self.pem";
  c.self_signed_key = dir / "self.key";
  // The -nodes option leaves the keys without a passphrase, so neither openssl nor the server
  // stops to ask for one.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  RunOpenssl("req -x509" + ec + "-days 2 -subj '/CN=Tarnwell Test CA' -keyout " + ca_key.string() + " -out " +
             c.ca.string());
  const fs::path request = dir / "server.csr";
  const fs::path extensions = dir / "server.ext";
  WriteFile(extensions, "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  RunOpenssl("req" + ec + "-subj '/CN=localhost/O=Tarnwell Tests' -keyout " + c.server_key.string() + " -out " +
             request.string());
  RunOpenssl("x509 -req -days 2 -in " + request.string() + " -CA " + c.ca.string() + " -CAkey " + ca_key.string() +
             " -CAcreateserial -extfile " + extensions.string() + " -out " + c.server_cert.string());
  RunOpenssl("req -x509" + ec +
             "-days 2 -subj '/CN=localhost/O=Self Signed' -addext subjectAltName=IP:127.0.0.1 -keyout " +
             c.self_signed_key.string() + " -out " + c.self_signed_cert.string());
  c.server_fingerprint = FingerprintOf(c.server_cert, dir);
  c.self_signed_fingerprint = FingerprintOf(c.self_signed_cert, dir);
  return c;
}

}  // namespace

const TestCertificates &Certificates() {
  // Held by pointer so that its removal is tied to the exit handler and not to the destruction
  // order of static objects.
  static TempDir *const dir = new TempDir("test-ca");  // removed by the atexit below
  static const TestCertificates certificates = [] {
    std::atexit([] { delete dir; });
    return MakeCertificates(dir->Path());
  }();
  return certificates;
}

TrustTestCa::TrustTestCa() {
  // The old value is copied because setenv may overwrite or free the string that getenv points to.
  // An unset variable is remembered apart from an empty one, so the destructor can restore either
  // state.
  if (const char *old = std::getenv("SSL_CERT_FILE")) {
    had_ = true;
    old_ = old;
  }
  setenv("SSL_CERT_FILE", Certificates().ca.c_str(), 1);
}

TrustTestCa::~TrustTestCa() {
  if (had_) {
    setenv("SSL_CERT_FILE", old_.c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }
}

TestFtpServer::TestFtpServer(FtpServerOptions options) : root_("ftp-root"), work_("ftp-server"), ipv6_(options.ipv6) {
  const fs::path port_file = work_.Path() / "port";
  const fs::path log_file = work_.Path() / "server.log";
  std::vector<std::string> argv_strings = {TARNWELL_TEST_PYTHON,
                                           TARNWELL_TEST_SERVER_SCRIPT,
                                           "--root",
                                           root_.Path().string(),
                                           "--user",
                                           kUser,
                                           "--password",
                                           kPassword,
                                           "--port-file",
                                           port_file.string(),
                                           "--host",
                                           ipv6_ ? "::1" : "127.0.0.1"};
  // With ServerTls::None no certificate is passed, and self_signed and tls_required have no
  // effect. Explicit is the case with a certificate but no --tls-implicit.
  if (options.tls != ServerTls::None) {
    const TestCertificates &c = Certificates();
    argv_strings.insert(argv_strings.end(),
                        {"--tls-cert", (options.self_signed ? c.self_signed_cert : c.server_cert).string(), "--tls-key",
                         (options.self_signed ? c.self_signed_key : c.server_key).string()});
    if (options.tls == ServerTls::Implicit) argv_strings.push_back("--tls-implicit");
    if (options.tls_required) argv_strings.push_back("--tls-required");
  }
  for (const auto &a : options.args) argv_strings.push_back(a);
  // These pointers refer into argv_strings, so nothing may be added to that vector from here until
  // the spawn; a reallocation would leave them dangling.
  std::vector<char *> argv;
  for (auto &s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Follows the open of descriptor 1, so that error output lands in the same log, which is quoted
  // if the server ends early.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The server works in a directory of its own: the test's current directory
  // may be one that an earlier test removed (a run changes into the site's
  // directory), and the server fails its CWD commands there.
  posix_spawn_file_actions_addchdir_np(&actions, work_.Path().c_str());
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start the test FTP server");

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(port_file);
    // The file may not exist yet or may still be empty. The read then fails and the loop tries
    // again 20 ms later.
    if (in >> port_ && port_ > 0) return;
    int status = 0;
    // WNOHANG makes this a check and not a wait: a server that dies at start is reported at once
    // with its log, not after the full 15 seconds.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the test FTP server ended at start: " + ReadFile(log_file));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A constructor that throws gets no destructor call, so the child has to be ended here.
  Stop();
  throw std::runtime_error("the test FTP server did not start in time");
}

TestFtpServer::~TestFtpServer() { Stop(); }

void TestFtpServer::Stop() {
  // Makes a second call harmless, as when a test stops the server itself and the destructor
  // follows. It also keeps a signal from going to a process id that was already reaped.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Up to 200 tries 10 ms apart give the server about two seconds to end by itself before SIGKILL.
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string TestFtpServer::Host() const {
  // The brackets keep the colons of the IPv6 address apart from the one before the port.
  return (ipv6_ ? std::string("[::1]:") : std::string("127.0.0.1:")) + std::to_string(port_);
}

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path &path, const std::string &content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace testsupport
