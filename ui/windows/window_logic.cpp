/*
 * Turns box text into bounded numbers, works out transfer percentages, composes messages and
 * builds the directory chooser's lists. The functions keep no state between calls beyond one
 * constant table, and only DirListEntries reads the disk; the other path functions work on text
 * alone. VolumeMountPoints yields paths in the form StartPlaces takes as its volumes, and
 * TypedDirectory gives a normalised path that DirListEntries can split into components.
 */
#include "ui/windows/window_logic.h"
#include "engine/text.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <system_error>

#include "engine/run_errors.h"
#include "ui/store/text_width.h"

namespace tarnwell {

namespace {

// /proc/mounts writes space, tab, newline and backslash as \ooo.
std::string DecodeMountField(const std::string &field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The bound needs three characters after the backslash, so a cut-off escape at the end is
    // copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
      // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space; the loop's own ++i then steps past the last
      // digit.
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool IsKernelFileSystem(const std::string &type) {
  static const std::set<std::string> kKernel = {"proc",     "sysfs",    "devtmpfs",    "devpts",     "tmpfs",
                                                "cgroup",   "cgroup2",  "securityfs",  "pstore",     "debugfs",
                                                "tracefs",  "configfs", "fusectl",     "mqueue",     "hugetlbfs",
                                                "bpf",      "autofs",   "binfmt_misc", "rpc_pipefs", "nsfs",
                                                "efivarfs", "overlay",  "ramfs",       "selinuxfs",  "squashfs"};
  return kKernel.count(type) != 0;
}

}  // namespace

int16_t NumberBoxValue(const std::string &text) {
  int16_t value = 0;
  // "abc" gives 0, while "40000" leaves the switch and reaches the throw.
  switch (ParseInt16(text, value)) {
    case IntegerText::Valid: return value;
    case IntegerText::NotAnInteger: return 0;
    case IntegerText::OutOfRange: break;
  }
  throw UnhandledError::RangeCheck();
}

int16_t PercentBoxValue(const std::string &text) {
  const int16_t value = NumberBoxValue(text);
  // "40000" has already thrown in NumberBoxValue; this catches what fits 16 bits, such as 150 or
  // -1.
  if (value < 0 || value > 100) throw UnhandledError::RangeCheck();
  return value;
}

int64_t WholePercent(int64_t done, int64_t total) {
  const auto d = static_cast<uint64_t>(done), t = static_cast<uint64_t>(total);
  // A total of 0 would divide by zero here; UploadProgressText rules it out before calling.
  const uint64_t whole = d / t;  // full multiples of the total
  const uint64_t rest = d % t;   // rest < t < 2^63
  // floor(rest * 100 / t) by adding rest a hundred times and carrying each
  // time the sum passes t: the running sum stays below 2 * t < 2^64.
  uint64_t sum = 0, carried = 0;
  // For 1 of 3, rest is 1 and a hundred additions pass 3 thirty-three times, giving 33. For 5 of
  // 2, whole is 2 and carried is 50, giving 250.
  for (int i = 0; i < 100; ++i) {
    sum += rest;
    if (sum >= t) {
      sum -= t;
      ++carried;
    }
  }
  return static_cast<int64_t>(whole * 100 + carried);
}

std::optional<std::string> UploadProgressText(const std::string &copy_progress_text, bool copy_row_active,
                                              int64_t transferred, int64_t to_be_transferred) {
  if (to_be_transferred <= 0) return std::nullopt;
  if (!copy_row_active) return std::nullopt;
  if (transferred < 0) return std::nullopt;
  const int64_t p = WholePercent(transferred, to_be_transferred);
  // The percentage is already rounded down, so 1 of 200 counts as 0 and leaves the row alone.
  if (p == 0 || p == 100) return std::nullopt;
  return copy_progress_text + "   (" + std::to_string(p) + "%)";
}

std::string PartReadMessage(const std::string &error, const std::string &ini_path, int profiles_read) {
  const std::string read = profiles_read == 0   ? std::string("No profile")
                           : profiles_read == 1 ? std::string("Only 1 profile")
                                                : "Only " + std::to_string(profiles_read) + " profiles";
  return error + "\n\n" + read + " could be read from " + ini_path +
         ". The file is left as it is: nothing is written to it while Tarnwell runs, so changes made now are "
         "not kept. Repair the file, then start Tarnwell again.";
}

bool NameDialogAccepts(const std::string &text, bool name_used) { return !text.empty() && !name_used; }

std::vector<std::filesystem::path> VolumeMountPoints(const std::string &proc_mounts) {
  std::vector<std::filesystem::path> points;
  std::istringstream lines(proc_mounts);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, mount_point, type;
    // Splitting at blanks works only because blanks inside a path are still escaped, so decoding
    // has to come after it. Lines with fewer than three fields are skipped.
    if (!(fields >> device >> mount_point >> type)) continue;
    if (IsKernelFileSystem(type)) continue;
    const std::filesystem::path point = DecodeMountField(mount_point);
    if (!point.is_absolute()) continue;
    // A directory mounted over more than once has several lines; the first one sets its place in
    // the list.
    if (std::find(points.begin(), points.end(), point) == points.end()) points.push_back(point);
  }
  return points;
}

std::vector<std::filesystem::path> StartPlaces(const std::filesystem::path &home,
                                               const std::vector<std::filesystem::path> &volumes) {
  std::vector<std::filesystem::path> places;
  auto add = [&places](const std::filesystem::path &p) {
    if (p.empty()) return;
    std::filesystem::path clean = p.lexically_normal();
    // "/media/usb/" keeps its trailing slash when normalised and so has no filename; taking the
    // parent gives "/media/usb", which the duplicate check below can match.
    if (!clean.has_filename() && clean != clean.root_path()) clean = clean.parent_path();
    if (std::find(places.begin(), places.end(), clean) == places.end()) places.push_back(clean);
  };
  add("/");
  add(home);
  for (const auto &v : volumes) add(v);
  return places;
}

std::filesystem::path TypedDirectory(const std::string &typed, const std::filesystem::path &shown,
                                     const std::filesystem::path &home) {
  namespace fs = std::filesystem;
  if (typed.empty()) return {};
  fs::path path;
  if (typed == "~") {
    path = home;
  } else if (typed.rfind("~/", 0) == 0) {
    // The slash is dropped along with the "~": appending a path that begins with "/" would replace
    // home instead of extending it.
    path = home / typed.substr(2);
  } else {
    path = typed;
  }
  // With "/srv/a" shown, "../b" becomes "/srv/a/../b" and then "/srv/b". The ".." is resolved in
  // the text, without following links.
  if (path.is_relative()) path = shown / path;
  path = path.lexically_normal();
  if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
  return path;
}

std::vector<DirListEntry> DirListEntries(const std::filesystem::path &dir) {
  namespace fs = std::filesystem;
  std::vector<DirListEntry> entries;
  const fs::path full = dir.lexically_normal();
  fs::path so_far;
  int depth = 0;
  // "/srv/www" yields "/", "srv" and "www" at depths 0, 1 and 2, with so_far growing to the full
  // path; depth is then 3, the level of the sub-directories.
  for (const fs::path &part : full) {
    if (part.empty()) continue;  // the trailing "" of a path ending in "/"
    so_far /= part;
    entries.push_back({so_far, part.string(), depth++, false});
  }
  // An empty dir has no components, and back() on an empty vector is undefined.
  if (entries.empty()) return entries;
  entries.back().current = true;

  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms keep a failed listing from throwing; if reading fails part way, the names
  // gathered so far are still listed.
  for (fs::directory_iterator it(full, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // Kept apart from ec, so that an entry whose type can't be read is skipped without ending the
    // loop.
    std::error_code type_ec;
    // A link to a directory is not offered: entering it could loop.
    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end(), ListingLess);
  for (const auto &name : names) entries.push_back({full / name, name, depth, false});
  return entries;
}

}  // namespace tarnwell
