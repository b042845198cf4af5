// The binding with real libraries: the FTP library itself, a library that
// lacks Ftp4wVer, and none at all.
#include <dlfcn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ftplib/ftp_binding.h"
#include "test_ftp_server.h"

namespace {

namespace fs = std::filesystem;

// Every slot of the table, by name, for checks over all of them.
std::vector<std::pair<const char *, bool>> Slots() {
  // Each flag is a snapshot of its pointer at the time of the call, so a test calls Slots() again
  // after a load or unload instead of reusing an earlier result. The rows are kept by hand: an
  // entry without a row here is outside every loop over the slots.
  const ftplib::EntryPoints &e = ftplib::Ftp();
  return {
      {"FtpInit", e.FtpInit != nullptr},
      {"FtpRelease", e.FtpRelease != nullptr},
      {"FtpLogin", e.FtpLogin != nullptr},
      {"FtpOpenConnection", e.FtpOpenConnection != nullptr},
      {"FtpCloseConnection", e.FtpCloseConnection != nullptr},
      {"FtpLocalClose", e.FtpLocalClose != nullptr},
      {"FtpSendUserName", e.FtpSendUserName != nullptr},
      {"FtpSendPasswd", e.FtpSendPasswd != nullptr},
      {"FtpHelp", e.FtpHelp != nullptr},
      {"FtpDeleteFile", e.FtpDeleteFile != nullptr},
      {"FtpRenameFile", e.FtpRenameFile != nullptr},
      {"FtpSyst", e.FtpSyst != nullptr},
      {"FtpCWD", e.FtpCWD != nullptr},
      {"FtpQuote", e.FtpQuote != nullptr},
      {"FtpSetType", e.FtpSetType != nullptr},
      {"FtpCDUP", e.FtpCDUP != nullptr},
      {"FtpPWD", e.FtpPWD != nullptr},
      {"FtpMKD", e.FtpMKD != nullptr},
      {"FtpRMD", e.FtpRMD != nullptr},
      {"FtpAbort", e.FtpAbort != nullptr},
      {"FtpFlush", e.FtpFlush != nullptr},
      {"FtpSendFile", e.FtpSendFile != nullptr},
      {"FtpRecvFile", e.FtpRecvFile != nullptr},
      {"FtpAppendToRemoteFile", e.FtpAppendToRemoteFile != nullptr},
      {"FtpAppendToLocalFile", e.FtpAppendToLocalFile != nullptr},
      {"FtpGetFileSize", e.FtpGetFileSize != nullptr},
      {"FtpDir", e.FtpDir != nullptr},
      {"FtpBytesTransferred", e.FtpBytesTransferred != nullptr},
      {"FtpBytesToBeTransferred", e.FtpBytesToBeTransferred != nullptr},
      {"FtpSetDefaultTimeOut", e.FtpSetDefaultTimeOut != nullptr},
      {"FtpSetDefaultPort", e.FtpSetDefaultPort != nullptr},
      {"FtpSetAsynchronousMode", e.FtpSetAsynchronousMode != nullptr},
      {"FtpSetSynchronousMode", e.FtpSetSynchronousMode != nullptr},
      {"FtpIsAsynchronousMode", e.FtpIsAsynchronousMode != nullptr},
      {"FtpSetNewDelay", e.FtpSetNewDelay != nullptr},
      {"FtpSetNewSlices", e.FtpSetNewSlices != nullptr},
      {"FtpSetPassiveMode", e.FtpSetPassiveMode != nullptr},
      {"FtpLogTo", e.FtpLogTo != nullptr},
      {"WEP", e.WEP != nullptr},
      {"FtpSetVerboseMode", e.FtpSetVerboseMode != nullptr},
      {"FtpDataPtr", e.FtpDataPtr != nullptr},
      {"Ftp4wVer", e.Ftp4wVer != nullptr},
  };
}

TEST(Binding, RealLibraryBindsEveryEntryAndWorks) {
  ASSERT_TRUE(ftplib::LoadFtpLibraryFrom(FTPLIB_REAL_LIBRARY));
  const auto slots = Slots();
  // Guards the list itself, since the loop below would also pass over a list that had lost rows.
  // Change the number together with the rows in Slots().
  EXPECT_EQ(slots.size(), 42u);
  for (const auto &[name, bound] : slots) EXPECT_TRUE(bound) << name;
  const ftplib::EntryPoints &e = ftplib::Ftp();
  // These entries have no row in Slots(), so they are checked one by one.
  EXPECT_NE(e.FtpSetSecurityMode, nullptr);
  EXPECT_NE(e.FtpSetCertificatePin, nullptr);
  EXPECT_NE(e.FtpGetServerCertificate, nullptr);
  EXPECT_NE(e.FtpGetSecurityState, nullptr);
  EXPECT_NE(e.FtpListToFile, nullptr);
  EXPECT_NE(e.FtpConfirmedUploadSize, nullptr);
  EXPECT_NE(e.FtpRenameFileBeforeTransfer, nullptr);
  EXPECT_NE(e.FtpCWDBeforeListing, nullptr);
  EXPECT_NE(e.FtpMKDMany, nullptr);

  testsupport::TestFtpServer server;
  testsupport::TempDir local;
  testsupport::WriteFile(server.Root() / "index.html", "<html>");
  auto &ftp = ftplib::Ftp();
  ASSERT_EQ(ftp.FtpInit(nullptr), 0);
  // The listing file is read as soon as FtpDir returns, so the session runs in synchronous mode.
  ftp.FtpSetSynchronousMode();
  ASSERT_EQ(ftp.FtpOpenConnection(server.Host().c_str()), 0);
  // The 1 is not a failure: it means that the password is still wanted. The login is complete only
  // with the 0 from FtpSendPasswd.
  ASSERT_EQ(ftp.FtpSendUserName(server.kUser), 1);
  ASSERT_EQ(ftp.FtpSendPasswd(server.kPassword), 0);
  const auto listing = local.Path() / "ftpdir.tmp";
  ASSERT_EQ(ftp.FtpDir("", listing.c_str(), 1, nullptr, 0), 0);
  EXPECT_NE(testsupport::ReadFile(listing).find("index.html"), std::string::npos);

  ftplib::UnloadFtpLibrary();
  EXPECT_FALSE(ftplib::IsFtpLibraryLoaded());
  for (const auto &[name, bound] : Slots()) EXPECT_FALSE(bound) << name;
}

TEST(Binding, UnloadFromInsideThePumpOfABlockingTransfer) {
  // The slow server and the 4 MiB file keep the upload going long enough for the pump to see a
  // count above zero while data is still to be sent.
  testsupport::TestFtpServer server({{"--throttle", "65536"}});
  testsupport::TempDir local;
  testsupport::WriteFile(local.Path() / "big", std::string(4 * 1024 * 1024, 'u'));
  ASSERT_TRUE(ftplib::LoadFtpLibraryFrom(FTPLIB_REAL_LIBRARY));
  auto &ftp = ftplib::Ftp();

  // Lets the pump, which captures nothing, reach the test's state through the sink's context
  // pointer. Both this object and the sink must outlive the FtpSendFile call below.
  struct Context {
    bool unloaded = false;
  } context;
  FtpSink sink{};
  sink.context = &context;
  sink.pump = [](void *c) {
    auto *ctx = static_cast<Context *>(c);
    // The flag is tested first because after the unload the table's FtpBytesTransferred is null
    // and must not be called. Waiting for a count above zero lets pump calls during the login pass
    // without effect.
    if (!ctx->unloaded && ftplib::Ftp().FtpBytesTransferred() > 0) {
      // Set before the unload, so that a pump call made while the unload runs would return at once
      // and not start a second one.
      ctx->unloaded = true;
      ftplib::UnloadFtpLibrary();  // as a Cancel button does
    }
  };
  ASSERT_EQ(ftp.FtpInit(&sink), 0);
  ftp.FtpSetSynchronousMode();
  ASSERT_EQ(ftp.FtpLogin(server.Host().c_str(), server.kUser, server.kPassword, nullptr, 0), 0);
  auto send = ftp.FtpSendFile;  // the table is cleared by the unload
  const int rc = send((local.Path() / "big").c_str(), "big", 'I', 0, nullptr, 0);
  EXPECT_TRUE(context.unloaded);
  // FtpSendFile was still on the stack when the unload ran, so getting here also shows that the
  // library's code stayed mapped until the call had returned. Either code will do; a 0 would mean
  // that the upload had finished regardless.
  EXPECT_TRUE(rc == -1 || rc == FTP4W_ERR_NOT_CONNECTED) << rc;
  EXPECT_FALSE(ftplib::IsFtpLibraryLoaded());
}

using TestCallsFunction = const char *(*)();

TEST(Binding, UnloadCallsTheSequenceOnceAndNothingWhenNoneIsLoaded) {
  // Held open here so that its record of calls can be read after the
  // binding has let it go.
  void *own = dlopen(FTPLIB_NO_VERSION_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(own, nullptr);
  // dlopen counts references to one loaded image, so this function reads the same record that
  // calls made through the binding write to.
  auto calls = reinterpret_cast<TestCallsFunction>(dlsym(own, "FtpTestCalls"));
  ASSERT_NE(calls, nullptr);

  ftplib::UnloadFtpLibrary();  // nothing loaded
  // The baseline. As the record starts empty, the exact comparison after the first unload also
  // shows that loading called no entry.
  EXPECT_STREQ(calls(), "");

  ASSERT_TRUE(ftplib::LoadFtpLibraryFrom(FTPLIB_NO_VERSION_LIBRARY));
  // A missing Ftp4wVer does not make the load fail; its slot just stays null. Refusing such a
  // library is the start check's work, see "without_version" below.
  EXPECT_EQ(ftplib::Ftp().Ftp4wVer, nullptr);
  EXPECT_NE(ftplib::Ftp().FtpInit, nullptr);
  ftplib::UnloadFtpLibrary();
  EXPECT_STREQ(calls(), "FtpAbort;FtpFlush;FtpCloseConnection;FtpLocalClose;FtpRelease;");
  ftplib::UnloadFtpLibrary();  // nothing loaded again: nothing more is called
  EXPECT_STREQ(calls(), "FtpAbort;FtpFlush;FtpCloseConnection;FtpLocalClose;FtpRelease;");
  // Only after the last use of calls(): both the function and the string it returns live in the
  // library.
  dlclose(own);
}

TEST(Binding, MissingLibraryLoadsNothing) {
  EXPECT_FALSE(ftplib::LoadFtpLibraryFrom("/nonexistent/libftp4w.so"));
  EXPECT_FALSE(ftplib::IsFtpLibraryLoaded());
  for (const auto &[name, bound] : Slots()) EXPECT_FALSE(bound) << name;
}

// What one run of the probe left behind: stdout and stderr in one string, and -1 as the exit code
// if the command could not be started or did not end normally.
struct ProbeRun {
  std::string output;
  int exit_code = -1;
};

// Copies the probe program into a directory of its own, with the given
// library beside it as libftp4w.so (or none), and runs it.
ProbeRun RunStartProbe(const char *library, const std::string &arguments = "") {
  testsupport::TempDir dir("ftplib-probe");
  const fs::path probe = dir.Path() / "probe";
  fs::copy_file(FTPLIB_START_PROBE, probe);
  // The name comes from the binding, so the copy is called what the program looks for. copy_file
  // throws on failure, which ends the test as failed.
  if (library != nullptr) fs::copy_file(library, dir.Path() / ftplib::FtpLibraryFileName());
  ProbeRun run;
  // The probe must not find a library through the caller's search path.
  const std::string command = "env -u LD_LIBRARY_PATH " + probe.string() + " " + arguments + " 2>&1";
  // A shell splits this command into words, so the paths and arguments must hold no blanks or
  // shell characters.
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  // A longer line arrives in pieces, which are joined again in run.output.
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  // pclose waits for the end and gives a wait status, not the exit code: on Linux an exit with 3
  // comes back as 768, from which WEXITSTATUS takes 3.
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(StartCheck, OutcomeByLibrary) {
  struct Case {
    const char *name;
    const char *library;
    std::string expected_output;
  };
  const Case cases[] = {
      {"missing", nullptr, "box load [FTP4W] FTP4W.DLL not found\n"},
      {"without_version", FTPLIB_NO_VERSION_LIBRARY, "box version [FTP4W] Unsupported Version of FTP4W\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeRun run = RunStartProbe(c.library);
    EXPECT_EQ(run.output, c.expected_output);
    // The probe exits with 0 even when it refuses the library, so only the text tells the cases
    // apart.
    EXPECT_EQ(run.exit_code, 0);
  }
  const ProbeRun real = RunStartProbe(FTPLIB_REAL_LIBRARY);
  EXPECT_EQ(real.exit_code, 0);
  // rfind from position 0 can match only at the very start, so this is a prefix test; the rest of
  // that line is left open.
  EXPECT_EQ(real.output.rfind("started FTP4W", 0), 0u) << real.output;
  EXPECT_NE(real.output.find("unloaded 0\n"), std::string::npos) << real.output;
}

TEST(StartCheck, ProgramEndsFromInsideThePumpMidTransfer) {
  testsupport::TestFtpServer server({{"--throttle", "65536"}});
  testsupport::TempDir local;
  const auto file = local.Path() / "big";
  testsupport::WriteFile(file, std::string(4 * 1024 * 1024, 'e'));
  const ProbeRun run = RunStartProbe(FTPLIB_REAL_LIBRARY, "exit-in-pump " + server.Host() + " " + file.string());
  // Compared whole and in order: the unload comes after the exit has begun, and any further
  // message, on stderr too, fails the test.
  EXPECT_EQ(run.output, "exit from pump\nunloaded at exit\n");
  EXPECT_EQ(run.exit_code, 0);
}

}  // namespace
