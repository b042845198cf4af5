// A run view for tests: keeps every text and colour each label was given, in
// order, the button captions, hide calls and boxes. Its clock is fake: it
// moves only when the run idles, so waits take no real time.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/run_view.h"

namespace testsupport {

class RecordingView : public tarnwell::RunView {
 public:
  using Label = tarnwell::Label;
  using LabelColour = tarnwell::LabelColour;

  void SetLabelText(Label label, const std::string &text) override;
  void SetLabelColour(Label label, LabelColour colour) override;
  void Repaint(Label label) override;
  void ProcessMessages() override;
  void SetButtonCaption(const std::string &caption) override;
  void HideProgressWindow() override;
  void ShowErrorBox(const std::string &text) override;
  void ShowInformationBox(const std::string &text) override;
  // Records the question and gives `answer_yes`.
  bool AskYesNo(const std::string &question) override;
  // Records the certificate and gives `trust_certificate`.
  bool TrustCertificate(const std::string &profile, const ftplib::ServerCertificate &certificate) override;
  std::chrono::steady_clock::time_point Now() override { return now_; }
  void Idle() override;  // advances the fake clock by 20 ms

  // Every text / colour the label got, in order.
  std::vector<std::string> Texts(Label label) const;
  std::vector<LabelColour> Colours(Label label) const;
  // The label's current text ("" when it never got one) and colour.
  std::string Text(Label label) const;
  LabelColour Colour(Label label) const;  // WindowText when never set
  int Repaints(Label label) const;

  std::vector<std::string> button_captions;
  std::vector<std::string> error_boxes;
  std::vector<std::string> information_boxes;
  std::vector<std::string> questions;
  bool answer_yes = false;
  std::vector<ftplib::ServerCertificate> certificates_shown;
  bool trust_certificate = false;
  int hide_calls = 0;
  int process_messages_calls = 0;
  int idle_calls = 0;
  // Called from every ProcessMessages, e.g. to cancel mid-run or to change
  // the file system at a chosen moment.
  std::function<void()> on_process_messages;

 private:
  std::map<Label, std::vector<std::string>> texts_;
  std::map<Label, std::vector<LabelColour>> colours_;
  std::map<Label, int> repaints_;
  std::chrono::steady_clock::time_point now_{};
};

}  // namespace testsupport
