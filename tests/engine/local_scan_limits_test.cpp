// The inventory's limits on generated trees: 16301 file records (with the
// warning at the 16300th) and 2000 directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "engine_test_support.h"

namespace enginetest {
namespace {

// ftruncate gives the file its length without writing any data, which keeps the making of more
// than 16000 files quick; size 0 leaves it empty.
void Touch(const fs::path &path, int size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  if (size > 0) {
    ASSERT_EQ(::ftruncate(fd, size), 0);
  }
  ::close(fd);
}

// The five digits make name order the same as number order: 9 gives "f00009" and sorts before
// "f00010". The expected names below depend on that.
std::string Numbered(const char *prefix, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%05d", prefix, n);
  return name;
}

struct LocalScanLimits : ::testing::Test, RunFixture {};

const char *const kFileWarning =
    "Warning - There are more then 16300 files in you site - Tarnwell may not function correctly";

TEST_F(LocalScanLimits, FileRecordsStopAt16301AfterOneWarning) {
  const struct {
    int files;
    int recorded;
    bool warned;
    bool complete;
  } cases[] = {
      {16299, 16299, false, true},
      {16301, 16301, true, true},
      {16302, 16301, true, false},
      {16305, 16301, true, false},
  };
  // The tree only grows from case to case, so the cases must stand in ascending order: the second
  // one adds just f16299 and f16300.
  int made = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.files);
    for (; made < c.files; ++made) Touch(Site() / Numbered("f", made), 2);
    ScanOnly();
    const auto &local = run.data.Local;
    EXPECT_EQ(local.FileCount, c.recorded);
    EXPECT_EQ(local.Bytes, 2 * c.files);  // every file met counts in the total
    // All files lie in the root, so its run of records ends at the last recorded index, 16300 once
    // the limit is reached.
    EXPECT_EQ(local.LastFile[0], c.recorded - 1);
    EXPECT_EQ(run.data.LocalCoverage.file_limit, !c.complete);
    EXPECT_EQ(run.data.LocalCoverage.Complete(), c.complete);
    // Files past the limit are still listed.
    const auto &listed = LogLines(LogKind::LocFiles);
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [](const std::string &line) { return line.rfind("Found file: ", 0) == 0; }),
              c.files);
    const auto &errors = LogLines(LogKind::Errors);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), kFileWarning), c.warned ? 1 : 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), kFileWarning), c.warned ? 1 : 0);
    const auto &session = LogLines(LogKind::Session);
    EXPECT_EQ(std::count(session.begin(), session.end(), kFileWarning), c.warned ? 1 : 0);
    // The recorded files are the first ones met, in order; past the limit
    // the record after the last one is filled again and again, uncounted.
    EXPECT_EQ(local.Files[static_cast<std::size_t>(c.recorded - 1)].DiskName, Numbered("f", c.recorded - 1));
    if (!c.complete) {
      // Indexes 0 to 16300 hold the counted records and 16301 the spare one. With 16305 files the
      // spare ends up naming f16304.
      ASSERT_EQ(local.Files.size(), 16302u);
      EXPECT_EQ(local.Files[16301].DiskName, Numbered("f", c.files - 1));
    }
  }
}

TEST_F(LocalScanLimits, DirectoriesStopAt2000) {
  // The root takes one of the 2000 places, so 1999 sub-directories just fit. With 2000 of them one
  // gets no place, and its page.html is not counted either.
  const struct {
    int subdirs;
    int registered;
    int files;
    bool complete;
  } cases[] = {
      {1998, 1999, 1998, true},
      {1999, 2000, 1999, true},
      {2000, 2000, 1999, false},
  };
  // As above, directories from earlier cases stay, so the counts must ascend.
  int made = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.subdirs);
    for (; made < c.subdirs; ++made) {
      fs::create_directory(Site() / Numbered("d", made));
      Touch(Site() / Numbered("d", made) / "page.html", 1);
    }
    ScanOnly();
    const auto &local = run.data.Local;
    EXPECT_EQ(local.DirCount, c.registered);
    EXPECT_EQ(local.FileCount, c.files);
    EXPECT_EQ(run.data.LocalCoverage.directory_limit, !c.complete);
    EXPECT_EQ(run.data.LocalCoverage.Complete(), c.complete);
    EXPECT_TRUE(LogLines(LogKind::Errors).empty());  // no message for the limit
    // ASSERT ends the test at the first flag that is set, instead of reporting up to kMaxDirs
    // failures.
    for (int i = 0; i < tarnwell::kMaxDirs; ++i) ASSERT_FALSE(run.data.DirFlags[i]) << i;
  }
}

}  // namespace
}  // namespace enginetest
