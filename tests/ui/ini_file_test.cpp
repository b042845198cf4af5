// The keyed INI layer: where writes land, how lookups fold letter case, and
// what reaches the disk.
#include "ui/store/ini_file.h"

#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "test_ftp_server.h"

namespace tarnwell {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// One write and the file's full content before and after it. The name becomes part of the test's
// name, so it may hold only letters, digits and underscores.
struct WriteCase {
  const char *name;
  const char *before;
  const char *section;
  const char *key;
  const char *value;
  const char *after;
};

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

// Compares the whole file and not just the key, so a write that moves or loses other lines fails.
// The value is then read back through a second IniFile, which has only the disk to go by.
TEST_P(IniWrite, LandsWhereExpected) {
  const WriteCase &c = GetParam();
  TempDir dir;
  const auto path = dir.Path() / "t.ini";
  // An empty "before" means no file at all, so the new_file case covers creation and not an empty
  // file.
  if (*c.before) WriteFile(path, c.before);
  IniFile ini(path);
  ASSERT_TRUE(ini.WriteString(c.section, c.key, c.value));
  EXPECT_EQ(ReadFile(path), c.after);
  EXPECT_EQ(IniFile(path).ReadString(c.section, c.key, "?"), c.value);
}

// Two rules are easy to miss in these rows. When a key is found in other letter case, the section
// line keeps the file's spelling but the key takes the caller's: writing NAME to section a leaves
// "[A]" and turns "Name" into "NAME". A new key goes after the last entry of its section and
// before the blank line that parts it from the next one. Rewriting also turns every line end into
// LF.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(WriteCase{"new_file", "", "Main", "Version", "141", "[Main]\nVersion=141\n"},
                      WriteCase{"existing_key_keeps_its_place", "[A]\nx=1\ny=2\nz=3\n", "A", "y", "9",
                                "[A]\nx=1\ny=9\nz=3\n"},
                      WriteCase{"key_found_in_other_case", "[A]\nName=old\n", "a", "NAME", "new", "[A]\nNAME=new\n"},
                      WriteCase{"new_key_appended_to_its_section", "[A]\nx=1\n\n[B]\ny=2\n", "A", "n", "5",
                                "[A]\nx=1\nn=5\n\n[B]\ny=2\n"},
                      WriteCase{"new_section_appended_to_file", "[A]\nx=1\n", "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n"},
                      WriteCase{"crlf_file_read_and_rewritten", "[A]\r\nx=1\r\n", "A", "x", "2", "[A]\nx=2\n"},
                      WriteCase{"cr_only_file_read_and_rewritten", "[A]\rx=1\ry=3\r", "A", "x", "2", "[A]\nx=2\ny=3\n"},
                      WriteCase{"byte_order_mark_dropped", "\xef\xbb\xbf[A]\r\nx=1\r\n", "A", "x", "2", "[A]\nx=2\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IniFile, ReadsWithDefaultsAndWithoutRegardToCase) {
  TempDir dir;
  const auto path = dir.Path() / "t.ini";
  WriteFile(path, "; comment\n[Profile0]\n  Name = My Site  \nHost=\n[Other]\nName=x\n");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("PROFILE0", "name", "d"), "My Site");
  // A key that is present but empty gives the empty string and not the default; only a missing key
  // or section gives the default.
  EXPECT_EQ(ini.ReadString("Profile0", "Host", "d"), "");
  EXPECT_TRUE(ini.HasKey("Profile0", "Host"));
  EXPECT_EQ(ini.ReadString("Profile0", "User", "d"), "d");  // missing key
  EXPECT_EQ(ini.ReadString("Profile9", "Name", "d"), "d");  // missing section
  EXPECT_EQ(ini.ReadString("Other", "Name", "d"), "x");     // keys stay in their section
  EXPECT_EQ(IniFile(dir.Path() / "missing.ini").ReadString("A", "b", "d"), "d");
}

// Files saved by editors of other systems: a UTF-8 byte-order mark before
// the first section, CR LF or lone CR line ends, or a mix of them.
TEST(IniFile, ReadsAByteOrderMarkAndEveryKindOfLineEnd) {
  TempDir dir;
  const auto path = dir.Path() / "t.ini";
  // The last text mixes all the kinds: "2\r\r\n" has a lone CR before a CR LF, which must not end
  // up in the value, and the final line has no line end.
  for (const char *content :
       {"\xef\xbb\xbf[Main]\r\nNumProfiles=2\r\n[Profile0]\r\nName=A\r\n",
        "[Main]\rNumProfiles=2\r[Profile0]\rName=A\r", "\xef\xbb\xbf[Main]\nNumProfiles=2\r\r\n[Profile0]\rName=A"}) {
    WriteFile(path, content);
    IniFile ini(path);
    EXPECT_FALSE(ini.Unreadable()) << content;
    EXPECT_EQ(ini.ReadString("Main", "NumProfiles", "none"), "2") << content;
    EXPECT_EQ(ini.ReadString("Profile0", "Name", "none"), "A") << content;
  }
}

