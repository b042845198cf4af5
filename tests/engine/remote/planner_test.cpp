// The planner on small inventories: the plan from the pure functions, the
// marks the phase puts on a run's inventories, the delete guard and the plan
// as it is listed. No server and no disk are needed to decide what a run
// would do.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/planner.h"
#include "engine/run.h"
#include "engine/temporary_upload.h"
#include "recording_view.h"
#include "test_ftp_server.h"

namespace {

using tarnwell::Label;
using tarnwell::LogKind;
using Names = std::set<std::string>;
using Lines = std::vector<std::string>;

// Two specs that give only a name get equal size and key, which the plan treats as a file to
// upload.
struct FileSpec {
  int dir;           // index into the side's directory list
  std::string name;  // ShortName (LongName too, unless long_name is given)
  int64_t size = 1;
  // Orders files by time. For equal name and size the plan skips the upload only when the server's
  // key is greater, so local 100 against remote 101 means up to date, while 100 against 100 means
  // copy.
  long double key = 100;
  std::string long_name = "";
};

// Directories as paths relative to the root ("" is the root); parents come
// before their children. Files are grouped by directory, in order.
struct Tree {
  // A file's dir is an index into this list, so the order matters: inserting a directory in the
  // middle shifts the files of those after it.
  std::vector<std::string> dirs = {""};
  std::vector<FileSpec> files;
  // Local side: server paths the local scan held back (names that collide).
  std::vector<std::string> held_back = {};
};

// One row of the plan table: two trees, the expected outcome and the settings that lead to it. An
// expected set that a row leaves out is empty and is still compared, so omitting .deleted claims
// that nothing may be deleted.
struct PlanCase {
  // Also becomes the test's name, so it has to be unique in the table and made of letters, digits
  // and underscores.
  const char *label;
  Tree local;
  Tree remote;
  // Written as the names stand after folding to comparable form. With use_long_fn off, local
  // INDEX.HTM is expected here as index.htm, while the server's Index.htm keeps its own case in
  // the deleted set.
  Names copied = {};   // "dir/name" of the local files marked for upload
  Names deleted = {};  // "dir/name" of the remote files marked for deletion
  Names made = {};     // local directories to make
  Names removed = {};  // remote directories to remove
  bool all_files = false;
  bool delete_old = true;
  // Off protects only ordinary files directly in the server's root. Files in subdirectories are
  // still deleted, and so are leftover uploads in the root itself.
  bool del_from_root = true;
  bool use_long_fn = true;
  bool upper = false;
  bool local_scan_incomplete = false;
  // Says only what the guard decides; copied, deleted and removed still describe the full plan.
  // The marks test replaces the last two by empty sets when this is true.
  bool guard_holds_back = false;  // with the default MaxDelete of 50
  std::string exclude = tarnwell::kDefaultExclude;
};

constexpr const char *kRoot = "/srv/site";

// An empty dir is the root and adds no slash, so a root file reads "a.html" and not "/a.html".
// This needs directories that are already relative to the root.
std::string Join(const std::string &dir, const std::string &name) { return dir.empty() ? name : dir + "/" + name; }

// Builds an inventory as a scan would leave it, with absolute paths on the local side and "." or
// "./sub" on the remote one. It expects a fresh inventory, because files are appended and the
// counts are added to whatever is there.
void Fill(tarnwell::Inventory &side, const Tree &tree, bool local) {
  // Has to come first, as the directory tables are written by index below. The long directories
  // are asked for on the local side alone, the only side where the loop fills them.
  side.Create(/*with_long_dirs=*/local);
  side.HeldBack = tree.held_back;
  side.DirCount = static_cast<int>(tree.dirs.size());
  for (std::size_t i = 0; i < tree.dirs.size(); ++i) {
    if (local) {
      side.Dirs[i] = tree.dirs[i].empty() ? kRoot : std::string(kRoot) + "/" + tree.dirs[i];
      side.LongDirs[i] = side.Dirs[i];
      side.DiskDirs[i] = side.Dirs[i];
    } else {
      side.Dirs[i] = tree.dirs[i].empty() ? "." : "./" + tree.dirs[i];
    }
    // FirstFile and LastFile bound a directory's files, both inclusive. For directories "", "new"
    // and "new/in" with two, none and one file, the ranges are 0 to 1, 2 to 1 and 2 to 2; an empty
    // directory ends one before it starts, so a loop over it does nothing.
    side.FirstFile[i] = side.FileCount;
    // Going through all specs once for each directory groups the records by directory whatever
    // order the specs are in, and keeps their order within a directory. A spec whose dir is
    // outside the list matches no round and is silently left out.
    for (const FileSpec &spec : tree.files) {
      if (spec.dir != static_cast<int>(i)) continue;
      tarnwell::TFileInformation record;
      record.ShortName = spec.name;
      record.LongName = spec.long_name.empty() ? spec.name : spec.long_name;
      record.DiskName = spec.name;
      record.DirIndex = spec.dir;
      record.Size = spec.size;
      record.TimeKey = spec.key;
      // Only a file on the server can be left over from an upload. A local file with such a name
      // stays an ordinary file of the site.
      record.LeftoverUpload = !local && tarnwell::IsTemporaryUploadName(spec.name);
      side.Files.push_back(record);
      ++side.FileCount;
      side.Bytes += spec.size;
    }
    side.LastFile[i] = side.FileCount - 1;
  }
}

// Each row changes as little as possible around one rule. Where a server directory goes,
// everything below it has to go too: in the exclusion row x.swp is kept, so "gone" stays although
// x.html in it is deleted, "drafts" stays as excluded, and only "empty" is removed. Rows that
// aren't about copying give the server's file key 101, so that no upload clouds the result.
const PlanCase kPlanCases[] = {
    {.label = "same_name_and_size_remote_later_not_copied",
     .local = {{""}, {{0, "a.html", 10, 100}}},
     .remote = {{""}, {{0, "a.html", 10, 101}}}},
    {.label = "same_name_and_size_equal_keys_copied",
     .local = {{""}, {{0, "a.html", 10, 100}}},
     .remote = {{""}, {{0, "a.html", 10, 100}}},
     .copied = {"a.html"}},
    {.label = "same_name_and_size_remote_earlier_copied",
     .local = {{""}, {{0, "a.html", 10, 101}}},
     .remote = {{""}, {{0, "a.html", 10, 100}}},
     .copied = {"a.html"}},
    {.label = "different_size_copied_whatever_the_times",
     .local = {{""}, {{0, "a.html", 10, 100}}},
     .remote = {{""}, {{0, "a.html", 11, 999}}},
     .copied = {"a.html"}},
    {.label = "same_file_in_another_directory_does_not_count",
     .local = {{"", "docs"}, {{1, "a.html", 10, 100}}},
     .remote = {{"", "docs", "other"}, {{2, "a.html", 10, 999}}},
     .copied = {"docs/a.html"},
     .deleted = {"other/a.html"},
     .removed = {"other"}},
    {.label = "all_files_copies_everything",
     .local = {{""}, {{0, "a.html", 10, 100}, {0, "b.html", 5, 100}}},
     .remote = {{""}, {{0, "a.html", 10, 101}, {0, "b.html", 5, 101}, {0, "old.html"}}},
     .copied = {"a.html", "b.html"},
     .deleted = {"old.html"},
     .all_files = true},
    {.label = "stale_remote_file_deleted",
     .local = {{""}, {{0, "a.html", 10, 100}}},
     .remote = {{""}, {{0, "a.html", 10, 101}, {0, "old.html"}}},
     .deleted = {"old.html"}},
    {.label = "delete_off_marks_nothing_for_deletion",
     .local = {{""}, {{0, "a.html"}}},
     .remote = {{"", "gone"}, {{0, "old.html"}, {1, "x.html"}}},
     .copied = {"a.html"},
     .delete_old = false},
    {.label = "del_from_root_off_keeps_root_files",
     .local = {{"", "sub"}, {{1, "kept.html", 1, 100}}},
     .remote = {{"", "sub"}, {{0, "old.html"}, {1, "old.html"}, {1, "kept.html", 1, 101}}},
     .deleted = {"sub/old.html"},
     .del_from_root = false},
    {.label = "remote_directory_without_local_counterpart_removed_with_its_files",
     .local = {{""}, {{0, "index.html", 1, 100}}},
     .remote = {{"", "gone", "gone/deeper"}, {{0, "index.html", 1, 101}, {1, "x.html"}, {2, "y.html"}}},
     .deleted = {"gone/x.html", "gone/deeper/y.html"},
     .removed = {"gone", "gone/deeper"},
     .del_from_root = false},
    {.label = "local_directory_missing_remotely_made_and_copied",
     .local = {{"", "new", "new/inner"}, {{1, "p.html"}, {2, "q.html"}}},
     .remote = {{""}, {}},
     .copied = {"new/p.html", "new/inner/q.html"},
     .made = {"new", "new/inner"}},
    {.label = "use_long_fn_off_folds_to_lower_case",
     .local = {{"", "Docs"}, {{0, "INDEX.HTM", 10, 100}, {1, "Page.htm", 10, 100}}},
     .remote = {{"", "docs"}, {{0, "Index.htm", 10, 101}, {1, "page.htm", 10, 101}}},
     .copied = {"index.htm"},
     .deleted = {"Index.htm"},
     .use_long_fn = false},
    {.label = "use_long_fn_off_upper_folds_to_upper_case",
     .local = {{"", "docs"}, {{0, "index.htm", 10, 100}, {1, "page.htm", 10, 100}}},
     .remote = {{"", "DOCS"}, {{0, "INDEX.HTM", 10, 101}, {1, "PAGE.HTM", 10, 101}}},
     .use_long_fn = false,
     .upper = true},
    {.label = "use_long_fn_on_compares_long_names_as_they_stand",
     .local = {{"", "Docs"}, {{0, "INDEX.HTM", 10, 100, "Index.htm"}, {1, "page.htm", 10, 100, "Page.htm"}}},
     .remote = {{"", "Docs"}, {{0, "Index.htm", 10, 101}, {1, "page.htm", 10, 101}}},
     .copied = {"Docs/Page.htm"},
     .deleted = {"Docs/page.htm"}},
    {.label = "upper_with_long_names_compares_the_names_sent_to_the_server",
     .local = {{"", "Docs"}, {{0, "INDEX.HTM", 10, 100, "Index.htm"}, {1, "page.htm", 10, 100, "Page.htm"}}},
     .remote = {{"", "DOCS", "Docs"}, {{0, "INDEX.HTM", 10, 101}, {1, "PAGE.HTM", 10, 101}, {2, "Page.htm", 10, 101}}},
     .deleted = {"Docs/Page.htm"},
     .removed = {"Docs"},
     .upper = true},
    {.label = "empty_local_site_plans_everything_on_the_server_but_the_root",
     .local = {{""}, {}},
     .remote = {{"", "a", "a/b"}, {{0, "index.html"}, {1, "x.html"}, {2, "y.html"}}},
     .deleted = {"index.html", "a/x.html", "a/b/y.html"},
     .removed = {"a", "a/b"},
     .guard_holds_back = true},
    {.label = "leftover_uploads_deleted_also_with_delete_off",
     .local = {{"", "docs"}, {{0, "a.html", 10, 100}, {1, "b.html", 10, 100}}},
     .remote = {{"", "docs"}, {{0, ".tarnwell-part.a.html", 4}, {1, ".tarnwell-part.b.html", 4}}},
     .copied = {"a.html", "docs/b.html"},
     .deleted = {".tarnwell-part.a.html", "docs/.tarnwell-part.b.html"},
     .delete_old = false,
     .del_from_root = false},
    {.label = "a_leftover_upload_keeps_no_directory",
     .local = {{""}, {{0, "a.html", 10, 100}}},
     .remote = {{"", "gone"}, {{0, "a.html", 10, 101}, {1, ".tarnwell-part.b.html", 4}}},
     .deleted = {"gone/.tarnwell-part.b.html"},
     .removed = {"gone"}},
    {.label = "leftover_uploads_do_not_count_for_the_guard",
     .local = {{""}, {{0, "a.html", 10, 100}}},
     .remote = {{""},
                {{0, "a.html", 10, 101},
                 {0, ".tarnwell-part.1", 4},
                 {0, ".tarnwell-part.2", 4},
                 {0, ".tarnwell-part.3", 4},
                 {0, ".tarnwell-part.4", 4}}},
     .deleted = {".tarnwell-part.1", ".tarnwell-part.2", ".tarnwell-part.3", ".tarnwell-part.4"}},
    {.label = "incomplete_local_scan_deletes_nothing",
     .local = {{""}, {{0, "a.html", 10, 100}}},
     .remote = {{"", "gone"}, {{0, "a.html", 10, 101}, {0, "old.html"}, {1, "x.html"}}},
     .local_scan_incomplete = true},
    {.label = "remote_dot_entries_and_dot_directories_are_never_deleted",
     .local = {{""}, {{0, "index.html", 1, 100}}},
     .remote = {{"", ".ssh", ".well-known"},
                {{0, "index.html", 1, 101},
                 {0, ".htaccess"},
                 {0, ".ftpquota"},
                 {0, "old.html"},
                 {1, "authorized_keys"},
                 {2, "security.txt"}}},
     .deleted = {"old.html"}},
    {.label = "a_published_dot_directory_is_the_sites_inside",
     .local = {{"", ".well-known"}, {{1, "security.txt", 10, 100}}},
     .remote = {{"", ".well-known", ".well-known/acme"},
                {{1, "security.txt", 10, 101}, {1, "old.txt"}, {1, ".keep"}, {2, "token"}}},
     .deleted = {".well-known/old.txt", ".well-known/acme/token"},
     .removed = {".well-known/acme"}},
    {.label = "excluded_remote_entries_stay_and_so_do_the_directories_holding_them",
     .local = {{""}, {{0, "a.html", 10, 100}}},
     .remote = {{"", "gone", "gone/.git", "drafts", "empty"},
                {{0, "a.html", 10, 101}, {1, "x.swp"}, {1, "x.html"}, {2, "HEAD"}, {3, "d.html"}}},
     .deleted = {"gone/x.html"},
     .removed = {"empty"},
     .exclude = "*.swp;drafts/"},
    {.label = "excluded_names_match_the_servers_names_in_any_letter_case",
     .local = {{""}, {{0, "index.html", 1, 100}}},
     .remote = {{"", "Drafts"},
                {{0, "index.html", 1, 101}, {0, "THUMBS.DB"}, {0, "Page.SWP"}, {0, "page.html"}, {1, "x"}}},
     .deleted = {"page.html"},
     .exclude = "drafts/;*.swp;Thumbs.db"},
    {.label = "paths_the_local_scan_held_back_stay_on_the_server_whole",
     .local = {{""}, {{0, "index.html", 1, 100}}, {"a.html", "docs"}},
     .remote = {{"", "docs", "docs/deeper"},
                {{0, "index.html", 1, 101}, {0, "a.html"}, {0, "b.html"}, {1, "x.html"}, {2, "y.html"}}},
     .deleted = {"b.html"}},
    {.label = "an_emptied_exclusion_list_still_keeps_dot_entries",
     .local = {{""}, {{0, "index.html", 1, 100}}},
     .remote = {{""}, {{0, "index.html", 1, 101}, {0, ".htaccess"}, {0, "Thumbs.db"}}},
     .deleted = {"Thumbs.db"},
     .exclude = ""},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlanCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PlanCase &c, std::ostream *os) { *os << c.label; }

// Both roots are the same path that Fill puts in front of the local directories, so both the
// scanned and the long directories can be cut down to relative ones. The incomplete scan is no
// setting, so each test passes that on itself.
tarnwell::ProfileRecord SettingsOf(const PlanCase &c) {
  tarnwell::ProfileRecord settings;
  settings.LocalRoot = kRoot;
  settings.LongRoot = kRoot;
  settings.AllFiles = c.all_files;
  settings.Delete = c.delete_old;
  settings.DelFromRoot = c.del_from_root;
  settings.UseLongFN = c.use_long_fn;
  settings.Upper = c.upper;
  settings.Exclude = c.exclude;
  return settings;
}

// The site at kRoot, published with Delete on.
tarnwell::ProfileRecord DeletingSettings(const std::string &long_root = kRoot) {
  // MaxDelete is left at its default, which the guarded runs below rely on when they expect a
  // limit of 50 in the warning.
  tarnwell::ProfileRecord settings;
  settings.LocalRoot = kRoot;
  settings.LongRoot = long_root;
  settings.Delete = true;
  return settings;
}

// A run for the planner phase alone: a recording view, a program directory
// of its own, the settings, and the logs begun.
struct PlannerRun {
  explicit PlannerRun(const tarnwell::ProfileRecord &settings) {
    // The run points into this same object, so a PlannerRun must not be copied or moved: the
    // copy's run would still refer to the first one's view.
    run.view = &view;
    run.ProgramDir = program_dir.Path();
    run.data.RunSettings = settings;
    // Begin is given the program directory and the view, so both have to be set before this line.
    run.logs.Begin(run.ProgramDir, false, run.view);
  }
  // Fills the two inventories and lets the phase decide.
  void Decide(const Tree &local, const Tree &remote) {
    Fill(run.data.Local, local, true);
    Fill(run.data.Remote, remote, false);
    tarnwell::DecideActions(run);
  }

