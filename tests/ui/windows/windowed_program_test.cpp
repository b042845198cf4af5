// The whole program as a process against the real FTP server on loopback:
// Cancel during an upload, Close after a run, and the built program in a
// real X window publishing a profile named on its command line.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tarnwell_process.h"
#include "ftplib/ftp_binding.h"
#include "ui/store/profile_store.h"

extern char **environ;

namespace uitest {
namespace {

std::string ThisProgram() { return fs::read_symlink("/proc/self/exe").string(); }

// The children run under the sanitizers like the tests. The leak checker's
// reading of dynamic TLS blocks breaks when a run has loaded and released
// modules at run time (a known fault of the sanitizer runtime with this
// glibc), so the children keep leak checking but without that interception.
// With full_stacks every leak report carries its whole stack, so that the
// suppressions for system libraries (lsan.supp) can recognise them: a
// program that ends normally may leave such allocations, and a short stack
// shows them only as Qt's core library.
std::string ChildSanitizerOptions(bool full_stacks = false) {
  const char *inherited = std::getenv("ASAN_OPTIONS");
  std::string options = inherited != nullptr ? inherited : "";
  if (!options.empty()) options += ':';
  options += "intercept_tls_get_addr=0";
  if (full_stacks) options += ":fast_unwind_on_malloc=0";
  return "ASAN_OPTIONS=" + options;
}

// The FTP library the program loads from its own directory.
bool LibraryBuilt() { return fs::exists(fs::path(ThisProgram()).parent_path() / ftplib::FtpLibraryFileName()); }

struct Finished {
  bool exited = false;
  int code = -1;
  std::string output;  // standard output and error of the child
};

// Starts argv in its own process group with extra environment settings
// ("NAME=value", or "NAME" to remove), waits at most timeout, and kills the
// group if it is still running then.
Finished RunProcess(const std::vector<std::string> &args, const std::vector<std::string> &env_changes,
                    const fs::path &output_file, std::chrono::seconds timeout) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool dropped = false;
    for (const auto &change : env_changes) {
      const std::string name = change.substr(0, change.find('='));
      if (entry.compare(0, name.size() + 1, name + "=") == 0) dropped = true;
    }
    if (!dropped) env.push_back(entry);
  }
  for (const auto &change : env_changes)
    if (change.find('=') != std::string::npos) env.push_back(change);
  std::vector<char *> argv, envp;
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  Finished result;
  const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.output = "cannot start " + args[0];
    return result;
  }
  // The child is waited for without being reaped: until it is, its process
  // id, and so its group's id, cannot pass to another process, and the kill
  // of the group below reaches only what the child left in it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      result.output = "timed out\n";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Whatever the child left in its group (xvfb-run's server) goes too.
  kill(-pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : -1;
  result.output += ReadFile(output_file);
  return result;
}

std::vector<std::string> Lines(const fs::path &file) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(file));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::ptrdiff_t IndexOf(const std::vector<std::string> &lines, const std::string &line, std::ptrdiff_t from = 0) {
  for (auto i = static_cast<std::size_t>(from); i < lines.size(); ++i)
    if (lines[i] == line) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

class WindowedProgramTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LibraryBuilt()) << "the FTP library is not built beside the program"; }

  // A small site: pages at the root, one in a sub-directory, one large file.
  void MakeSite(std::size_t large_bytes) {
    WriteFile(site_.Path() / "index.html", "<html>home</html>\n");
    WriteFile(site_.Path() / "about" / "team.html", "<html>team</html>\n");
    WriteFile(site_.Path() / "media" / "film.bin", std::string(large_bytes, 'f'));
  }

  void WriteProfile(const TestFtpServer &server, const std::string &name) {
    WriteProfile(server, name, home_.Path(), site_.Path());
  }
  static void WriteProfile(const TestFtpServer &server, const std::string &name, const fs::path &home,
                           const fs::path &site) {
    tarnwell::ProfileStore store(home / "Trnwl.ini");
    tarnwell::ProfileRecord p;
    p.Name = name;
    p.Host = server.Host();
    p.User = TestFtpServer::kUser;
    p.Pass = TestFtpServer::kPassword;
    p.LocalRoot = site.string();
    p.LongRoot = site.string();
    p.RemoteRoot = "/";
    p.AllLogs = true;
    store.AddProfile(p);
    store.WriteIniFile();
  }

  TempDir home_{"tarnwell-home"};
  TempDir site_{"tarnwell-site"};
  TempDir scratch_{"tarnwell-out"};
};

