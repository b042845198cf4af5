// The progress window: one row per phase, the problem notice, and the button
// that cancels a run in progress or, after the run, closes the program.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "engine/run.h"
#include "engine/run_view.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QCloseEvent;
class QShowEvent;

namespace tarnwell {

inline constexpr int kLabelCount = static_cast<int>(Label::LblLog) + 1;

class TFrmProgress : public QWidget, public RunView {
  Q_OBJECT

 public:
  // The transfer counts the timer reads: bytes done and bytes in all.
  using TransferCounts = std::function<std::pair<int64_t, int64_t>()>;

  explicit TFrmProgress(QWidget *parent = nullptr);

  // The run whose upload figures the timer shows and that Cancel cancels.
  void SetRun(Run *run) { run_ = run; }
  // Before a run: the notice takes the background colour, so it cannot be seen.
  void HideNotice();
  // Back to the state before a run: empty status texts, the rows in the
  // normal colour, the button reading Cancel (a preview ran before).
  void ResetForRun();
  // Replaces the library's counters (tests of the timer).
  void SetTransferCounts(TransferCounts counts) { counts_ = std::move(counts); }
  // What ending the program does (std::exit(0) unless replaced).
  void SetEndProgram(std::function<void()> end) { end_program_ = std::move(end); }

  QLabel *LabelWidget(Label label) const { return labels_[static_cast<int>(label)]; }
  QString LabelText(Label label) const;
  QColor LabelColourShown(Label label) const;
  LabelColour LabelColourSet(Label label) const { return colours_[static_cast<int>(label)]; }
  QColor ColourOf(LabelColour colour) const;

  // RunView
  void SetLabelText(Label label, const std::string &text) override;
  void SetLabelColour(Label label, LabelColour colour) override;
  void Repaint(Label label) override;
  void ProcessMessages() override;
  void SetButtonCaption(const std::string &caption) override;
  void HideProgressWindow() override;
  void ShowErrorBox(const std::string &text) override;
  void ShowInformationBox(const std::string &text) override;
  bool AskYesNo(const std::string &question) override;  // No is the default
  bool TrustCertificate(const std::string &profile, const ftplib::ServerCertificate &certificate) override;

 public slots:
  void Button1Click();
  void TmrProgTimer();

 protected:
  void showEvent(QShowEvent *event) override;    // FormShow
  void changeEvent(QEvent *event) override;      // the desktop's palette changed
  void closeEvent(QCloseEvent *event) override;  // FormClose

 private:
  void BuildRows();
  void AddPhaseRows(QGridLayout *grid, QWidget *bevel, const QFont &row_font);
  void AddNotice(QGridLayout *grid, QWidget *bevel, const QFont &row_font);
  void AddButton(QGridLayout *grid, QWidget *bevel);
  void TakeColoursFromPalette();

  std::array<QLabel *, kLabelCount> labels_{};
  std::array<LabelColour, kLabelCount> colours_{};
  QPushButton *button1_ = nullptr;
  QTimer tmr_prog_;
  QColor face_;     // the rows' background
  QColor running_;  // the running phase's background
  QWidget *bevel_ = nullptr;
  bool taking_palette_ = false;
  Run *run_ = nullptr;
  bool ending_ = false;
  bool placed_ = false;
  TransferCounts counts_;
  std::function<void()> end_program_;
};

}  // namespace tarnwell