  // The run is declared last, so it is destroyed first, while the view it points to and the
  // directory its logs were begun in still exist.
  testsupport::TempDir program_dir{"tarnwell-program"};
  testsupport::RecordingView view;
  tarnwell::Run run;
};

// What a plan names, as "dir/name" sets, read from the inventories.
struct Named {
  Names copied, deleted, made, removed;
  int64_t bytes = 0;
};
// Turns a plan's indexes into names that can be compared with a table row. The inventories must
// already be in comparable form, since the directories are read as relative paths. Local names
// come from LongDirs and remote ones from Dirs, the tables Fill provides for each side.
Named NamesOf(const tarnwell::Plan &plan, const tarnwell::Inventory &local, const tarnwell::Inventory &remote) {
  Named named;
  for (int k : plan.FilesToCopy) {
    const auto &file = local.Files[static_cast<std::size_t>(k)];
    named.copied.insert(Join(local.LongDirs[static_cast<std::size_t>(file.DirIndex)], file.LongName));
    // Added up afresh from the records, so that the plan's own byte total can be checked against
    // it.
    named.bytes += file.Size;
  }
  // A plan keeps leftover uploads in a list of their own, while the marks on an inventory don't
  // tell them from other deletions. Joining the lists here lets both tests use the same expected
  // set.
  std::vector<int> deletions = plan.FilesToDelete;
  deletions.insert(deletions.end(), plan.LeftoverUploads.begin(), plan.LeftoverUploads.end());
  for (int r : deletions) {
    const auto &file = remote.Files[static_cast<std::size_t>(r)];
    named.deleted.insert(Join(remote.Dirs[static_cast<std::size_t>(file.DirIndex)], file.LongName));
  }
  for (int i : plan.DirsToMake) named.made.insert(local.LongDirs[static_cast<std::size_t>(i)]);
  for (int j : plan.DirsToRemove) named.removed.insert(remote.Dirs[static_cast<std::size_t>(j)]);
  return named;
}

// Shared by two tests, so each row of the table runs twice: once through the pure functions and
// once through the phase working on a run.
class Planner : public ::testing::TestWithParam<PlanCase> {};

// The plan as the pure functions make it, without a run.
TEST_P(Planner, PlansWhatTheRunWillDo) {
  const PlanCase &c = GetParam();
  const tarnwell::ProfileRecord settings = SettingsOf(c);
  tarnwell::Inventory local, remote;
  Fill(local, c.local, true);
  Fill(remote, c.remote, false);
  // Changes both inventories in place and must come before MakePlan, which compares names as they
  // stand. NamesOf later reads the same folded names.
  tarnwell::ToComparableForm(local, remote, settings);
  // The last argument says whether ordinary deletions are allowed at all. Leftover uploads are
  // planned even when it is false, as the row with delete_old off expects.
  const tarnwell::Plan plan = tarnwell::MakePlan(local, remote, settings, c.delete_old && !c.local_scan_incomplete);
  const Named named = NamesOf(plan, local, remote);
  EXPECT_EQ(named.copied, c.copied);
  EXPECT_EQ(named.deleted, c.deleted);
  EXPECT_EQ(named.made, c.made);
  EXPECT_EQ(named.removed, c.removed);
  EXPECT_EQ(plan.BytesToCopy, named.bytes);
  // The guard only judges and leaves the plan as it is, which is why the full sets could be
  // compared above. In the row with four leftover uploads among five server files, counting them
  // would give 80% and a held back plan; the expected verdict is false.
  EXPECT_EQ(tarnwell::CheckDeleteGuard(plan, local.FileCount, remote.FileCount, 50).held_back, c.guard_holds_back);
}

// The phase puts the same plan on the inventories as marks and counters,
// and holds back what the delete guard holds back.
TEST_P(Planner, MarksWhatTheRunWillDo) {
  const PlanCase &c = GetParam();
  PlannerRun planner(SettingsOf(c));
  tarnwell::Run &run = planner.run;
  // Has to be set before Decide, because the phase takes it into account when it plans deletions.
  run.data.LocalCoverage.unreadable_directory = c.local_scan_incomplete;
  planner.Decide(c.local, c.remote);

  const tarnwell::RunData &data = run.data;
  // The marks are gathered back into a Plan so that NamesOf can serve here too. Its leftover list
  // stays empty, since those files carry the ordinary ToDelete mark.
  tarnwell::Plan marked;
  for (int k = 0; k < data.Local.FileCount; ++k)
    if (data.Local.Files[static_cast<std::size_t>(k)].ToCopy) marked.FilesToCopy.push_back(k);
  for (int r = 0; r < data.Remote.FileCount; ++r)
    if (data.Remote.Files[static_cast<std::size_t>(r)].ToDelete) marked.FilesToDelete.push_back(r);
  // DirFlags goes by the index of a local directory and RemoveDirFlags by that of a remote one;
  // mixing them up would name the wrong directories.
  for (int i = 0; i < data.Local.DirCount; ++i)
    if (data.DirFlags[static_cast<std::size_t>(i)]) marked.DirsToMake.push_back(i);
  for (int j = 0; j < data.Remote.DirCount; ++j)
    if (data.RemoveDirFlags[static_cast<std::size_t>(j)]) marked.DirsToRemove.push_back(j);
  const Named named = NamesOf(marked, data.Local, data.Remote);
  // A held back plan loses its deletions and directory removals together, while uploads and new
  // directories stay.
  const Names no_names;
  const Names &deleted = c.guard_holds_back ? no_names : c.deleted;
  const Names &removed = c.guard_holds_back ? no_names : c.removed;

  EXPECT_EQ(named.copied, c.copied);
  EXPECT_EQ(named.deleted, deleted);
  EXPECT_EQ(named.made, c.made);
  EXPECT_EQ(named.removed, removed);
  // The counters are compared with the sizes of the sets, which also catches a file counted twice,
  // something the sets alone would hide.
  EXPECT_EQ(data.FilesToCopy, static_cast<int>(c.copied.size()));
  EXPECT_EQ(data.BytesToCopy, named.bytes);
  EXPECT_EQ(data.FilesToDelete, static_cast<int>(deleted.size()));
  EXPECT_EQ(data.DirsToCreate, static_cast<int>(c.made.size()));
  EXPECT_EQ(data.DirsToRemove, static_cast<int>(removed.size()));

  const auto &errors = run.logs.Lines(LogKind::Errors);
  if (c.local_scan_incomplete) {
    EXPECT_EQ(errors, (std::vector<std::string>{"Warning - the local scan did not see the whole site (a directory "
                                                "could not be entered), so nothing was deleted on the server"}));
  } else if (c.guard_holds_back) {
    // This has to be an ASSERT: with an empty log, errors[0] on the next line would read past the
    // end.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("--allow-deletes"), std::string::npos) << errors[0];
  } else {
    EXPECT_TRUE(errors.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, Planner, ::testing::ValuesIn(kPlanCases),
                         [](const ::testing::TestParamInfo<PlanCase> &info) { return info.param.label; });

// The directory tables leave the planner relative to the root, in the form
// the action phases build their paths from.
TEST(PlannerTables, DirectoriesBecomeRelativeAndTextsCountTheWork) {
  // Only the two trees of this case are used; the settings come from below. The sizes add up to
  // 38912 + 2048 = 40960 bytes, the 40KB in the texts. All three server files are to be deleted,
  // which still passes the guard because up to three go through whatever their share.
  PlanCase c{"texts",
             {{"", "Docs", "Docs/New"}, {{0, "a.htm", 40960 - 2048}, {2, "b.htm", 2048}}},
             {{"", "old", "keep"}, {{0, "x1"}, {0, "x2"}, {1, "x3"}}},
             {},
             {},
             {},
             {}};
  tarnwell::ProfileRecord settings = DeletingSettings();
  // Folds the local names to lower case, so the tables are expected to hold docs/new for Docs/New.
  settings.UseLongFN = false;
  PlannerRun planner(settings);
  const tarnwell::Run &run = planner.run;
  const testsupport::RecordingView &view = planner.view;
  planner.Decide(c.local, c.remote);

  // Three entries, one for each directory in the trees. The root becomes an empty string on both
  // sides, though it started as kRoot on one and "." on the other.
  const std::vector<std::string> local_dirs(run.data.Local.Dirs.begin(), run.data.Local.Dirs.begin() + 3);
  const std::vector<std::string> remote_dirs(run.data.Remote.Dirs.begin(), run.data.Remote.Dirs.begin() + 3);
  EXPECT_EQ(local_dirs, (std::vector<std::string>{"", "docs", "docs/new"}));
  EXPECT_EQ(remote_dirs, (std::vector<std::string>{"", "old", "keep"}));
  // The label is written anew as each part of the work has been counted, so the exact list checks
  // the order of the steps as well as the numbers.
  EXPECT_EQ(view.Texts(Label::LblDAProg),
            (std::vector<std::string>{
                "To do:  Create 2 directories, and remove 2...",
                "To do:  Create 2 directories, copy 2 files (40KB), and delete 2 dirs...",
                "To do:  Create 2 directories, copy 2 files (40KB), delete 3 files and delete 2 dirs"}));
  const auto &session = run.logs.Lines(LogKind::Session);
  const std::vector<std::string> expected = {"",
                                             "",
                                             "",
                                             "Decide Actions",
                                             "==============",
                                             "",
                                             "Create 2 directories",
                                             "Copy 2 files (40KB)",
                                             "Delete 3 files",
                                             "Delete 2 dirs"};
  EXPECT_EQ(session, expected);
}

// The long root is cut off the long directories when they begin with it;
// a profile without one (or with another form of it) falls back to the
// scanned root, so the site still matches the server's tree.
TEST(PlannerTables, TheLongRootFallsBackToTheScannedRoot) {
  for (const std::string &long_root : {std::string(), std::string("/elsewhere"), std::string(kRoot)}) {
    PlannerRun planner(DeletingSettings(long_root));
    const tarnwell::Run &run = planner.run;
    // Both sides hold the same directory and the server's file is newer, so a properly shortened
    // path leaves nothing to do. A path cut wrongly would no longer match, and the counters below
    // would show it.
    planner.Decide(Tree{{"", "Docs"}, {{1, "a.htm"}}}, Tree{{"", "Docs"}, {{1, "a.htm", 1, 101}}});
    const std::vector<std::string> long_dirs(run.data.Local.LongDirs.begin(), run.data.Local.LongDirs.begin() + 2);
    EXPECT_EQ(long_dirs, (std::vector<std::string>{"", "Docs"})) << "long root " << long_root;
    // Counters don't go below zero, so a sum of 0 means that each of the four is 0.
    EXPECT_EQ(run.data.DirsToCreate + run.data.DirsToRemove + run.data.FilesToCopy + run.data.FilesToDelete, 0)
        << "long root " << long_root;
  }
}

// The delete guard's verdict by the numbers: deletions, files on the
// server, files in the local site and MaxDelete.
struct GuardCase {
  const char *label;
  int deletions = 0;
  // Directory removals matter to the guard only when the local site is empty: two of them pass
  // with max_delete 0, but a single one is held back when local_files is 0.
  int removals = 0;
  int server_files = 0;
  // One by default, so that a row has to ask for the empty site, which follows stricter rules.
  int local_files = 1;
  int max_delete = 50;
  bool held_back = false;
  // True only together with held_back. An empty site facing a server with nothing to delete or
  // remove sets neither.
  bool empty_site = false;
};

// The limit itself is still allowed: 10 of 20 is exactly 50% and passes, 11 of 20 is 55% and
// doesn't. With a limit of 1, 99 of 10000 (0.99%) passes and 101 (1.01%) is held back. Up to three
// deletions pass whatever their share, except with a limit of 0 or an empty local site. A limit of
// 100 turns off the share check but not the one for an empty site.
const GuardCase kGuardCases[] = {
    {.label = "half_of_the_server_is_allowed", .deletions = 10, .server_files = 20},
    {.label = "more_than_half_is_held_back", .deletions = 11, .server_files = 20, .held_back = true},
    {.label = "nineteen_of_twenty_is_held_back", .deletions = 19, .server_files = 20, .held_back = true},
    {.label = "three_files_always_go_through", .deletions = 3, .server_files = 3},
    {.label = "four_files_of_four_are_held_back", .deletions = 4, .server_files = 4, .held_back = true},
    {.label = "hundred_turns_the_guard_off", .deletions = 20, .server_files = 20, .max_delete = 100},
    {.label = "zero_allows_no_deletion", .deletions = 1, .server_files = 100, .max_delete = 0, .held_back = true},
    {.label = "zero_lets_a_plan_without_deletions_through", .server_files = 100, .max_delete = 0},
    {.label = "zero_still_removes_empty_directories", .removals = 2, .server_files = 100, .max_delete = 0},
    {.label = "low_share_of_a_big_site", .deletions = 99, .server_files = 10000, .max_delete = 1},
    {.label = "just_over_a_low_share", .deletions = 101, .server_files = 10000, .max_delete = 1, .held_back = true},
    {.label = "empty_site_holds_back_even_one_file",
     .deletions = 1,
     .server_files = 1,
     .local_files = 0,
     .held_back = true,
     .empty_site = true},
    {.label = "empty_site_holds_back_with_the_guard_off",
     .deletions = 2,
     .server_files = 2,
     .local_files = 0,
     .max_delete = 100,
     .held_back = true,
     .empty_site = true},
    {.label = "empty_site_holds_back_directory_removals",
     .removals = 1,
     .local_files = 0,
     .held_back = true,
     .empty_site = true},
    {.label = "empty_site_and_empty_server_is_fine", .local_files = 0},
};

void PrintTo(const GuardCase &c, std::ostream *os) { *os << c.label; }

class DeleteGuardTable : public ::testing::TestWithParam<GuardCase> {};

TEST_P(DeleteGuardTable, HoldsBackWhatWouldWipeTheSite) {
  const GuardCase &c = GetParam();
  tarnwell::Plan plan;
  // The guard is handed no inventories, so the indexes need not refer to real files; how many
  // there are is what counts.
  for (int r = 0; r < c.deletions; ++r) plan.FilesToDelete.push_back(r);
  // Starts at 1 because index 0 is the root, which a plan doesn't remove.
  for (int j = 0; j < c.removals; ++j) plan.DirsToRemove.push_back(j + 1);
  const tarnwell::DeleteGuard guard = tarnwell::CheckDeleteGuard(plan, c.local_files, c.server_files, c.max_delete);
  EXPECT_EQ(guard.held_back, c.held_back);
  EXPECT_EQ(guard.empty_site, c.empty_site);
  // Files alone are counted here; directory removals don't add to the number reported.
  EXPECT_EQ(guard.deletions, c.deletions);
  EXPECT_EQ(guard.server_files, c.server_files);
}

INSTANTIATE_TEST_SUITE_P(Guard, DeleteGuardTable, ::testing::ValuesIn(kGuardCases),
                         [](const ::testing::TestParamInfo<GuardCase> &info) { return info.param.label; });

// The flag empty_site picks the second wording. That one doesn't suggest raising MaxDelete, since
// an empty site is held back even at 100, as the table above shows.
TEST(DeleteGuardLines, SayTheNumbersAndHowToAllowIt) {
  EXPECT_EQ(tarnwell::DeleteGuardText({.held_back = true, .deletions = 19, .server_files = 20}, 50),
            "Warning - this run would delete 19 of the 20 files on the server, more than MaxDelete allows (50%); "
            "nothing was deleted or removed (run once with --allow-deletes, or raise MaxDelete, to allow it)");
  EXPECT_EQ(tarnwell::DeleteGuardText({.held_back = true, .empty_site = true, .deletions = 3, .server_files = 3}, 50),
            "Warning - the local site holds no file, so this run would delete 3 of the 3 files on the server; nothing "
            "was deleted or removed (run once with --allow-deletes if the site is to be emptied)");
}

// A run whose plan the guard holds back: what lets it through, and what is
// left of the plan when nothing does.
struct GuardedRun {
  const char *label;
  bool allow_deletes = false;
  bool auto_run = false;
  // The reply the view gives if it is asked. It is also true for the unattended run, to show that
  // no reply is fetched there and the files stay.
  bool answer_yes = false;
  bool deletes = false;
  bool asks = false;
};

// Allowing deletes beforehand or a yes in the window lets the plan through. The allowed row is
// unattended as well, so it shows that the permission works without any question.
const GuardedRun kGuardedRuns[] = {
    {.label = "window_asks_and_no_keeps_the_files", .asks = true},
    {.label = "window_asks_and_yes_deletes", .answer_yes = true, .deletes = true, .asks = true},
    {.label = "unattended_run_holds_back_without_asking", .auto_run = true, .answer_yes = true},
    {.label = "allow_deletes_lets_it_through", .allow_deletes = true, .auto_run = true, .deletes = true},
};

void PrintTo(const GuardedRun &c, std::ostream *os) { *os << c.label; }

class GuardedPhase : public ::testing::TestWithParam<GuardedRun> {};

TEST_P(GuardedPhase, DeletesOnlyWhenAllowed) {
  const GuardedRun &c = GetParam();
  PlannerRun planner(DeletingSettings());
  testsupport::RecordingView &view = planner.view;
  tarnwell::Run &run = planner.run;
  view.answer_yes = c.answer_yes;
  run.AutoRun = c.auto_run;
  run.AllowDeletes = c.allow_deletes;
  // Four of the five server files have no local counterpart: 80%, over the limit of 50, and more
  // than the three that pass anyway. keep.html is newer on the server and stays, so new.html is
  // the single upload, and "old" goes once its four files do.
  planner.Decide(Tree{{""}, {{0, "keep.html", 1, 100}, {0, "new.html", 7, 100}}},
                 Tree{{"", "old"}, {{0, "keep.html", 1, 101}, {1, "a"}, {1, "b"}, {1, "c"}, {1, "d"}}});

  EXPECT_EQ(view.questions, c.asks ? Lines{"Delete 4 of 5 files on the server?"} : Lines{});
  EXPECT_EQ(run.data.FilesToDelete, c.deletes ? 4 : 0);
  EXPECT_EQ(run.data.DirsToRemove, c.deletes ? 1 : 0);
  // Expected in every row, because holding back deletions must not stop the publishing of new
  // files.
  EXPECT_EQ(run.data.FilesToCopy, 1) << "the uploads go on";
  const auto &errors = run.logs.Lines(LogKind::Errors);
  if (c.deletes) {
    EXPECT_TRUE(errors.empty());
  } else {
    EXPECT_EQ(errors, Lines{tarnwell::DeleteGuardText({.held_back = true, .deletions = 4, .server_files = 5}, 50)});
  }
  // Stops the test before the plan is dereferenced below. The stored plan has to agree with the
  // counters, so a held back run must have emptied its deletion list too.
  ASSERT_TRUE(run.PlannedActions);
  EXPECT_EQ(run.PlannedActions->FilesToDelete.size(), c.deletes ? 4u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Runs, GuardedPhase, ::testing::ValuesIn(kGuardedRuns),
                         [](const ::testing::TestParamInfo<GuardedRun> &info) { return info.param.label; });

// The plan as the preview prints it: each list in the order the run works
// through it, with the paths it sends.
TEST(PlanListing, ListsInRunOrderWithTheSentPaths) {
  tarnwell::ProfileRecord settings;
  settings.LocalRoot = kRoot;
  settings.LongRoot = kRoot;
  settings.Upper = true;
  tarnwell::Inventory local, remote;
  // b.html stands before a.html on purpose: the listing is expected to keep the inventory's order
  // and not to sort. "new" holds no file of its own but still has to be made for "new/in".
  Fill(local, Tree{{"", "new", "new/in"}, {{0, "b.html", 300}, {0, "a.html", 20}, {2, "x.css", 5}}}, true);
  Fill(remote, Tree{{"", "old", "old/deep"}, {{0, "gone.html"}, {2, "Deep.txt"}}}, false);
  tarnwell::ToComparableForm(local, remote, settings);
  const tarnwell::Plan plan = tarnwell::MakePlan(local, remote, settings, true);
  const tarnwell::PlanListing listing = tarnwell::ListPlan(plan, local, remote, settings);
  // Upper doesn't touch these paths: a deletion has to use the name as it stands on the server, or
  // it would miss Deep.txt.
  EXPECT_EQ(listing.FilesToDelete, (Lines{"gone.html", "old/deep/Deep.txt"}));
  // Deepest first, since a directory has to be empty before it can be removed. The directories to
  // make go the other way, parents before children.
  EXPECT_EQ(listing.DirsToRemove, (Lines{"old/deep", "old"}));
  EXPECT_EQ(listing.DirsToMake, (Lines{"NEW", "NEW/IN"}));
  using Upload = tarnwell::PlanListing::Upload;
  // Upper folds the directories, the name and the extension of what is sent. The total checked
  // below is 300 + 20 + 5 = 325.
  EXPECT_EQ(listing.FilesToCopy, (std::vector<Upload>{{"./B.HTML", 300}, {"./A.HTML", 20}, {"./NEW/IN/X.CSS", 5}}));
  EXPECT_EQ(listing.BytesToCopy, 325);
  EXPECT_FALSE(listing.Empty());
}

// The temporary name of an upload fits a server's 255 bytes as the
// target's name does, and still reads as a leftover of an upload.
TEST(TemporaryUploadPath, StaysWithinTheNameLimit) {
  const std::string longest(255, 'f');
  // The prefix takes 15 bytes, which leaves 240 of the 255 for the target's name. The first 239
  // are plain letters, so a cut at 240 would split the first "é"; the whole character is dropped
  // and the temporary name comes to 254 bytes.
  const std::string accented = std::string(239, 'a') + "\xc3\xa9\xc3\xa9";  // 243 bytes, "é" twice at the end
  const struct {
    std::string remote, temporary;
  } cases[] = {
      {"./docs/page.html", "./docs/.tarnwell-part.page.html"},
      {"./top.html", "./.tarnwell-part.top.html"},
      {"./d/" + longest, "./d/.tarnwell-part." + std::string(240, 'f')},
      {"./" + accented, "./.tarnwell-part." + std::string(239, 'a')},  // never half a character
  };
  for (const auto &c : cases) {
    const std::string temporary = tarnwell::TemporaryUploadPath(c.remote);
    EXPECT_EQ(temporary, c.temporary);
    // The limit holds for the last part of the path and not for its directories, so only the text
    // after the last slash is measured.
    const std::string name = temporary.substr(temporary.rfind('/') + 1);
    EXPECT_LE(name.size(), tarnwell::kMaxNameLength);
    // The name is shortened at its end and keeps its prefix, so a later run can still recognise it
    // as a leftover.
    EXPECT_TRUE(tarnwell::IsTemporaryUploadName(name));
  }
}

}  // namespace