TEST_F(WindowedProgramTest, CancelLogsTheCancellationAndEndsTheProgram) {
  struct Case {
    const char *name;
    const char *mode;  // when the robot in the child presses Cancel
    std::vector<std::string> server_args;
    int site_files;
    const char *cancelled_section;  // the session-log section it interrupts
  };
  const Case cases[] = {
      // The scan lets messages be processed after every 20 files.
      {"during the local scan", "cancel-scan", {}, 400, "Scan Local Directory Structure:"},
      // The library is blocked waiting for a greeting that never comes.
      {"while connecting", "cancel-connect", {"--silent", "BANNER"}, 1, "Connect"},
      // A slow server keeps the large file in transfer.
      {"during an upload", "cancel-upload", {"--throttle", "65536"}, 1, "Upload Files:"},
      // A kill or a closed terminal acts as Cancel instead of ending the
      // program with the logs cut off mid-phase.
      {"on a terminal signal during an upload", "signal-upload", {"--throttle", "65536"}, 1, "Upload Files:"},
  };
  const char *const titles[] = {"Scan Local Directory Structure:",
                                "Connect",
                                "Login:",
                                "Scan Remote Files:",
                                "Decide Actions",
                                "Delete Old Files:",
                                "Remove Directories:",
                                "Create Directories:",
                                "Upload Files:",
                                "Disconnect:"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home("tarnwell-home");
    TempDir site("tarnwell-site");
    TestFtpServer server({c.server_args});
    for (int i = 0; i < c.site_files; ++i)
      WriteFile(site.Path() / ("page" + std::to_string(i) + ".html"), "<html>" + std::to_string(i) + "</html>\n");
    WriteFile(site.Path() / "media" / "film.bin", std::string(4 * 1024 * 1024, 'f'));
    WriteProfile(server, "Slow Site", home.Path(), site.Path());
    const Finished run = RunProcess({ThisProgram(), "--tarnwell-child", c.mode, home.Path().string(), "Slow_Site"},
                                    {"QT_QPA_PLATFORM=offscreen", ChildSanitizerOptions()},
                                    scratch_.Path() / "child.txt", std::chrono::seconds(60));
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.code, 0) << run.output;

    const auto session = Lines(home.Path() / "session.log");
    const auto cancelled = IndexOf(session, "User Cancelled Process");
    ASSERT_GE(cancelled, 4) << ReadFile(home.Path() / "session.log");
    EXPECT_EQ(session[cancelled - 4], "");
    EXPECT_EQ(session[cancelled - 1], std::string(22, '*'));
    EXPECT_EQ(session[cancelled + 1], std::string(22, '*'));
    std::string last_title;
    std::ptrdiff_t last_index = -1;
    for (const char *title : titles) {
      const auto at = IndexOf(session, title);
      if (at >= 0 && at < cancelled && at > last_index) {
        last_index = at;
        last_title = title;
      }
    }
    EXPECT_EQ(last_title, c.cancelled_section);
    // Then the Disconnect section, and nothing of a later phase.
    EXPECT_GE(IndexOf(session, "Disconnect:", cancelled), 0) << "no Disconnect section after the cancellation";
    EXPECT_EQ(IndexOf(session, "Upload Files:", cancelled), -1);
    const auto errors = Lines(home.Path() / "errors.log");
    EXPECT_GE(IndexOf(errors, "** User Cancelled Process **"), 0) << ReadFile(home.Path() / "errors.log");
    // The large file never arrived whole.
    std::error_code ec;
    const auto sent = fs::file_size(server.Root() / "media" / "film.bin", ec);
    EXPECT_TRUE(ec || sent < 4u * 1024 * 1024);
  }
}

