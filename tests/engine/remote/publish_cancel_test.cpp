// Cancel pressed at points inside the remote phases: the run logs the
// cancellation, disconnects once, does nothing more on the server, and
// nothing crashes on the way out.
#include <algorithm>

#include "publish_fixture.h"

namespace publishtest {
namespace {

struct CancelCase {
  const char *label;
  Label watched;        // Cancel is pressed once this label shows...
  std::string shows;    // ...a text that begins with this
  std::string section;  // the session-log section that the cancel cuts short
  std::vector<std::string> server_args;
  int max_stor;         // uploads that may have begun before the cancel
  int connections = 1;  // the profile's Connections
};

void PrintTo(const CancelCase &c, std::ostream *os) { *os << c.label; }

class Cancel : public Publish, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(Cancel, EndsTheRunWhereItIs) {
  const CancelCase &c = GetParam();
  StartServer(c.server_args);
  for (int d = 0; d < 3; ++d) {
    testsupport::WriteFile(server->Root() / ("old" + std::to_string(d)) / "x.html", "old");
    for (int f = 0; f < 4; ++f)
      WriteOld("dir" + std::to_string(d) + "/f" + std::to_string(f) + ".bin", std::string(200 * 1024, 'a' + f));
  }
  settings.Delete = true;
  settings.Connections = static_cast<int16_t>(c.connections);
  view = testsupport::RecordingView{};
  run.view = &view;
  bool cancelled = false;
  view.on_process_messages = [&] {
    // Over several connections the row shows one file after another as
    // they are handed out, faster than messages are processed, and any of
    // the first files may be the one whose connection drops: the text counts
    // once it has been shown, wherever it stands in the line.
    bool shown = view.Text(c.watched).rfind(c.shows, 0) == 0;
    if (c.connections > 1 && !shown) {
      for (const std::string &text : view.Texts(c.watched)) shown = shown || text.find(c.shows) != std::string::npos;
    }
    if (!cancelled && shown) {
      cancelled = true;
      tarnwell::CancelRun(run);
    }
  };
  tarnwell::RunProfile(run, settings);
  ASSERT_TRUE(cancelled);
  const Lines session = Session();
  EXPECT_EQ(std::count(session.begin(), session.end(), "Disconnect:"), 1);  // once per run
  EXPECT_TRUE(view.error_boxes.empty());
  EXPECT_EQ(view.button_captions, Lines{"Close"});
  EXPECT_FALSE(ftplib::IsFtpLibraryLoaded());

  const auto stars = std::find(session.begin(), session.end(), "User Cancelled Process");
  ASSERT_NE(stars, session.end());
  std::string last_title;
  for (auto it = session.begin(); it + 1 < stars; ++it)
    if (!it->empty() && *(it + 1) == std::string(it->size(), '=')) last_title = *it;
  EXPECT_EQ(last_title, c.section);
  EXPECT_EQ(Lines(stars + 1, session.end()),
            (Lines{"**********************", "", "", "", "Disconnect:", "===========", "", "{Done}"}));
  const Lines errors = Errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), "** User Cancelled Process **");
  EXPECT_LE(TraceCount("STOR"), c.max_stor) << Trace();
  if (c.max_stor == 0) {
    EXPECT_FALSE(fs::exists(server->Root() / "dir2" / "f0.bin"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, Cancel,
    ::testing::Values(
        CancelCase{"while_listing_the_server", Label::LblSRFProg, "1 files", "Scan Remote Files:", {}, 0},
        CancelCase{"while_planning", Label::LblDAProg, "To do:", "Decide Actions", {}, 0},
        CancelCase{"while_deleting", Label::LblDFProg, "1:  ", "Delete Old Files:", {}, 0},
        CancelCase{
            "while_removing_directories", Label::LblRDProg, "Removing directory 1", "Remove Directories:", {}, 0},
        CancelCase{"while_making_directories", Label::LblMDProg, "Creating directory 1", "Create Directories:", {}, 0},
        CancelCase{"while_uploading", Label::LblCFProg, "2:  ", "Upload Files:", {}, 2},
        CancelCase{"while_waiting_to_retry",
                   Label::LblCFProg,
                   "1:  Data connection droped",
                   "Upload Files:",
                   {"--drop", "STOR:1:65536"},
                   1},
        // Over four connections every one stops at once: no
        // file is handed out after the cancel.
        CancelCase{"while_uploading_over_four_connections", Label::LblCFProg, "2:  ", "Upload Files:", {}, 5, 4},
        CancelCase{"while_one_of_four_connections_waits_to_retry",
                   Label::LblCFProg,
                   ":  Data connection droped",
                   "Upload Files:",
                   {"--drop", "STOR:1:65536"},
                   5,
                   4}),
    [](const ::testing::TestParamInfo<CancelCase> &info) { return info.param.label; });

}  // namespace
}  // namespace publishtest
