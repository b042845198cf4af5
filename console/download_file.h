// A download goes to a temporary file beside its target, which it replaces
// only once the whole file has arrived: a broken or cancelled download
// leaves the old file as it was, and no part of a file behind.
#pragma once

#include <optional>
#include <string>

namespace gannet {

class DownloadFile {
 public:
  // Makes the temporary file (an unused hidden name in the target's
  // directory); nothing when it cannot be made there or the target is a
  // directory. This is also the check that the target can be written at all.
  static std::optional<DownloadFile> Begin(const std::string &target);
  DownloadFile(DownloadFile &&other) noexcept;
  DownloadFile &operator=(DownloadFile &&) = delete;
  ~DownloadFile();

  const std::string &TemporaryPath() const { return temporary_; }
  // Puts the temporary file in the target's place; false (and the temporary
  // file removed) when that fails.
  bool Complete();
  // Removes the temporary file.
  void Discard();
  // Removes the temporary file of the download in progress, if any: for an
  // end of the program (Ctrl+C, a kill) that leaves no destructor to run.
  static void DiscardUnfinished();

 private:
  DownloadFile(std::string target, std::string temporary)
      : target_(std::move(target)), temporary_(std::move(temporary)) {}
  std::string target_;
  std::string temporary_;  // empty once completed or discarded
};

}  // namespace gannet
