// The remote scan: lists every directory of the site on the server into
// "ftpdir.tmp", level by level, and reads the listings into the remote
// inventory.
#include <cerrno>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "engine/listing_parser.h"
#include "engine/action_phase.h"
#include "engine/run.h"
#include "ftplib/ftp_binding.h"

namespace tarnwell {
namespace {

constexpr const char *kListingFileName = "ftpdir.tmp";

// Big enough for any directory a server reports; the reply is never cut.
constexpr int kWorkingDirectorySize = 4096;

ListingDate TodayFromClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return ListingDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string SupportAddress(const Run &run) {
  return run.SupportAddress.empty() ? std::string(TARNWELL_SUPPORT_ADDRESS) : run.SupportAddress;
}

// The listing file's lines, each without its CR LF or LF. False when the
// file cannot be read.
bool ReadListingLines(const std::filesystem::path &path, std::vector<std::string> &lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return !in.bad();
}

// The pieces of a directory entry between its "/" separators, the first
// being ".".
std::vector<std::string> PathComponents(const std::string &dir) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = dir.find('/', start);
    parts.push_back(dir.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

// Lists directory `dir` into the listing file. A path with a space is
// listed from inside: some servers split a LIST argument at spaces.
int ListDirectory(Run &run, const std::string &dir, const std::string &listing_file) {
  auto &ftp = ftplib::Ftp();
  if (dir.find(' ') == std::string::npos) {
    const int code = CallFtp(ftp.FtpDir, dir.c_str(), listing_file.c_str(), 1, nullptr, 0u);
    run.view->ProcessMessages();
    return code;
  }
  std::vector<char> saved(kWorkingDirectorySize, '\0');
  CallFtp(ftp.FtpPWD, saved.data(), kWorkingDirectorySize);
  saved.back() = '\0';
  // A step that fails would leave another directory current, whose listing
  // must not pass for this one.
  int code = 0;
  for (const std::string &part : PathComponents(dir)) {
    code = CallFtp(ftp.FtpCWD, part.c_str());
    if (code != 0) break;
  }
  if (code == 0) code = CallFtp(ftp.FtpDir, "", listing_file.c_str(), 1, nullptr, 0u);
  run.view->ProcessMessages();
  if (run.DisconnectDone) return code;
  const int back = CallFtp(ftp.FtpCWD, saved.data());
  if (code == 0) code = back;
  return code;
}

// Records one parsed entry of directory `index`. False on a failure that
// ends the scan of the directory (the byte total would overflow).
bool RecordEntry(Run &run, int index, const ListingEntry &entry) {
  Inventory &remote = run.data.Remote;
  RunLogs &logs = run.logs;
  if (entry.kind == ListingEntryKind::Directory) {
    if (!run.data.RunSettings.SubDirs) return true;
    if (remote.DirCount < kMaxDirs) {
      remote.Dirs[static_cast<std::size_t>(remote.DirCount)] = remote.Dirs[static_cast<std::size_t>(index)] + "/" + entry.name;
      run.data.DirFlags[static_cast<std::size_t>(remote.DirCount)] = true;
      ++remote.DirCount;
    }
    return true;
  }

  int64_t bytes = 0;
  if (__builtin_add_overflow(remote.Bytes, entry.size, &bytes)) return false;
  remote.Bytes = bytes;
  // Past the record limit the last slot is filled again and not counted.
  if (static_cast<int>(remote.Files.size()) <= remote.FileCount) remote.Files.emplace_back();
  TFileInformation &record = remote.Files[static_cast<std::size_t>(remote.FileCount)];
  record = TFileInformation{};
  record.ShortName = entry.name;
  record.LongName = entry.name;
  record.DirIndex = index;
  record.Size = entry.size;
  record.TimeKey = entry.time_key;
  logs.LogRemFiles("Found file: " + record.ShortName + "   [" + std::to_string(record.Size) + " bytes long" +
                       ", timestamp=" + std::to_string(entry.hour) + ":" + std::to_string(entry.minute) + " on " +
                       std::to_string(entry.day) + "/" + std::to_string(entry.month) + " " + entry.year_text + "]",
                   false);
  if (remote.FileCount < kMaxFileRecords) {
    ++remote.FileCount;
    if (remote.FileCount == kFileWarningCount) {
      const std::string warning = kManyFilesWarning;
      logs.LogError(warning, true);
      logs.LogSession(warning, true);
      logs.LogRemFiles(warning, true);
    }
    if (remote.FileCount % 20 == 0) {
      run.view->ProcessMessages();
      if (run.DisconnectDone) return true;
    }
  }
  ShowProgress(run, Label::LblSRFProg, FilesFoundText(remote, index + 1) + " so far");
  return true;
}

void ReportUnreadableListing(Run &run, const std::string &dir) {
  ShowProgress(run, Label::LblSRFProg,
               "Problem reading directory listing:  contact " + SupportAddress(run) + " for more information");
  run.logs.LogRemFiles("{Error: A problem occurred reading remote directory listing \"" + dir + "\"}", true);
  run.logs.LogError("Error: A problem occurred reading remote directory listing \"" + dir + "\"", true);
}

}  // namespace

bool ScanRemoteDirectory(Run &run, int index) {
  const ListingDate today = TodayFromClock();
  const std::string dir = run.data.Remote.Dirs[static_cast<std::size_t>(index)];
  run.logs.LogRemFiles("Scanning directory: " + dir, true);
  const std::filesystem::path listing_path = run.ProgramDir / kListingFileName;

  const int code = ListDirectory(run, dir, listing_path.string());
  if (run.DisconnectDone) return false;
  ThrowPendingPumpError(run);
  if (code != 0) {
    const std::string text = ftplib::FtpResultText(code);
    ShowProgress(run, Label::LblSRFProg, text);
    // The run stops here without publishing anything: an unattended run
    // must not end as if all had gone well.
    run.logs.LogError("Error listing remote directory " + dir + ", Error was " + text, true);
    return false;
  }

  std::vector<std::string> lines;
  if (!ReadListingLines(listing_path, lines)) {
    // Listed, but the listing cannot be read back: the picture of this
    // directory is unknown, so the scan must not succeed.
    ReportUnreadableListing(run, dir);
    return false;
  }
  return ReadListing(run, index, lines, today);
}

bool ReadListing(Run &run, int index, const std::vector<std::string> &lines, const ListingDate &today) {
  const std::string &dir = run.data.Remote.Dirs[static_cast<std::size_t>(index)];
  // A short first line is the "total" line. Every other line is read, also
  // in a listing of one line: servers that send no "total" line list a
  // directory of one entry in one line.
  std::size_t first = 0;
  if (!lines.empty() && lines[0].size() <= 15) first = 1;
  for (std::size_t k = first; k < lines.size(); ++k) {
    const ListingEntry entry = ParseListingLine(lines[k], today);
    if (entry.kind == ListingEntryKind::Ignored) continue;
    if (entry.kind == ListingEntryKind::Failure || !RecordEntry(run, index, entry)) {
      ReportUnreadableListing(run, dir);
      return false;
    }
    if (run.DisconnectDone) return false;
  }
  return true;
}

bool ScanRemoteFiles(Run &run) {
  RunLogs &logs = run.logs;
  LogSectionTitle(run, "Scan Remote Files:");
  logs.LogSession("{See Remfiles.Lst for details}", true);

  Inventory &remote = run.data.Remote;
  remote.Create(/*with_long_dirs=*/false);
  remote.Dirs[0] = ".";
  run.data.DirFlags[0] = true;
  remote.DirCount = 1;
  MarkPhaseActive(run, Label::LblSRF, Label::LblSRFProg);

  // Level by level: directories found during a pass are listed in the next
  // one. After a failure no further directory is listed.
  bool ok = true;
  for (bool handled = true; handled;) {
    handled = false;
    const int count = remote.DirCount;
    for (int i = 0; i < count; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      if (!run.data.DirFlags[slot] || !ok) continue;
      remote.FirstFile[slot] = remote.FileCount;
      ok = ScanRemoteDirectory(run, i);
      if (run.DisconnectDone) return false;
      run.data.DirFlags[slot] = false;
      remote.LastFile[slot] = remote.FileCount - 1;
      handled = true;
    }
  }
  // Marks of directories that were never listed are cleared: they mean
  // nothing to the planner.
  for (std::size_t i = 0; i < run.data.DirFlags.size(); ++i) run.data.DirFlags[i] = false;

  if (ok) {
    const std::string summary = FilesFoundText(remote, remote.DirCount);
    ShowProgress(run, Label::LblSRFProg, summary);
    logs.LogRemFiles("{" + summary + "}", true);
    logs.LogSession("{" + summary + "}", true);
  }
  MarkPhaseEnded(run, Label::LblSRF, Label::LblSRFProg);
  return ok;
}

}  // namespace tarnwell