TEST_F(WindowedProgramTest, TheFirstFileOfAnUploadShowsItsPercentage) {
  // One file only, sent slowly: the child presses Cancel as soon as the
  // upload row shows a percentage, so a cancelled run is the proof. The
  // server's small receive buffer keeps the socket buffers from taking the
  // whole file at once (which would read as 100% from the start).
  TestFtpServer server({{"--throttle", "1048576", "--data-rcvbuf", "65536"}});
  WriteFile(site_.Path() / "media" / "film.bin", std::string(16 * 1024 * 1024, 'f'));
  WriteProfile(server, "One File");
  const Finished run =
      RunProcess({ThisProgram(), "--tarnwell-child", "cancel-on-percent", home_.Path().string(), "One_File"},
                 {"QT_QPA_PLATFORM=offscreen", ChildSanitizerOptions()}, scratch_.Path() / "child.txt",
                 std::chrono::seconds(60));
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_GE(IndexOf(Lines(home_.Path() / "session.log"), "User Cancelled Process"), 0)
      << "the whole file went without a percentage\n"
      << ReadFile(home_.Path() / "session.log");
}

TEST_F(WindowedProgramTest, CloseAfterARunStartedWithGoEndsTheProgram) {
  TestFtpServer server;
  MakeSite(1000);
  WriteProfile(server, "Quick");
  const Finished run = RunProcess({ThisProgram(), "--tarnwell-child", "close", home_.Path().string()},
                                  {"QT_QPA_PLATFORM=offscreen", ChildSanitizerOptions(true)},
                                  scratch_.Path() / "child.txt", std::chrono::seconds(60));
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(ReadFile(server.Root() / "index.html"), ReadFile(site_.Path() / "index.html"));
  EXPECT_EQ(ReadFile(server.Root() / "about" / "team.html"), ReadFile(site_.Path() / "about" / "team.html"));
  EXPECT_EQ(IndexOf(Lines(home_.Path() / "session.log"), "User Cancelled Process"), -1);
}

TEST_F(WindowedProgramTest, AFailedLoginShowsItsErrorAndTheProblemColour) {
  TestFtpServer server;
  MakeSite(1000);
  WriteProfile(server, "Quick");
  tarnwell::ProfileStore store(home_.Path() / "Trnwl.ini");
  store.ReadIniFile();
  tarnwell::ProfileRecord p = store.GetProfile("Quick");
  p.Pass = "not the password";
  store.PutProfile(p);
  store.WriteIniFile();
  const Finished run = RunProcess({ThisProgram(), "--tarnwell-child", "close", home_.Path().string()},
                                  {"QT_QPA_PLATFORM=offscreen", ChildSanitizerOptions(true)},
                                  scratch_.Path() / "child.txt", std::chrono::seconds(60));
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_NE(run.output.find("login row: Server rejects Userid/Passwd\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("notice: problem colour\n"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(server.Root() / "index.html"));
}

TEST_F(WindowedProgramTest, ProfileOnTheCommandLinePublishesInARealWindowAndEnds) {
  ASSERT_TRUE(fs::exists(TARNWELL_PROGRAM)) << "tarnwell is not built";
  TestFtpServer server;
  MakeSite(300 * 1024);
  WriteProfile(server, "Demo Site");
  const Finished run = RunProcess({"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", TARNWELL_PROGRAM,
                                   "--home", home_.Path().string(), "demo_SITE"},
                                  {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY", ChildSanitizerOptions(true)},
                                  scratch_.Path() / "xvfb.txt", std::chrono::seconds(90));
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.code, 0) << run.output;
  for (const char *file : {"index.html", "about/team.html", "media/film.bin"})
    EXPECT_EQ(ReadFile(server.Root() / file), ReadFile(site_.Path() / file)) << file;
  EXPECT_EQ(ReadFile(home_.Path() / "errors.log"), "");
  // The run went through the windows, not the terminal view (which prints
  // a line per phase).
  EXPECT_EQ(run.output.find("Scan local files"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace uitest
