// The terminal view without a terminal: what a run's label changes become
// as plain lines in a log file.
#include "ui/cli/terminal_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

using Step = std::function<void(TerminalRunView &)>;

// Builds a step and runs nothing: the returned function acts only when Render passes it a view, so
// a case can be listed before any view exists.
Step White(Label l) {
  return [l](TerminalRunView &v) { v.SetLabelColour(l, LabelColour::White); };
}
// WindowText after White is how a case ends a phase. The final status may still follow it, as
// "Done" does in the first case.
Step Normal(Label l) {
  return [l](TerminalRunView &v) { v.SetLabelColour(l, LabelColour::WindowText); };
}
// The text is captured by value, so the step owns its copy once this call has returned.
Step Text(Label l, std::string t) {
  return [l, t](TerminalRunView &v) { v.SetLabelText(l, t); };
}

// The name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores, and no name twice.
struct ViewCase {
  const char *name;
  std::vector<Step> steps;
  std::string lines;
};

// Plays the steps against a new non-interactive view that writes to a temporary file, then returns
// all that was written.
std::string Render(const std::vector<Step> &steps) {
  std::FILE *out = std::tmpfile();
  TerminalRunView view(out, /*interactive=*/false);
  for (const auto &step : steps) step(view);
  // Must come before the file is read: a phase that never went back to Normal gets its closing
  // line here, as "Scan remote files: Listing /a" does.
  view.Finish();
  // Needed between writing and reading the same stream; it also takes the position back from the
  // end to the first line.
  std::rewind(out);
  std::string text;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
  std::fclose(out);
  return text;
}

class PlainLines : public ::testing::TestWithParam<ViewCase> {};

// Compares the whole output, so an extra, repeated or misplaced line fails as well as a missing
// one.
TEST_P(PlainLines, AsExpected) { EXPECT_EQ(Render(GetParam().steps), GetParam().lines); }

// A std::string, not a literal, so that the expected output can be joined with +.
const std::string kNotice =
    "Tarnwell has encountered at least one problem, all errors/warnings will be saved in the file \"errors.log\"";

// A closing line cannot be written on Normal itself: in the first case the status is still "12
// files" then, and "Done" comes after. Control characters become one space each, so "Done\r\nX"
// ends up with two spaces before the X.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainLines,
    ::testing::Values(
        ViewCase{"status_set_after_the_phase_ends",
                 {White(Label::LblSLF), Text(Label::LblSLFProg, "12 files"), Normal(Label::LblSLF),
                  Text(Label::LblSLFProg, "Done"), White(Label::LblC), Text(Label::LblCProg, "Connected"),
                  Normal(Label::LblC)},
                 "Scan local files ...\nScan local files: Done\nConnect ...\nConnect: Connected\n"},
        ViewCase{"disconnect_marks_only_its_caption",
                 {White(Label::LblD), Normal(Label::LblD), Text(Label::LblDProg, "Done")},
                 "Disconnect ...\nDisconnect: Done\n"},
        ViewCase{"a_phase_stopped_by_an_error_shows_where_it_stood",
                 {White(Label::LblSRF), Text(Label::LblSRFProg, "Listing /a")},
                 "Scan remote files ...\nScan remote files: Listing /a\n"},
        ViewCase{"each_file_of_the_upload_once_and_the_new_caption",
                 {White(Label::LblCF), Text(Label::LblCFProg, "1:  /s/a.html    ->    ./a.html"),
                  Text(Label::LblCFProg, "1:  /s/a.html    ->    ./a.html"), Text(Label::LblCFProg, "Waiting"),
                  Text(Label::LblCFProg, "2:  /s/b.html    ->    ./b.html"), Text(Label::LblCF, "Copy Files"),
                  Normal(Label::LblCF), Text(Label::LblCFProg, "Done")},
                 "Copy files ...\n  1:  /s/a.html    ->    ./a.html\n  Waiting\n  2:  /s/b.html    ->    ./b.html\n"
                 "Copy Files: Done\n"},
        ViewCase{"the_problem_notice_once",
                 {White(Label::LblC), Text(Label::LblLog, kNotice), Text(Label::LblLog, kNotice), Normal(Label::LblC),
                  Text(Label::LblCProg, "Error during connection")},
                 "Connect ...\n" + kNotice + "\nConnect: Error during connection\n"},
        ViewCase{"control_characters_never_reach_the_terminal",
                 {White(Label::LblCF), Text(Label::LblCFProg, "1:  /s/a\033]0;owned\007.html"), Normal(Label::LblCF),
                  Text(Label::LblCFProg, "Done\r\nX")},
                 "Copy files ...\n  1:  /s/a ]0;owned .html\nCopy files: Done  X\n"},
        ViewCase{"progress_of_a_phase_that_is_not_running_is_not_shown",
                 {Text(Label::LblMDProg, "None to make"), White(Label::LblDF), Normal(Label::LblDF)},
                 "Delete files ...\nDelete files: (no status)\n"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwell
