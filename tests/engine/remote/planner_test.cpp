// The planner on small inventories built directly in a run: no server and
// no disk are needed to decide what a run would do.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/run.h"
#include "recording_view.h"
#include "test_ftp_server.h"

namespace {

using tarnwell::Label;
using tarnwell::LogKind;
using Names = std::set<std::string>;

struct FileSpec {
  int dir;           // index into the side's directory list
  std::string name;  // ShortName (LongName too, unless long_name is given)
  int64_t size = 1;
  long double key = 100;
  std::string long_name = "";
};

// Directories as paths relative to the root ("" is the root); parents come
// before their children. Files are grouped by directory, in order.
struct Tree {
  std::vector<std::string> dirs = {""};
  std::vector<FileSpec> files;
};

struct PlanCase {
  const char *label;
  Tree local;
  Tree remote;
  Names copied;       // "dir/name" of the local files marked for upload
  Names deleted;      // "dir/name" of the remote files marked for deletion
  Names made;         // local directories to make
  Names removed;      // remote directories to remove
  bool all_files = false;
  bool delete_old = true;
  bool del_from_root = true;
  bool use_long_fn = true;
  bool upper = false;
  bool local_scan_incomplete = false;
};

constexpr const char *kRoot = "/srv/site";

std::string Join(const std::string &dir, const std::string &name) { return dir.empty() ? name : dir + "/" + name; }

void Fill(tarnwell::Inventory &side, const Tree &tree, bool local) {
  side.Create(/*with_long_dirs=*/local);
  side.DirCount = static_cast<int>(tree.dirs.size());
  for (std::size_t i = 0; i < tree.dirs.size(); ++i) {
    if (local) {
      side.Dirs[i] = tree.dirs[i].empty() ? kRoot : std::string(kRoot) + "/" + tree.dirs[i];
      side.LongDirs[i] = side.Dirs[i];
      side.DiskDirs[i] = side.Dirs[i];
    } else {
      side.Dirs[i] = tree.dirs[i].empty() ? "." : "./" + tree.dirs[i];
    }
    side.FirstFile[i] = side.FileCount;
    for (const FileSpec &spec : tree.files) {
      if (spec.dir != static_cast<int>(i)) continue;
      tarnwell::TFileInformation record;
      record.ShortName = spec.name;
      record.LongName = spec.long_name.empty() ? spec.name : spec.long_name;
      record.DiskName = spec.name;
      record.DirIndex = spec.dir;
      record.Size = spec.size;
      record.TimeKey = spec.key;
      side.Files.push_back(record);
      ++side.FileCount;
      side.Bytes += spec.size;
    }
    side.LastFile[i] = side.FileCount - 1;
  }
}

const PlanCase kPlanCases[] = {
    {"same_name_and_size_remote_later_not_copied", {{""}, {{0, "a.html", 10, 100}}}, {{""}, {{0, "a.html", 10, 101}}},
     {}, {}, {}, {}},
    {"same_name_and_size_equal_keys_copied", {{""}, {{0, "a.html", 10, 100}}}, {{""}, {{0, "a.html", 10, 100}}},
     {"a.html"}, {}, {}, {}},
    {"same_name_and_size_remote_earlier_copied", {{""}, {{0, "a.html", 10, 101}}}, {{""}, {{0, "a.html", 10, 100}}},
     {"a.html"}, {}, {}, {}},
    {"different_size_copied_whatever_the_times", {{""}, {{0, "a.html", 10, 100}}}, {{""}, {{0, "a.html", 11, 999}}},
     {"a.html"}, {}, {}, {}},
    {"same_file_in_another_directory_does_not_count",
     {{"", "docs"}, {{1, "a.html", 10, 100}}},
     {{"", "docs", "other"}, {{2, "a.html", 10, 999}}},
     {"docs/a.html"}, {"other/a.html"}, {}, {"other"}},
    {"all_files_copies_everything",
     {{""}, {{0, "a.html", 10, 100}, {0, "b.html", 5, 100}}},
     {{""}, {{0, "a.html", 10, 101}, {0, "b.html", 5, 101}, {0, "old.html"}}},
     {"a.html", "b.html"}, {"old.html"}, {}, {}, /*all_files=*/true},
    {"stale_remote_file_deleted", {{""}, {{0, "a.html", 10, 100}}},
     {{""}, {{0, "a.html", 10, 101}, {0, "old.html"}}}, {}, {"old.html"}, {}, {}},
    {"delete_off_marks_nothing_for_deletion", {{""}, {{0, "a.html"}}},
     {{"", "gone"}, {{0, "old.html"}, {1, "x.html"}}}, {"a.html"}, {}, {}, {}, false, /*delete_old=*/false},
    {"del_from_root_off_keeps_root_files",
     {{"", "sub"}, {}},
     {{"", "sub"}, {{0, "old.html"}, {1, "old.html"}}},
     {}, {"sub/old.html"}, {}, {}, false, true, /*del_from_root=*/false},
    {"remote_directory_without_local_counterpart_removed_with_its_files",
     {{""}, {}},
     {{"", "gone", "gone/deeper"}, {{1, "x.html"}, {2, "y.html"}}},
     {}, {"gone/x.html", "gone/deeper/y.html"}, {}, {"gone", "gone/deeper"}, false, true, /*del_from_root=*/false},
    {"local_directory_missing_remotely_made_and_copied",
     {{"", "new", "new/inner"}, {{1, "p.html"}, {2, "q.html"}}},
     {{""}, {}},
     {"new/p.html", "new/inner/q.html"}, {}, {"new", "new/inner"}, {}},
    {"use_long_fn_off_folds_to_lower_case",
     {{"", "Docs"}, {{0, "INDEX.HTM", 10, 100}, {1, "Page.htm", 10, 100}}},
     {{"", "docs"}, {{0, "Index.htm", 10, 101}, {1, "page.htm", 10, 101}}},
     {"index.htm"}, {"Index.htm"}, {}, {}, false, true, true, /*use_long_fn=*/false},
    {"use_long_fn_off_upper_folds_to_upper_case",
     {{"", "docs"}, {{0, "index.htm", 10, 100}, {1, "page.htm", 10, 100}}},
     {{"", "DOCS"}, {{0, "INDEX.HTM", 10, 101}, {1, "PAGE.HTM", 10, 101}}},
     {}, {}, {}, {}, false, true, true, /*use_long_fn=*/false, /*upper=*/true},
    {"use_long_fn_on_compares_long_names_as_they_stand",
     {{"", "Docs"}, {{0, "INDEX.HTM", 10, 100, "Index.htm"}, {1, "page.htm", 10, 100, "Page.htm"}}},
     {{"", "Docs"}, {{0, "Index.htm", 10, 101}, {1, "page.htm", 10, 101}}},
     {"Docs/Page.htm"}, {"Docs/page.htm"}, {}, {}},
    {"upper_with_long_names_compares_the_names_sent_to_the_server",
     {{"", "Docs"}, {{0, "INDEX.HTM", 10, 100, "Index.htm"}, {1, "page.htm", 10, 100, "Page.htm"}}},
     {{"", "DOCS", "Docs"}, {{0, "INDEX.HTM", 10, 101}, {1, "PAGE.HTM", 10, 101}, {2, "Page.htm", 10, 101}}},
     {}, {"Docs/Page.htm"}, {}, {"Docs"}, false, true, true, /*use_long_fn=*/true, /*upper=*/true},
    {"empty_local_site_marks_everything_on_the_server_but_the_root",
     {{""}, {}},
     {{"", "a", "a/b"}, {{0, "index.html"}, {1, "x.html"}, {2, "y.html"}}},
     {}, {"index.html", "a/x.html", "a/b/y.html"}, {}, {"a", "a/b"}},
    {"incomplete_local_scan_deletes_nothing",
     {{""}, {{0, "a.html", 10, 100}}},
     {{"", "gone"}, {{0, "a.html", 10, 101}, {0, "old.html"}, {1, "x.html"}}},
     {}, {}, {}, {}, false, true, true, true, false, /*local_scan_incomplete=*/true},
};

void PrintTo(const PlanCase &c, std::ostream *os) { *os << c.label; }

class Planner : public ::testing::TestWithParam<PlanCase> {
 protected:
  testsupport::TempDir program_dir{"tarnwell-program"};
  testsupport::RecordingView view;
  tarnwell::Run run;

