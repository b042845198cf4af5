// The parts of Tarnwell's windows that need no window: number boxes, the
// upload percentage, the name dialogs' rule and the chooser's lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell {

// A number box: text that is not an integer counts as 0; an integer outside
// -32768..32767 throws UnhandledError("Range check error").
int16_t NumberBoxValue(const std::string &text);
// A percentage box (0 to 100): a value outside that range raises "Range
// check error" as the other number boxes do past their range; a text that
// is no number reads as 0.
int16_t PercentBoxValue(const std::string &text);

// Whole percent of done out of total, exact for any 64-bit counts (no
// intermediate product that could overflow). Requires 0 <= done, 0 < total.
int64_t WholePercent(int64_t done, int64_t total);

// What the progress timer puts on the Copy files row, or nothing when the
// row keeps its text: no transfer, the row not active, or a percentage of 0
// or 100. Every file gets its percentage, the first one too.
std::optional<std::string> UploadProgressText(const std::string &copy_progress_text, bool copy_row_active,
                                              int64_t transferred, int64_t to_be_transferred);

// The box shown when the profile file could not be read whole (error is the
// reading's error text): the file is then never written by this program run.
std::string PartReadMessage(const std::string &error, const std::string &ini_path, int profiles_read);

// A name dialog's OK button: a non-empty name that no held profile uses.
bool NameDialogAccepts(const std::string &text, bool name_used);

// Mount points of real volumes in the text of /proc/mounts (kernel file
// systems such as proc, sysfs or cgroup left out; octal escapes decoded).
std::vector<std::filesystem::path> VolumeMountPoints(const std::string &proc_mounts);

// The places the directory chooser starts from: the file system's root, the
// home directory, then mounted volumes; each once, in that order.
std::vector<std::filesystem::path> StartPlaces(const std::filesystem::path &home,
                                               const std::vector<std::filesystem::path> &volumes);

// The directory a path typed into the chooser names: "~" is the home
// directory, a relative path is taken from the directory shown, and the
// result is lexically normal without a trailing "/".
std::filesystem::path TypedDirectory(const std::string &typed, const std::filesystem::path &shown,
                                     const std::filesystem::path &home);

// One line of the chooser's directory list.
struct DirListEntry {
  std::filesystem::path path;  // full path of the directory
  std::string text;            // what the list shows
  int depth = 0;               // indentation level
  bool current = false;        // the list's current directory
};

// The components of dir from the root down (dir itself last, marked
// current), then its sub-directories sorted without regard to case, hidden
// ones left out. Unreadable sub-directory listings give the components only.
std::vector<DirListEntry> DirListEntries(const std::filesystem::path &dir);

}  // namespace tarnwell
