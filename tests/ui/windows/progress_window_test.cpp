// The progress window as the run's view: rows, colours, notice, timer.
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "ui/windows/frm_progress.h"

namespace tarnwell {
namespace {

class ProgressWindowTest : public testing::Test {
 protected:
  ProgressWindowTest() {
    window_.SetRun(&run_);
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
      {Label::LblSLF, "Scan local files"}, {Label::LblC, "Connect"},          {Label::LblL, "Login"},
      {Label::LblSRF, "Scan remote files"}, {Label::LblDA, "Decide actions"},   {Label::LblDF, "Delete files"},
      {Label::LblRD, "Remove directories"}, {Label::LblMD, "Make directories"}, {Label::LblCF, "Copy files"},
      {Label::LblD, "Disconnect"},
  };
  window_.show();
  for (const auto &[label, caption] : rows) {
    QLabel *widget = window_.LabelWidget(label);
    EXPECT_EQ(widget->text(), caption);
    // Nothing is cut with the platform's font.
    EXPECT_GE(widget->width(), widget->fontMetrics().horizontalAdvance(caption)) << caption;
  }
  EXPECT_EQ(window_.Button1()->text(), "Cancel");
  EXPECT_EQ(window_.Button1()->toolTip(), "Close Tarnwell (cancels any operations not yet complete)");
  EXPECT_EQ(window_.windowTitle(), "Tarnwell");
  window_.hide();
}

TEST_F(ProgressWindowTest, ColoursAreThoseTheRunAsksFor) {
  struct Case {
    LabelColour colour;
    QColor expected;
  };
  const Case cases[] = {
      {LabelColour::White, QColor(255, 255, 255)},
      {LabelColour::Green, QColor(0, 128, 0)},
      {LabelColour::Maroon, QColor(128, 0, 0)},
      {LabelColour::WindowText, window_.palette().color(QPalette::WindowText)},
  };
  for (const Case &c : cases) {
    window_.SetLabelColour(Label::LblCF, c.colour);
    EXPECT_EQ(window_.LabelColourShown(Label::LblCF), c.expected);
  }
  // The hidden notice is drawn in the colour of the face it sits on.
  window_.HideNotice();
  QLabel *notice = window_.LabelWidget(Label::LblLog);
  EXPECT_EQ(window_.LabelColourShown(Label::LblLog),
            notice->parentWidget()->palette().color(QPalette::Window));
  // White on that face stays readable.
  EXPECT_LT(notice->parentWidget()->palette().color(QPalette::Window).lightness(), 200);
}

TEST_F(ProgressWindowTest, TimerShowsThePercentageOfTheFileBeingSent) {
  run_.data.CopyProgressText = "Sending about/index.html";
  window_.SetLabelText(Label::LblCFProg, "Sending about/index.html");
  window_.SetLabelColour(Label::LblCF, LabelColour::White);
  struct Step {
    const char *name;
    int64_t bytes_uploaded, done, total;
    const char *shown;
  };
  const Step steps[] = {
      {"during the first file nothing is shown", 0, 600, 800, "Sending about/index.html"},
      {"800 bytes of which 600 sent", 1, 600, 800, "Sending about/index.html   (75%)"},
      {"a total whose hundredfold overflows 32 bits", 1, 37'500'000, 50'000'000,
       "Sending about/index.html   (75%)"},
      {"a total over 4 GiB", 1, 1'500'000'000LL, 5'000'000'000LL, "Sending about/index.html   (30%)"},
      {"no transfer keeps the text", 1, 0, 0, "Sending about/index.html   (30%)"},
  };
  for (const Step &s : steps) {
    run_.data.BytesUploaded = s.bytes_uploaded;
    counts_ = {s.done, s.total};
    window_.TmrProgTimer();
    EXPECT_EQ(window_.LabelText(Label::LblCFProg).toStdString(), s.shown) << s.name;
  }
  // With the Copy files row no longer active the timer leaves the row alone.
  window_.SetLabelColour(Label::LblCF, LabelColour::WindowText);
  counts_ = {200, 800};
  window_.TmrProgTimer();
  EXPECT_EQ(window_.LabelText(Label::LblCFProg).toStdString(), "Sending about/index.html   (30%)");
}

TEST_F(ProgressWindowTest, CloseAfterTheRunHidesTheWindowWithoutEndingHere) {
  window_.show();
  window_.SetLabelText(Label::LblDProg, "Done");
  window_.SetButtonCaption("Close");
  window_.Button1()->click();
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(ended_, 0);
  EXPECT_EQ(window_.LabelColourShown(Label::LblD), QColor(255, 255, 255));
}

TEST_F(ProgressWindowTest, CloseBoxActsAsTheButton) {
  window_.show();
  window_.SetLabelText(Label::LblDProg, "Done");
  window_.close();
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(ended_, 0);
}

}  // namespace
}  // namespace tarnwell
