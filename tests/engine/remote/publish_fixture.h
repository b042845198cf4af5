// Whole runs from a profile against the real test server, through the real
// library and loader, with a recording view.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "ftplib/ftp_binding.h"

namespace publishtest {

namespace fs = std::filesystem;
using tarnwell::Label;
using Lines = std::vector<std::string>;
using Tree = std::map<std::string, std::string>;  // relative path -> content

// Every regular file under root, by its path relative to root.
inline Tree ReadTree(const fs::path &root) {
  Tree tree;
  for (const auto &entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) tree[fs::relative(entry.path(), root).string()] = testsupport::ReadFile(entry.path());
  return tree;
}

using testsupport::Concat;

// Bytes of a file's content that differ from seed to seed and repeat only
// after a long stretch (so that a piece sent twice or left out shows).
inline std::string Pattern(std::size_t size, int seed = 0) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + i / 977 + static_cast<std::size_t>(seed)) & 0xff);
  return bytes;
}

// The lines of one section: from its title to the three empty lines that
// open the next section (or the end).
inline Lines Section(const Lines &lines, const std::string &title) {
  std::size_t start = 0;
  while (start + 1 < lines.size() && !(lines[start] == title && lines[start + 1] == std::string(title.size(), '=')))
    ++start;
  if (start + 1 >= lines.size()) return {"<no section " + title + ">"};
  std::size_t end = start + 2;
  while (end < lines.size()) {
    if (end + 4 < lines.size() && lines[end].empty() && lines[end + 1].empty() && lines[end + 2].empty() &&
        !lines[end + 3].empty() && lines[end + 4] == std::string(lines[end + 3].size(), '='))
      break;
    ++end;
  }
  return Lines(lines.begin() + static_cast<long>(start), lines.begin() + static_cast<long>(end));
}

// A server clock and a local clock that agree: the server lists times in
// UTC, the local scan reads local time.
inline void UseUtc() {
  setenv("TZ", "UTC", 1);
  tzset();
}

struct Publish : ::testing::Test, enginetest::RunFixture {
  std::unique_ptr<testsupport::TestFtpServer> server;

  void StartServer(std::vector<std::string> args = {}) {
    server = std::make_unique<testsupport::TestFtpServer>(testsupport::FtpServerOptions{std::move(args)});
    settings.Host = server->Host();
  }
  void SetUp() override {
    UseUtc();
    ASSERT_TRUE(enginetest::FtpLibraryUsable())
        << "the FTP library beside the test is missing or lacks its entry points";
    settings.User = testsupport::TestFtpServer::kUser;
    settings.Pass = testsupport::TestFtpServer::kPassword;
    settings.AllLogs = true;
    settings.PauseAfter = 0;
  }
  // Writes a site file stamped long ago, so that an upload made now is
  // later than it.
  void WriteOld(const std::string &relative, const std::string &content) {
    Write(relative, content);
    enginetest::SetLocalTime(Site() / relative, 2020, 5, 17, 9, 30);
  }
  // One whole run with a fresh view.
  void RunOnce() {
    view = testsupport::RecordingView{};
    run.view = &view;
    tarnwell::RunProfile(run, settings);
    ASSERT_TRUE(view.error_boxes.empty()) << view.error_boxes.front();
    ASSERT_EQ(view.button_captions, Lines{"Close"});
    ASSERT_FALSE(ftplib::IsFtpLibraryLoaded());
  }
  Lines Session() const { return FileLines("session.log"); }
  Lines Actions() const { return FileLines("actions.log"); }
  Lines RemFiles() const { return FileLines("remfiles.lst"); }
  Lines Errors() const { return FileLines("errors.log"); }
  std::string Trace() const { return testsupport::ReadFile(Program() / "ftpp21.log"); }
  // How many trace lines begin with `prefix`.
  int TraceCount(const std::string &prefix) const {
    int count = 0;
    std::string line;
    for (char c : Trace() + "\n") {
      if (c == '\n') {
        if (line.rfind(prefix, 0) == 0) ++count;
        line.clear();
      } else if (c != '\r') {
        line += c;
      }
    }
    return count;
  }
  // How many changes of directory entered `name`: by the name alone (one
  // component at a time) or by a whole path that ends in it.
  int EnteredCount(const std::string &name) const {
    int count = 0;
    std::string line;
    for (char c : Trace() + "\n") {
      if (c == '\n') {
        if (line.rfind("CWD ", 0) == 0) {
          const std::string argument = line.substr(4);
          const std::string tail = "/" + name;
          if (argument == name || (argument.size() >= tail.size() &&
                                   argument.compare(argument.size() - tail.size(), tail.size(), tail) == 0))
            ++count;
        }
        line.clear();
      } else if (c != '\r') {
        line += c;
      }
    }
    return count;
  }
  std::string Root() const { return Site().string(); }
};

}  // namespace publishtest
