// The progress window as the run's view: rows, colours, notice, timer.
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "modal_helpers.h"
#include "window_controls.h"
#include "ui/windows/frm_progress.h"

using windowstest::Find;

namespace tarnwell {
namespace {

// Holds the window with a run that is never started; the tests set its data by hand. The window
// keeps a pointer to run_, which is declared first and so outlives it.
class ProgressWindowTest : public testing::Test {
 protected:
  ProgressWindowTest() {
    window_.SetRun(&run_);
    // The counts are fetched through this callback, so a test sets counts_ and then calls
    // TmrProgTimer to see them shown.
    window_.SetTransferCounts([this] { return counts_; });
    window_.SetEndProgram([this] { ++ended_; });
  }
  tarnwell::Run run_;
  TFrmProgress window_;
  std::pair<int64_t, int64_t> counts_{0, 0};
  int ended_ = 0;
};

TEST_F(ProgressWindowTest, RowsCarryTheirCaptions) {
  const std::pair<Label, const char *> rows[] = {
      {Label::LblSLF, "Scan local files"},  {Label::LblC, "Connect"},           {Label::LblL, "Login"},
      {Label::LblSRF, "Scan remote files"}, {Label::LblDA, "Decide actions"},   {Label::LblDF, "Delete files"},
      {Label::LblRD, "Remove directories"}, {Label::LblMD, "Make directories"}, {Label::LblCF, "Copy files"},
      {Label::LblD, "Disconnect"},
  };
  // Shown before measuring, so that the label widths are those of the laid-out window.
  window_.show();
  for (const auto &[label, caption] : rows) {
    QLabel *widget = window_.LabelWidget(label);
    EXPECT_EQ(widget->text(), caption);
    // Nothing is cut with the platform's font.
    EXPECT_GE(widget->width(), widget->fontMetrics().horizontalAdvance(caption)) << caption;
  }
  EXPECT_EQ(Find<QPushButton>(window_, "Button1")->text(), "Cancel");
  EXPECT_EQ(Find<QPushButton>(window_, "Button1")->toolTip(),
            "Close Tarnwell (cancels any operations not yet complete)");
  EXPECT_EQ(window_.windowTitle(), "Tarnwell");
  window_.hide();
}

TEST_F(ProgressWindowTest, ColoursAreThoseTheRunAsksFor) {
  // Green and maroon keep their hue; the shade is the one that reads on the
  // face (the palettes are tested below).
  struct Case {
    LabelColour colour;
    QColor expected;
    int hue;  // -1: no hue to keep
  };
  // Taken from the parent of the notice label, as that is the surface behind the text.
  const QColor face = window_.LabelWidget(Label::LblLog)->parentWidget()->palette().color(QPalette::Window);
  // For green and maroon the expected colour comes from the window itself, so that comparison only
  // shows the label uses it. The hue check is what ties the shade to green (120) or red (0).
  const Case cases[] = {
      {LabelColour::White, QColor(255, 255, 255), -1},
      {LabelColour::Green, window_.ColourOf(LabelColour::Green), 120},
      {LabelColour::Maroon, window_.ColourOf(LabelColour::Maroon), 0},
      {LabelColour::WindowText, window_.palette().color(QPalette::WindowText), -1},
  };
  for (const Case &c : cases) {
    window_.SetLabelColour(Label::LblCF, c.colour);
    EXPECT_EQ(window_.LabelColourShown(Label::LblCF), c.expected);
    if (c.hue >= 0) {
      EXPECT_EQ(c.expected.hslHue(), c.hue);
    }
  }
  // Plain green must be used exactly when it is readable on the face. Against white its ratio is
  // about 5.1, so it stays; against a face of (53, 53, 53) it is about 2.4, so another shade is
  // required.
  EXPECT_EQ(window_.ColourOf(LabelColour::Green) == QColor(0, 128, 0),
            windowstest::ContrastRatio(QColor(0, 128, 0), face) >= 4.5);
  // The hidden notice is drawn in the colour of the face it sits on.
  window_.HideNotice();
  EXPECT_EQ(window_.LabelColourShown(Label::LblLog), face);
}

TEST_F(ProgressWindowTest, TimerShowsThePercentageOfTheFileBeingSent) {
  // The text without a percentage. The timer builds each new text from it, so percentages replace
  // one another instead of piling up.
  run_.data.CopyProgressText = "Sending about/index.html";
  window_.SetLabelText(Label::LblCFProg, "Sending about/index.html");
  window_.SetLabelColour(Label::LblCF, LabelColour::White);
  struct Step {
    const char *name;
    int64_t bytes_uploaded, done, total;
    const char *shown;
  };
  // The steps build on each other: the last one expects the 30% left by the step before. 100 of
  // 800 is 12.5 and shows as 12, so the fraction is cut off. 37,500,000 times 100 is
  // 3,750,000,000, above the signed 32-bit limit of 2,147,483,647. A total of 0 must not be
  // divided by.
  const Step steps[] = {
      {"the first file gets its percentage", 0, 100, 800, "Sending about/index.html   (12%)"},
      {"800 bytes of which 600 sent", 1, 600, 800, "Sending about/index.html   (75%)"},
      {"a total whose hundredfold overflows 32 bits", 1, 37'500'000, 50'000'000, "Sending about/index.html   (75%)"},
      {"a total over 4 GiB", 1, 1'500'000'000LL, 5'000'000'000LL, "Sending about/index.html   (30%)"},
      {"no transfer keeps the text", 1, 0, 0, "Sending about/index.html   (30%)"},
  };
  for (const Step &s : steps) {
    run_.data.BytesUploaded = s.bytes_uploaded;
    counts_ = {s.done, s.total};
    // Called directly, so the test does not depend on the timer's interval.
    window_.TmrProgTimer();
    EXPECT_EQ(window_.LabelText(Label::LblCFProg).toStdString(), s.shown) << s.name;
  }
  // With the Copy files row no longer active the timer leaves the row alone.
  window_.SetLabelColour(Label::LblCF, LabelColour::WindowText);
  // Would show 25% if the row were still active, so an unchanged 30% proves that the timer held
  // back.
  counts_ = {200, 800};
  window_.TmrProgTimer();
  EXPECT_EQ(window_.LabelText(Label::LblCFProg).toStdString(), "Sending about/index.html   (30%)");
}

TEST_F(ProgressWindowTest, CloseAfterTheRunHidesTheWindowWithoutEndingHere) {
  window_.show();
  // This text marks the run as finished. CloseBoxActsAsTheButton sets it without the Close caption
  // and expects the same result, so the caption does not decide.
  window_.SetLabelText(Label::LblDProg, "Done");
  window_.SetButtonCaption("Close");
  Find<QPushButton>(window_, "Button1")->click();
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(ended_, 0);
  EXPECT_EQ(window_.LabelColourShown(Label::LblD), QColor(255, 255, 255));
}

TEST_F(ProgressWindowTest, CloseBoxActsAsTheButton) {
  window_.show();
  window_.SetLabelText(Label::LblDProg, "Done");
  // Takes the path of the title bar's close box rather than the button's click.
  window_.close();
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(ended_, 0);
}

}  // namespace
}  // namespace tarnwell

