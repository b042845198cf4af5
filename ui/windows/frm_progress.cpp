#include "ui/windows/frm_progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cstdlib>

#include "engine/run.h"
#include "ftplib/ftp_binding.h"
#include "ui/windows/boxes.h"
#include "ui/windows/program_icon.h"
#include "ui/windows/readable_colours.h"
#include "ui/windows/window_logic.h"

namespace tarnwell {

namespace {

int Index(Label label) { return static_cast<int>(label); }

// A status text too long for its row (a deep path) is shortened in the
// middle, so that its start and the percentage at its end stay in view.
class StatusLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    painter.drawText(area, static_cast<int>(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
  }
};

const QColor kWhite(255, 255, 255);

}  // namespace

TFrmProgress::TFrmProgress(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      counts_([this] { return ::tarnwell::TransferCounts(run_); }),
      end_program_([] { std::exit(0); }) {
  setObjectName("FrmProgress");
  setWindowTitle(kProgramTitle);
  setWindowIcon(ProgramIcon());
  colours_.fill(LabelColour::WindowText);
  BuildRows();

  tmr_prog_.setObjectName("TmrProg");
  tmr_prog_.setInterval(1000);
  connect(&tmr_prog_, &QTimer::timeout, this, &TFrmProgress::TmrProgTimer);
  tmr_prog_.start();
}

void TFrmProgress::BuildRows() {
  // Bevel1: the raised frame of the whole client area.
  auto *bevel = new QFrame(this);
  bevel->setObjectName("Bevel1");
  bevel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  bevel->setLineWidth(2);
  bevel->setAutoFillBackground(true);
  bevel_ = bevel;
  TakeColoursFromPalette();
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(bevel);

  QFont row_font = font();
  row_font.setBold(false);

  auto *grid = new QGridLayout(bevel);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  AddPhaseRows(grid, bevel, row_font);
  AddNotice(grid, bevel, row_font);
  AddButton(grid, bevel);

  for (int i = 0; i < kLabelCount; ++i) SetLabelColour(static_cast<Label>(i), colours_[i]);

  // The status column is wide enough for a file's path and its percentage.
  bevel->setMinimumWidth(fontMetrics().averageCharWidth() * 120);
  setFixedSize(sizeHint());
}

// A caption and a status label for each phase, and the line between them.
void TFrmProgress::AddPhaseRows(QGridLayout *grid, QWidget *bevel, const QFont &row_font) {
  const int row_count = static_cast<int>(kPhaseCount);
  for (int r = 0; r < row_count; ++r) {
    auto *caption = new QLabel(kPhaseLabels[r].text, bevel);
    caption->setObjectName(kPhaseLabels[r].name);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption->setFont(row_font);
    auto *progress = new StatusLabel(bevel);
    progress->setObjectName(QString(kPhaseLabels[r].name) + "Prog");
    progress->setFont(row_font);
    progress->setTextFormat(Qt::PlainText);
    caption->setTextFormat(Qt::PlainText);
    labels_[Index(kPhaseLabels[r].caption)] = caption;
    labels_[Index(kPhaseLabels[r].progress)] = progress;
    grid->addWidget(caption, r, 0);
    // The button sits at the right of the first two rows; the rows below
    // run the full width, and the notice shares the last row.
    if (kPhaseLabels[r].caption == Label::LblD) {
      grid->addWidget(progress, r, 2);
    } else if (r < 2) {
      grid->addWidget(progress, r, 2, 1, 2);
    } else {
      grid->addWidget(progress, r, 2, 1, 3);
    }
  }
  // Progress labels of long status texts (a file's path) may be wider than
  // the window; they are elided by the window's width, never widen it.
  for (const PhaseLabels &row : kPhaseLabels)
    labels_[Index(row.progress)]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  labels_[Index(Label::LblDProg)]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  labels_[Index(Label::LblDProg)]->setMinimumWidth(fontMetrics().horizontalAdvance("Done, but"));

  // Bevel2: the line between the names and the status texts.
  auto *bevel2 = new QFrame(bevel);
  bevel2->setObjectName("Bevel2");
  bevel2->setFrameStyle(QFrame::VLine | QFrame::Sunken);
  grid->addWidget(bevel2, 0, 1, row_count, 1);
}

// LblLog: the notice, in a smaller font, on the Disconnect row.
void TFrmProgress::AddNotice(QGridLayout *grid, QWidget *bevel, const QFont &row_font) {
  const int row_count = static_cast<int>(kPhaseCount);
  auto *notice =
      new QLabel("A log of all actions taken by Tarnwell during this run can be found in the file \"session.log\"",
                 bevel);
  notice->setObjectName("LblLog");
  notice->setTextFormat(Qt::PlainText);
  notice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont small = row_font;
  small.setPointSizeF(row_font.pointSizeF() * 0.85);
  notice->setFont(small);
  labels_[Index(Label::LblLog)] = notice;
  // Room for the longer of its two texts.
  notice->setMinimumWidth(QFontMetrics(small).horizontalAdvance(QString(kProblemNoticeText) + "  "));
  grid->addWidget(notice, row_count - 1, 3, 1, 2);
  grid->setColumnStretch(2, 1);
  grid->setColumnStretch(3, 1);
  colours_[Index(Label::LblLog)] = LabelColour::Green;
}

// Button1: Cancel while the run works, Close after it, beside the first rows.
void TFrmProgress::AddButton(QGridLayout *grid, QWidget *bevel) {
  button1_ = new QPushButton("Cancel", bevel);
  button1_->setObjectName("Button1");
  button1_->setAutoDefault(true);  // Enter presses it when it has the focus
  button1_->setToolTip("Close Tarnwell (cancels any operations not yet complete)");
  grid->addWidget(button1_, 0, 4, 2, 1, Qt::AlignTop | Qt::AlignRight);
  connect(button1_, &QPushButton::clicked, this, &TFrmProgress::Button1Click);
}

QString TFrmProgress::LabelText(Label label) const { return labels_[Index(label)]->text(); }

QColor TFrmProgress::LabelColourShown(Label label) const {
  return labels_[Index(label)]->palette().color(QPalette::WindowText);
}

// The run's colours as drawn on this palette: green and maroon in the
// shade of them that reads on the face; white on the running background.
QColor TFrmProgress::ColourOf(LabelColour colour) const {
  switch (colour) {
    case LabelColour::WindowText: return palette().color(QPalette::WindowText);
    case LabelColour::ButtonFace: return face_;
    case LabelColour::White: return kWhite;
    case LabelColour::Green: return ReadableOn(QColor(0, 128, 0), face_);
    case LabelColour::Maroon: return ReadableOn(QColor(128, 0, 0), face_);
  }
  return palette().color(QPalette::WindowText);
}

void TFrmProgress::TakeColoursFromPalette() {
  face_ = palette().color(QPalette::Window);
  // The running phase is white text on the desktop's accent colour, deep
  // enough for white to read; finished rows are drawn on the face.
  running_ = BackgroundFor(kWhite, palette().color(QPalette::Highlight));
  QPalette face_palette = bevel_->palette();
  face_palette.setColor(QPalette::Window, face_);
  bevel_->setPalette(face_palette);
  for (int i = 0; i < kLabelCount; ++i)
    if (labels_[i] != nullptr) SetLabelColour(static_cast<Label>(i), colours_[i]);
}

void TFrmProgress::changeEvent(QEvent *event) {
  if (event->type() == QEvent::PaletteChange && bevel_ != nullptr && !taking_palette_) {
    taking_palette_ = true;
    TakeColoursFromPalette();
    taking_palette_ = false;
  }
  QWidget::changeEvent(event);
}

void TFrmProgress::HideNotice() { SetLabelColour(Label::LblLog, LabelColour::ButtonFace); }

void TFrmProgress::SetLabelText(Label label, const std::string &text) {
  labels_[Index(label)]->setText(QString::fromStdString(text));
}

void TFrmProgress::SetLabelColour(Label label, LabelColour colour) {
  colours_[Index(label)] = colour;
  QLabel *widget = labels_[Index(label)];
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, ColourOf(colour));
  const bool running = colour == LabelColour::White;
  if (running) p.setColor(QPalette::Window, running_);
  widget->setPalette(p);
  widget->setAutoFillBackground(running);
}

void TFrmProgress::Repaint(Label label) { labels_[Index(label)]->repaint(); }

void TFrmProgress::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TFrmProgress::SetButtonCaption(const std::string &caption) { button1_->setText(QString::fromStdString(caption)); }

void TFrmProgress::HideProgressWindow() { hide(); }

void TFrmProgress::ShowErrorBox(const std::string &text) { tarnwell::ShowErrorBox(this, text); }

void TFrmProgress::ShowInformationBox(const std::string &text) { tarnwell::ShowInformationBox(this, text); }

bool TFrmProgress::AskYesNo(const std::string &question) { return ConfirmYesNo(this, question); }

void TFrmProgress::ResetForRun() {
  for (const PhaseLabels &row : kPhaseLabels) {
    SetLabelText(row.caption, row.text);
    SetLabelText(row.progress, "");
    SetLabelColour(row.caption, LabelColour::WindowText);
    SetLabelColour(row.progress, LabelColour::WindowText);
  }
  SetButtonCaption("Cancel");
  HideNotice();
}

bool TFrmProgress::TrustCertificate(const std::string &, const ftplib::ServerCertificate &certificate) {
  return AskTrustCertificate(this, certificate);
}

void TFrmProgress::showEvent(QShowEvent *event) {
  setWindowTitle(QApplication::applicationName().isEmpty() ? QString(kProgramTitle) : QApplication::applicationName());
  if (!placed_) {
    placed_ = true;
    CentreOnScreen(this);
  }
  QWidget::showEvent(event);
}

void TFrmProgress::closeEvent(QCloseEvent *event) {
  // Closing the window acts as the button; the button hides the window
  // itself when the run is over.
  event->ignore();
  Button1Click();
}

void TFrmProgress::Button1Click() {
  if (ending_) return;  // a second press while the cancellation runs
  SetLabelColour(Label::LblD, LabelColour::White);
  Repaint(Label::LblD);
  if (LabelText(Label::LblDProg).isEmpty()) {
    // The run is in progress, or an unhandled error stopped it before its
    // end: cancel it and end the program without returning into it.
    ending_ = true;
    if (run_ != nullptr) CancelRun(*run_);
    end_program_();
    ending_ = false;
    return;
  }
  hide();
}

void TFrmProgress::TmrProgTimer() {
  if (run_ == nullptr) return;
  const auto [done, total] = counts_();
  const bool copy_active = colours_[Index(Label::LblCF)] != LabelColour::WindowText;
  const auto text = UploadProgressText(run_->data.CopyProgressText, copy_active, done, total);
  if (text) SetLabelText(Label::LblCFProg, *text);
}

}  // namespace tarnwell
