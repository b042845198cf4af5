// The run view of the benchmarks: no window, nothing shown but the boxes,
// which go to standard error with the program's name before them.
#pragma once

#include <cstdio>
#include <string>

#include "engine/run_view.h"

namespace benchsupport {

class NullView : public tarnwell::RunView {
 public:
  explicit NullView(const char *program) : program_(program) {}

  void SetLabelText(tarnwell::Label, const std::string &) override {}
  void SetLabelColour(tarnwell::Label, tarnwell::LabelColour) override {}
  void Repaint(tarnwell::Label) override {}
  void ProcessMessages() override {}
  void SetButtonCaption(const std::string &) override {}
  void HideProgressWindow() override {}
  void ShowErrorBox(const std::string &text) override { std::fprintf(stderr, "%s: %s\n", program_, text.c_str()); }
  void ShowInformationBox(const std::string &text) override {
    std::fprintf(stderr, "%s: %s\n", program_, text.c_str());
  }

 private:
  const char *program_;
};

}  // namespace benchsupport
