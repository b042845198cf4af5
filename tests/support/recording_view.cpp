/*
 * Stands in for the progress window by appending what a run sends to per-label lists, plain
 * vectors and counters, which a test reads afterwards. Questions are answered at once from flags
 * the test sets before the run, so nothing waits for a user. The queries look labels up with find,
 * so asking about an untouched label adds no entry.
 */
#include "recording_view.h"

namespace testsupport {

void RecordingView::SetLabelText(Label label, const std::string &text) { texts_[label].push_back(text); }
void RecordingView::SetLabelColour(Label label, LabelColour colour) { colours_[label].push_back(colour); }
void RecordingView::Repaint(Label label) { ++repaints_[label]; }

void RecordingView::ProcessMessages() {
  // Counted before the hook runs, so a hook can act at a chosen call: on the third call it reads
  // 3.
  ++process_messages_calls;
  if (on_process_messages) on_process_messages();
}

void RecordingView::SetButtonCaption(const std::string &caption) { button_captions.push_back(caption); }
void RecordingView::HideProgressWindow() { ++hide_calls; }
void RecordingView::ShowErrorBox(const std::string &text) { error_boxes.push_back(text); }
bool RecordingView::TrustCertificate(const std::string &, const ftplib::ServerCertificate &certificate) {
  certificates_shown.push_back(certificate);
  return trust_certificate;
}

bool RecordingView::AskYesNo(const std::string &question) {
  questions.push_back(question);
  return answer_yes;
}

void RecordingView::ShowInformationBox(const std::string &text) { information_boxes.push_back(text); }

void RecordingView::Idle() {
  ++idle_calls;
  // Fifty idle calls make one second of fake time, so a loop that waits on Now must call Idle to
  // end.
  now_ += std::chrono::milliseconds(20);
}

std::vector<std::string> RecordingView::Texts(Label label) const {
  auto it = texts_.find(label);
  return it == texts_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<RecordingView::LabelColour> RecordingView::Colours(Label label) const {
  auto it = colours_.find(label);
  return it == colours_.end() ? std::vector<LabelColour>{} : it->second;
}

std::string RecordingView::Text(Label label) const {
  auto it = texts_.find(label);
  return it == texts_.end() || it->second.empty() ? std::string() : it->second.back();
}

RecordingView::LabelColour RecordingView::Colour(Label label) const {
  auto it = colours_.find(label);
  return it == colours_.end() || it->second.empty() ? LabelColour::WindowText : it->second.back();
}

int RecordingView::Repaints(Label label) const {
  auto it = repaints_.find(label);
  return it == repaints_.end() ? 0 : it->second;
}

}  // namespace testsupport
