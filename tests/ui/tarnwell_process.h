// The names the tests of the tarnwell program as a process share, and their
// fixture: the program run as a child with a home directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "test_ftp_server.h"

namespace uitest {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::TestFtpServer;
using testsupport::WriteFile;

#ifdef TARNWELL_PROGRAM
class TarnwellProcess : public ::testing::Test {
 protected:
  // The program and --home before the arguments.
  std::vector<std::string> Args(std::vector<std::string> args) const {
    args.insert(args.begin(), {TARNWELL_PROGRAM, "--home", home_.Path().string()});
    return args;
  }
  ChildResult Tarnwell(std::vector<std::string> args, const std::string &input = "") const {
    return RunChild(Args(std::move(args)), {}, input);
  }
  // A profile made the way a user without a display makes one: --edit with
  // the settings, then --password. The test servers speak plain FTP unless a
  // test asks for TLS (a later Security= among the settings wins).
  void MakeProfile(const std::string &name, const std::vector<std::string> &settings,
                   const std::string &password = TestFtpServer::kPassword) const {
    std::vector<std::string> args = {"--edit", name, "Security=none"};
    args.insert(args.end(), settings.begin(), settings.end());
    ChildResult edit = Tarnwell(args);
    ASSERT_EQ(edit.status, 0) << edit.err;
    ChildResult pass = Tarnwell({"--password", name}, password + "\n");
    ASSERT_EQ(pass.status, 0) << pass.err;
  }
  // One of the files the program writes in its home (Trnwl.ini, the logs).
  std::string Log(const std::string &name) const { return ReadFile(home_.Path() / name); }

  TempDir home_{"tarnwell-home"};
};
#endif

}  // namespace uitest
