// Directory creation: makes on the server, parents first, every local
// directory that the planner found missing there.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/action_phase.h"
#include "ftplib/ftp_binding.h"

namespace tarnwell {
namespace {

// MKD commands sent together: few enough that a server reading its input a
// line at a time never has much of it waiting.
constexpr std::size_t kDirectoriesPerRoundTrip = 16;
constexpr int kNotAnswered = -1000000;

}  // namespace

bool CreateDirectories(Run &run) {
  RunData &data = run.data;
  OpenActionSection(run, "Create Directories:", "{See Actions.Log or details}");
  bool ok = true;
  int counter = 0;
  MarkPhaseActive(run, Label::LblMD, Label::LblMDProg);
  if (data.DirsToCreate == 0) ShowProgress(run, Label::LblMDProg, "None to create");

  // Every directory has a higher index than its parent: in index order,
  // parents are made first.
  std::vector<int> to_make;
  for (int i = 0; i < data.Local.DirCount; ++i)
    if (data.DirFlag(i)) to_make.push_back(i);

  auto log_result = [&](int code, const std::string &path) {
    if (code == 0) {
      run.logs.LogAction(path + " created", true);
    } else {
      const std::string text = ftplib::FtpResultText(code);
      run.logs.LogAction("Error creating directory " + path + ", Error was " + text, true);
      run.logs.LogError("Error (" + text + ") when creating directory " + path, true);
      ok = false;
    }
  };
  auto show = [&](int i) {
    ++counter;
    ShowProgress(run, Label::LblMDProg,
                 "Creating directory " + std::to_string(counter) + " of " + std::to_string(data.DirsToCreate) + "  (" +
                     data.Local.LongDir(i) + ")");
  };

  auto &ftp = ftplib::Ftp();
  if (ftp.FtpMKDMany != nullptr) {
    // A batch of MKD per round trip: the server makes them in order, so a
    // parent earlier in the batch is there before its children.
    for (std::size_t first = 0; first < to_make.size(); first += kDirectoriesPerRoundTrip) {
      const std::size_t count = std::min(kDirectoriesPerRoundTrip, to_make.size() - first);
      std::vector<std::string> paths;
      std::vector<const char *> names;
      for (std::size_t k = 0; k < count; ++k) paths.push_back(MakePath(data.Local, to_make[first + k], data.RunSettings));
      for (const std::string &path : paths) names.push_back(path.c_str());
      // A call refused as a whole (no connection, or no library after a
      // cancellation) answers for none of them: each gets its code.
      std::vector<int> results(count, kNotAnswered);
      show(to_make[first]);  // the others as their results are logged
      const int code = CallFtp(ftp.FtpMKDMany, names.data(), static_cast<int>(count), results.data());
      for (int &result : results)
        if (result == kNotAnswered) result = code != 0 ? code : FTP4W_ERR_UNEXPECTED_REPLY;
      if (!AfterLibraryCall(run)) return false;
      for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) show(to_make[first + k]);
        log_result(results[k], paths[k]);
      }
    }
  } else {
    for (const int i : to_make) {
      show(i);
      const std::string path = MakePath(data.Local, i, data.RunSettings);
      // The name the server reports for the new directory is not used.
      char reported[256] = {};
      const int code = CallFtp(ftp.FtpMKD, path.c_str(), reported, static_cast<int>(sizeof reported));
      if (!AfterLibraryCall(run)) return false;
      log_result(code, path);
    }
  }
  CloseActionSection(run, Label::LblMD, Label::LblMDProg, data.DirsToCreate, ok);
  if (data.DirsToCreate != 0 && !ok)
    run.logs.LogError("{Note: Errors in creating directories can cause further errors, when copying files}", true);
  return ok;
}

}  // namespace tarnwell