// What is no profile file is refused with its reason, at once: a named pipe
// is not waited on, and nothing reads as an empty file that a write would
// then replace.
TEST(IniFile, WhatIsNoTextFileIsRefusedWithItsReason) {
  TempDir dir;
  const auto path = dir.Path() / "Trnwl.ini";
  // Explicit lengths keep the NUL bytes, which would otherwise end the literals early. The UTF-16
  // row holds NUL bytes too, so its reason shows that the byte-order mark is judged first. The big
  // file has 7 + 2,097,152 bytes, about twice the limit.
  const struct {
    const char *name;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"directory", [&] { std::filesystem::create_directory(path); }, " (a directory, not a file)"},
      {"named_pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, " (not a regular file)"},
      {"utf16", [&] { WriteFile(path, std::string("\xff\xfe[\0M\0", 6)); }, " (written in UTF-16; save it as UTF-8)"},
      {"nul_bytes", [&] { WriteFile(path, std::string("[Main]\0\n", 8)); }, " (holds NUL bytes: not a text file)"},
      {"too_big", [&] { WriteFile(path, "[Main]\n" + std::string(2 << 20, ';')); },
       " (larger than 1 MiB: not a profile file)"},
  };
  for (const auto &c : cases) {
    // Clears what the row before left at the same path. Writing to a leftover named pipe, for
    // example, would block until something opened it for reading.
    std::filesystem::remove_all(path);
    c.make();
    IniFile ini(path);
    EXPECT_TRUE(ini.Unreadable()) << c.name;
    EXPECT_EQ(ini.Problem(), "Cannot open file " + path.string() + c.reason) << c.name;
    // A refused file behaves as if it had no keys, so callers must ask Unreadable to tell it from
    // an empty one.
    EXPECT_EQ(ini.ReadString("Main", "NumProfiles", "none"), "none") << c.name;
  }
}

TEST(IniFile, ValueWithLineBreaksCannotOpenASectionOrAKey) {
  TempDir dir;
  const auto path = dir.Path() / "t.ini";
  IniFile ini(path);
  ASSERT_TRUE(ini.WriteString("Profile0", "Name", "evil\n[Main]\r\nNumProfiles=16"));
  IniFile back(path);
  // Each line break character becomes one space: the lone LF leaves one before "[Main]", and the
  // CR LF leaves two after it.
  EXPECT_EQ(back.ReadString("Profile0", "Name", ""), "evil [Main]  NumProfiles=16");
  EXPECT_FALSE(back.HasKey("Main", "NumProfiles"));
}

// The file starts as 0644, so this shows that a write narrows the mode of an existing file and
// does not carry the old one over.
TEST(IniFile, WrittenForItsOwnerAlone) {
  TempDir dir;
  const auto path = dir.Path() / "t.ini";
  WriteFile(path, "[A]\nx=1\n");
  ::chmod(path.c_str(), 0644);
  IniFile ini(path);
  ASSERT_TRUE(ini.WriteString("A", "x", "2"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(IniFile, BatchWritesOnceAndReportsAFailure) {
  TempDir dir;
  const auto path = dir.Path() / "t.ini";
  IniFile ini(path, false);
  ini.BeginBatch();
  // Inside a batch, true does not mean that the value is on disk; the result of EndBatch tells
  // that.
  ASSERT_TRUE(ini.WriteString("A", "x", "1"));
  EXPECT_FALSE(std::filesystem::exists(path));  // nothing on disk before the end
  ASSERT_TRUE(ini.EndBatch());
  EXPECT_EQ(ReadFile(path), "[A]\nx=1\n");

  // The parent directory does not exist and is not created by the write. Outside a batch, the
  // failure shows in the result of WriteString itself.
  IniFile nowhere(dir.Path() / "no-such-dir" / "t.ini");
  EXPECT_FALSE(nowhere.WriteString("A", "x", "1"));
}

}  // namespace
}  // namespace tarnwell