#include <QApplication>
#include <QTest>

#include "modal_helpers.h"

namespace tarnwell {
namespace {

TEST_F(ProgressWindowTest, EnterPressesTheFocusedButton) {
  struct Case {
    const char *name;
    const char *disconnect_text;  // empty while the run is in progress
    bool visible_after;
    int ended_after;
  };
  const Case cases[] = {
      {"Close after the run hides the window", "Done", false, 0},
      {"Cancel during the run ends the program", "", true, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one fixture, so the count starts afresh for each.
    ended_ = 0;
    window_.SetRun(nullptr);  // no run to cancel here: only the end of the program is watched
    window_.show();
    // A widget has keyboard focus only while its window is the active one.
    QApplication::setActiveWindow(&window_);
    window_.SetLabelText(Label::LblDProg, c.disconnect_text);
    Find<QPushButton>(window_, "Button1")->setFocus(Qt::TabFocusReason);
    // Activation may arrive later through the event loop. Stopping here keeps a missing focus from
    // looking like a key that does nothing.
    ASSERT_TRUE(windowstest::WaitFor([this] { return Find<QPushButton>(window_, "Button1")->hasFocus(); }));
    QTest::keyClick(Find<QPushButton>(window_, "Button1"), Qt::Key_Return);
    // In the cancel case the window stays, because the end of the program is only counted here.
    EXPECT_EQ(window_.isVisible(), c.visible_after);
    EXPECT_EQ(ended_, c.ended_after);
    window_.hide();
  }
}

// What the run marks must be readable (WCAG AA, 4.5:1) whatever the
// desktop's palette, and the running phase must stand out from the others.
TEST(ProgressWindowColours, RunningPhaseAndNoticeAreReadableOnLightAndDarkPalettes) {
  // The palette belongs to the whole application, so it is put back at the end for the tests that
  // follow.
  const QPalette before = QApplication::palette();
  for (const auto &[name, palette] : windowstest::LightAndDarkPalettes()) {
    SCOPED_TRACE(name);
    // Set before the window is built, so that colours worked out during construction come from
    // this palette too.
    QApplication::setPalette(palette);
    TFrmProgress window;
    window.show();
    // Each label measured below needs some text: an empty one is drawn in a single colour and
    // would measure 1.0.
    window.SetLabelText(Label::LblSLFProg, "Scanning directory about/team");
    window.SetLabelText(Label::LblCProg, "Connected");
    window.SetLabelText(Label::LblLog,
                        "Tarnwell has encountered at least one problem, all errors/warnings will be "
                        "saved in the file \"errors.log\"");
    // Kept from before any colour is changed, to show later that highlighting a row does not move
    // or resize it.
    const QRect caption_place = window.LabelWidget(Label::LblSLF)->geometry();
    const QRect status_place = window.LabelWidget(Label::LblSLFProg)->geometry();
    window.SetLabelColour(Label::LblSLF, LabelColour::White);
    window.SetLabelColour(Label::LblSLFProg, LabelColour::White);
    struct Case {
      const char *what;
      Label label;
      LabelColour colour;
    };
    const Case cases[] = {
        {"running caption", Label::LblSLF, LabelColour::White},
        {"running status", Label::LblSLFProg, LabelColour::White},
        {"finished caption", Label::LblC, LabelColour::WindowText},
        {"finished status", Label::LblCProg, LabelColour::WindowText},
        {"notice after a session line", Label::LblLog, LabelColour::Green},
        {"notice after an error line", Label::LblLog, LabelColour::Maroon},
    };
    // The notice label occurs twice, once per colour, so each case sets its colour just before it
    // measures.
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      window.SetLabelColour(c.label, c.colour);
      window.LabelWidget(c.label)->repaint();
      // Measures the drawn pixels, so the label's own background and the font's smoothing count as
      // well as the colours asked for.
      EXPECT_GE(windowstest::RenderedTextContrast(window.LabelWidget(c.label)), 4.5);
    }
    // The running row looks different from a finished one.
    const QImage running = window.LabelWidget(Label::LblSLF)->grab().toImage();
    const QImage finished = window.LabelWidget(Label::LblC)->grab().toImage();
    // A pixel next to the corner, away from the letters, compares the backgrounds; the captions
    // differ anyway and would prove nothing.
    EXPECT_NE(running.pixelColor(1, 1), finished.pixelColor(1, 1));
    // The rows keep their places.
    EXPECT_EQ(window.LabelWidget(Label::LblSLF)->geometry(), caption_place);
    EXPECT_EQ(window.LabelWidget(Label::LblSLFProg)->geometry(), status_place);
    // Before the run the notice cannot be seen.
    window.HideNotice();
    window.LabelWidget(Label::LblLog)->repaint();
    // Text in exactly the colour of the face gives 1.0; the limit leaves a little room above that.
    EXPECT_LT(windowstest::RenderedTextContrast(window.LabelWidget(Label::LblLog)), 1.1);
    window.hide();
  }
  QApplication::setPalette(before);
}

}  // namespace
}  // namespace tarnwell
