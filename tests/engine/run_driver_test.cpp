// The run driver without a server: unhandled errors, cancellation, the
// deletion of the previous run's files.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace enginetest {
namespace {

struct RunDriver : ::testing::Test, RunFixture {
  // Cancels the run the first time the scan lets messages be processed,
  // as the progress window's Cancel button would.
  void CancelAtFirstMessages() {
    view.on_process_messages = [this] {
      if (view.process_messages_calls == 1) tarnwell::CancelRun(run);
    };
  }
};

const Lines kScanSectionStart = {"Scan Local Directory Structure:", "===============================", "",
                                 "{See LocFiles.Lst for details}"};
const Lines kCancelBlock = {"", "", "", "**********************", "User Cancelled Process", "**********************"};
const Lines kDisconnectSection = {"", "", "", "Disconnect:", "===========", "", "{Done}"};

TEST_F(RunDriver, CancellationWritesTheBlockAndDisconnectsOnce) {
  settings.AllLogs = true;
  Write("a/page.html");
  CancelAtFirstMessages();
  run.AutoRun = true;
  tarnwell::RunProfile(run, settings);

  EXPECT_EQ(FileLines("session.log"), Concat({kScanSectionStart, kCancelBlock, kDisconnectSection}));
  EXPECT_EQ(FileLines("errors.log"), (Lines{"", "", "** User Cancelled Process **"}));
  EXPECT_EQ(view.button_captions, Lines{"Close"});
  EXPECT_EQ(view.Texts(Label::LblDProg), Lines{"Done"});
  EXPECT_EQ(view.hide_calls, 0);  // a cancelled run is no clean automatic run
  EXPECT_TRUE(view.error_boxes.empty());
  EXPECT_FALSE(run.data.Local.created);  // released by Disconnect

  // A second cancellation (Cancel pressed after the end) changes nothing.
  const std::string session = testsupport::ReadFile(Program() / "session.log");
  tarnwell::CancelRun(run);
  tarnwell::Disconnect(run);
  EXPECT_EQ(testsupport::ReadFile(Program() / "session.log"), session);
  EXPECT_EQ(FileLines("errors.log"), (Lines{"", "", "** User Cancelled Process **"}));
  EXPECT_EQ(view.button_captions, Lines{"Close"});
}

TEST_F(RunDriver, AnUnhandledErrorStopsTheRunUntilItIsCancelled) {
  settings.AllLogs = true;
  // A directory in the place of "session.log": the log cannot be created.
  fs::create_directories(Program() / "session.log" / "in the way");
  tarnwell::RunProfile(run, settings);
  EXPECT_EQ(view.error_boxes, Lines{"Cannot create file " + (Program() / "session.log").string()});
  EXPECT_TRUE(view.Texts(Label::LblDProg).empty());  // the run is unfinished
  EXPECT_TRUE(view.button_captions.empty());
  EXPECT_EQ(view.hide_calls, 0);

  // The window's button still cancels; now the files can be written.
  fs::remove_all(Program() / "session.log");
  tarnwell::CancelRun(run);
  EXPECT_EQ(ReadLines(Program() / "session.log"),
            Concat({{"Scan Local Directory Structure:", "===============================", "",
                     "{See LocFiles.Lst for details}"},
                    kCancelBlock,
                    kDisconnectSection}));
  EXPECT_EQ(view.button_captions, Lines{"Close"});
}

TEST_F(RunDriver, ThePreviousRunsFilesGoFromTheProgramDirectoryWhateverIsCurrent) {
  const char *previous[] = {"ftpp21.log", "ftpdir.tmp", "session.log", "errors.log", "locfiles.lst", "remfiles.lst"};
  testsupport::TempDir elsewhere;
  for (const char *name : previous) {
    testsupport::WriteFile(Program() / name, "old\r\n");
    testsupport::WriteFile(elsewhere.Path() / name, "not ours\r\n");
  }
  testsupport::WriteFile(Program() / "actions.log", "an older run's actions\r\n");
  fs::current_path(elsewhere.Path());
  Write("a/page.html");
  CancelAtFirstMessages();
  tarnwell::RunProfile(run, settings);  // AllLogs off

  for (const char *name : previous) {
    EXPECT_EQ(testsupport::ReadFile(elsewhere.Path() / name), "not ours\r\n") << name;
    if (std::string(name) != "errors.log") {
      EXPECT_FALSE(fs::exists(Program() / name)) << name;
    }
  }
  EXPECT_EQ(FileLines("errors.log"), (Lines{"", "", "** User Cancelled Process **"}));
  EXPECT_EQ(testsupport::ReadFile(Program() / "actions.log"), "an older run's actions\r\n");
}

// A run cancelled from inside its scan has ended: cancelling it again
// writes nothing more.
TEST(CancelledRun, CancelledAgainDoesNothing) {
  RunFixture fixture;
  fixture.view.on_process_messages = [&fixture] { tarnwell::CancelRun(fixture.run); };
  tarnwell::RunProfile(fixture.run, fixture.settings);
  EXPECT_TRUE(fixture.run.DisconnectDone);
  const Lines errors = fixture.FileLines("errors.log");
  EXPECT_EQ(errors, (Lines{"", "", "** User Cancelled Process **"}));
  tarnwell::CancelRun(fixture.run);  // nothing to cancel: does nothing
  EXPECT_EQ(fixture.FileLines("errors.log"), errors);
}

}  // namespace
}  // namespace enginetest