  void Plan(const PlanCase &c) {
    run.view = &view;
    run.ProgramDir = program_dir.path();
    tarnwell::ProfileRecord &settings = run.data.RunSettings;
    settings.LocalRoot = kRoot;
    settings.LongRoot = kRoot;
    settings.AllFiles = c.all_files;
    settings.Delete = c.delete_old;
    settings.DelFromRoot = c.del_from_root;
    settings.UseLongFN = c.use_long_fn;
    settings.Upper = c.upper;
    run.logs.Begin(run.ProgramDir, false, run.view);
    Fill(run.data.Local, c.local, true);
    Fill(run.data.Remote, c.remote, false);
    run.data.LocalCoverage.unreadable_directory = c.local_scan_incomplete;
    tarnwell::DecideActions(run);
  }
};

TEST_P(Planner, MarksWhatTheRunWillDo) {
  const PlanCase &c = GetParam();
  Plan(c);
  const tarnwell::RunData &data = run.data;
  Names copied, deleted, made, removed;
  int64_t bytes = 0;
  for (int k = 0; k < data.Local.FileCount; ++k) {
    const auto &file = data.Local.Files[static_cast<std::size_t>(k)];
    if (!file.ToCopy) continue;
    copied.insert(Join(data.Local.LongDirs[static_cast<std::size_t>(file.DirIndex)], file.LongName));
    bytes += file.Size;
  }
  for (int r = 0; r < data.Remote.FileCount; ++r) {
    const auto &file = data.Remote.Files[static_cast<std::size_t>(r)];
    if (file.ToDelete) deleted.insert(Join(data.Remote.Dirs[static_cast<std::size_t>(file.DirIndex)], file.LongName));
  }
  for (int i = 0; i < data.Local.DirCount; ++i)
    if (data.DirFlags[static_cast<std::size_t>(i)]) made.insert(data.Local.LongDirs[static_cast<std::size_t>(i)]);
  for (int j = 0; j < data.Remote.DirCount; ++j)
    if (data.RemoveDirFlags[static_cast<std::size_t>(j)]) removed.insert(data.Remote.Dirs[static_cast<std::size_t>(j)]);

  EXPECT_EQ(copied, c.copied);
  EXPECT_EQ(deleted, c.deleted);
  EXPECT_EQ(made, c.made);
  EXPECT_EQ(removed, c.removed);
  EXPECT_EQ(data.FilesToCopy, static_cast<int>(c.copied.size()));
  EXPECT_EQ(data.BytesToCopy, bytes);
  EXPECT_EQ(data.FilesToDelete, static_cast<int>(c.deleted.size()));
  EXPECT_EQ(data.DirsToCreate, static_cast<int>(c.made.size()));
  EXPECT_EQ(data.DirsToRemove, static_cast<int>(c.removed.size()));

  const auto &errors = run.logs.Lines(LogKind::Errors);
  if (c.local_scan_incomplete) {
    EXPECT_EQ(errors, (std::vector<std::string>{"Warning - the local scan did not see the whole site (a directory "
                                                "could not be entered), so nothing was deleted on the server"}));
  } else {
    EXPECT_TRUE(errors.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, Planner, ::testing::ValuesIn(kPlanCases),
                         [](const ::testing::TestParamInfo<PlanCase> &info) { return info.param.label; });

// The directory tables leave the planner relative to the root, in the form
// the action phases build their paths from.
TEST(PlannerTables, DirectoriesBecomeRelativeAndTextsCountTheWork) {
  PlanCase c{"texts",
             {{"", "Docs", "Docs/New"}, {{0, "a.htm", 40960 - 2048}, {2, "b.htm", 2048}}},
             {{"", "old", "keep"}, {{0, "x1"}, {0, "x2"}, {1, "x3"}}},
             {}, {}, {}, {}};
  testsupport::TempDir program_dir{"tarnwell-program"};
  testsupport::RecordingView view;
  tarnwell::Run run;
  run.view = &view;
  run.ProgramDir = program_dir.path();
  run.data.RunSettings.LocalRoot = kRoot;
  run.data.RunSettings.LongRoot = kRoot;
  run.data.RunSettings.Delete = true;
  run.data.RunSettings.UseLongFN = false;
  run.logs.Begin(run.ProgramDir, false, run.view);
  Fill(run.data.Local, c.local, true);
  Fill(run.data.Remote, c.remote, false);
  tarnwell::DecideActions(run);

  const std::vector<std::string> local_dirs(run.data.Local.Dirs.begin(), run.data.Local.Dirs.begin() + 3);
  const std::vector<std::string> remote_dirs(run.data.Remote.Dirs.begin(), run.data.Remote.Dirs.begin() + 3);
  EXPECT_EQ(local_dirs, (std::vector<std::string>{"", "docs", "docs/new"}));
  EXPECT_EQ(remote_dirs, (std::vector<std::string>{"", "old", "keep"}));
  EXPECT_EQ(view.Texts(Label::LblDAProg),
            (std::vector<std::string>{"To do:  Create 2 directories, and remove 2...",
                                      "To do:  Create 2 directories, copy 2 files (40KB), and delete 2 dirs...",
                                      "To do:  Create 2 directories, copy 2 files (40KB), delete 3 files and delete 2 dirs"}));
  const auto &session = run.logs.Lines(LogKind::Session);
  const std::vector<std::string> expected = {"", "", "", "Decide Actions", "==============", "",
                                             "Create 2 directories", "Copy 2 files (40KB)", "Delete 3 files",
                                             "Delete 2 dirs"};
  EXPECT_EQ(session, expected);
}

// The long root is cut off the long directories when they begin with it;
// a profile without one (or with another form of it) falls back to the
// scanned root, so the site still matches the server's tree.
TEST(PlannerTables, TheLongRootFallsBackToTheScannedRoot) {
  for (const std::string &long_root : {std::string(), std::string("/elsewhere"), std::string(kRoot)}) {
    testsupport::TempDir program_dir{"tarnwell-program"};
    testsupport::RecordingView view;
    tarnwell::Run run;
    run.view = &view;
    run.ProgramDir = program_dir.path();
    run.data.RunSettings.LocalRoot = kRoot;
    run.data.RunSettings.LongRoot = long_root;
    run.data.RunSettings.Delete = true;
    run.logs.Begin(run.ProgramDir, false, run.view);
    Fill(run.data.Local, Tree{{"", "Docs"}, {{1, "a.htm"}}}, true);
    Fill(run.data.Remote, Tree{{"", "Docs"}, {{1, "a.htm", 1, 101}}}, false);
    tarnwell::DecideActions(run);
    const std::vector<std::string> long_dirs(run.data.Local.LongDirs.begin(), run.data.Local.LongDirs.begin() + 2);
    EXPECT_EQ(long_dirs, (std::vector<std::string>{"", "Docs"})) << "long root " << long_root;
    EXPECT_EQ(run.data.DirsToCreate + run.data.DirsToRemove + run.data.FilesToCopy + run.data.FilesToDelete, 0)
        << "long root " << long_root;
  }
}

}  // namespace
