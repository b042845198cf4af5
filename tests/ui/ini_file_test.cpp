// The keyed INI layer: where writes land, how lookups fold letter case, and
// what reaches the disk.
#include "ui/store/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_ftp_server.h"

namespace tarnwell {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

struct WriteCase {
  const char *name;
  const char *before;
  const char *section;
  const char *key;
  const char *value;
  const char *after;
};

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, LandsWhereExpected) {
  const WriteCase &c = GetParam();
  TempDir dir;
  const auto path = dir.path() / "t.ini";
  if (*c.before) WriteFile(path, c.before);
  IniFile ini(path);
  ASSERT_TRUE(ini.WriteString(c.section, c.key, c.value));
  EXPECT_EQ(ReadFile(path), c.after);
  EXPECT_EQ(IniFile(path).ReadString(c.section, c.key, "?"), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(
        WriteCase{"new_file", "", "Main", "Version", "141", "[Main]\nVersion=141\n"},
        WriteCase{"existing_key_keeps_its_place", "[A]\nx=1\ny=2\nz=3\n", "A", "y", "9", "[A]\nx=1\ny=9\nz=3\n"},
        WriteCase{"key_found_in_other_case", "[A]\nName=old\n", "a", "NAME", "new", "[A]\nNAME=new\n"},
        WriteCase{"new_key_appended_to_its_section", "[A]\nx=1\n\n[B]\ny=2\n", "A", "n", "5",
                  "[A]\nx=1\nn=5\n\n[B]\ny=2\n"},
        WriteCase{"new_section_appended_to_file", "[A]\nx=1\n", "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n"},
        WriteCase{"crlf_file_read_and_rewritten", "[A]\r\nx=1\r\n", "A", "x", "2", "[A]\nx=2\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IniFile, ReadsWithDefaultsAndWithoutRegardToCase) {
  TempDir dir;
  const auto path = dir.path() / "t.ini";
  WriteFile(path, "; comment\n[Profile0]\n  Name = My Site  \nHost=\n[Other]\nName=x\n");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("PROFILE0", "name", "d"), "My Site");
  EXPECT_EQ(ini.ReadString("Profile0", "Host", "d"), "");
  EXPECT_TRUE(ini.HasKey("Profile0", "Host"));
  EXPECT_EQ(ini.ReadString("Profile0", "User", "d"), "d");  // missing key
  EXPECT_EQ(ini.ReadString("Profile9", "Name", "d"), "d");  // missing section
  EXPECT_EQ(ini.ReadString("Other", "Name", "d"), "x");     // keys stay in their section
  EXPECT_EQ(IniFile(dir.path() / "missing.ini").ReadString("A", "b", "d"), "d");
}

TEST(IniFile, ValueWithLineBreaksCannotOpenASectionOrAKey) {
  TempDir dir;
  const auto path = dir.path() / "t.ini";
  IniFile ini(path);
  ASSERT_TRUE(ini.WriteString("Profile0", "Name", "evil\n[Main]\r\nNumProfiles=16"));
  IniFile back(path);
  EXPECT_EQ(back.ReadString("Profile0", "Name", ""), "evil [Main]  NumProfiles=16");
  EXPECT_FALSE(back.HasKey("Main", "NumProfiles"));
}

TEST(IniFile, WrittenForItsOwnerAlone) {
  TempDir dir;
  const auto path = dir.path() / "t.ini";
  WriteFile(path, "[A]\nx=1\n");
  ::chmod(path.c_str(), 0644);
  IniFile ini(path);
  ASSERT_TRUE(ini.WriteString("A", "x", "2"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(IniFile, BatchWritesOnceAndReportsAFailure) {
  TempDir dir;
  const auto path = dir.path() / "t.ini";
  IniFile ini(path, false);
  ini.BeginBatch();
  ASSERT_TRUE(ini.WriteString("A", "x", "1"));
  EXPECT_FALSE(std::filesystem::exists(path));  // nothing on disk before the end
  ASSERT_TRUE(ini.EndBatch());
  EXPECT_EQ(ReadFile(path), "[A]\nx=1\n");

  IniFile nowhere(dir.path() / "no-such-dir" / "t.ini");
  EXPECT_FALSE(nowhere.WriteString("A", "x", "1"));
}

}  // namespace
}  // namespace tarnwell
