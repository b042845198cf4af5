// The profile store against real files: the password scrambling, the
// reading rules and their faults, the table operations, and what a write
// leaves on disk.
#include "ui/store/profile_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "engine/run_errors.h"
#include "ui/store/text_width.h"
#include "test_ftp_server.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The character comes first here and the count second, the reverse of std::string's own
// constructor, where swapped arguments would still compile.
std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// Builds a record whose Host is derived from its Name, so a test that looks a profile up can tell
// by the host which one came back. The other fields keep the values of a fresh ProfileRecord.
ProfileRecord Named(const std::string &name) {
  ProfileRecord r;
  r.Name = name;
  r.Host = "host-of-" + name;
  return r;
}

// --- Password scrambling ---

struct PasswordCase {
  // Becomes the suffix of the generated test's name, so it must be unique within the suite and
  // free of spaces and punctuation such as hyphens.
  const char *name;
  std::string password;
  std::size_t digits;  // length of the stored value
};

// Holds no state of its own; it exists to tie the parameter type to the TEST_P below.
class PasswordRoundTrip : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordRoundTrip, ReadsBackUnchanged) {
  const auto &c = GetParam();
  const std::string value = EncodePassword(c.password);
  // The size is checked apart from the round trip because padding would not show there. A value
  // has four leading digits and two per byte, with a floor of 66: 31 bytes give 4 + 2*31 = 66
  // exactly, 32 bytes give 68, and shorter passwords are filled up to 66.
  EXPECT_EQ(value.size(), c.digits);
  EXPECT_EQ(value.find_first_not_of("0123456789ABCDEF"), std::string::npos) << value;
  EXPECT_EQ(DecodePassword(value), c.password);
}

// The cases sit on both sides of the padding limit, 31 and 32 bytes, and end in a distinct
// character so that a lost last byte would show. The eighty-character one holds a space and the
// characters = ; [ ], which mean something in an ini file. The UTF-8 literal is split before its
// final e because a hexadecimal escape takes in all the digits that follow, and e is one. That
// password is 7 bytes long, 18 digits before padding.
INSTANTIATE_TEST_SUITE_P(Cases, PasswordRoundTrip,
                         ::testing::Values(PasswordCase{"empty", "", 66}, PasswordCase{"one_character", "x", 66},
                                           PasswordCase{"thirty_one_characters", Repeat('a', 30) + "Z", 66},
                                           PasswordCase{"thirty_two_characters_stored_whole", Repeat('b', 31) + "!",
                                                        4 + 2 * 32},
                                           PasswordCase{"eighty_characters_stored_whole",
                                                        std::string("p@ss w=rd;[x]") + Repeat('7', 67), 4 + 2 * 80},
                                           PasswordCase{"utf8_bytes",
                                                        "gr\xC3\xBC\xC3\x9F"
                                                        "e",
                                                        66}),
                         [](const auto &info) { return std::string(info.param.name); });

// The same password gives varying stored values, so tests elsewhere cannot compare the stored text
// and have to decode it.
TEST(Password, TwoWritesDifferButReadAlike) {
  std::set<std::string> values;
  for (int i = 0; i < 12; ++i) {
    std::string v = EncodePassword("s3cret-pw");
    EXPECT_EQ(DecodePassword(v), "s3cret-pw");
    values.insert(v);
  }
  // Asks for more than one distinct value among the twelve, so an occasional repeat does not fail
  // the test.
  EXPECT_GT(values.size(), 1u);
}

TEST(Password, HexadecimalDigitsInEitherCase) {
  std::string value = EncodePassword("Mixed Case 123");
  std::string lower = value;
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Guards the test itself: a value made of decimal digits alone would be the same in lower case,
  // and decoding it would prove nothing about letter case.
  ASSERT_NE(lower, value);
  EXPECT_EQ(DecodePassword(lower), "Mixed Case 123");
}

// Starting from 0, 256 steps must give 256 different bytes, which makes the key sequence one full
// cycle through the whole byte range. Whatever byte a password starts from, its keys therefore
// repeat only after 256 steps.
TEST(Password, KeyStreamVisitsEveryByte) {
  std::set<int> seen;
  uint8_t k = 0;
  // The assignment inside insert both records the new key and feeds it to the next step. If 0 came
  // up before the last step, the sequence would start over and the set would stay below 256.
  for (int i = 0; i < 256; ++i) seen.insert(k = NextKeyByte(k));
  EXPECT_EQ(seen.size(), 256u);
}

// A damaged value has one of two outcomes: one that is too short reads as an empty password, and a
// bad digit in the part that is read raises an error.
struct BrokenValueCase {
  const char *name;
  std::string value;
  // When true, the password member is not looked at.
  bool unreadable;       // "Range check error"
  std::string password;  // what it reads as otherwise
};

// "abc" needs 4 + 2*3 = 10 digits; the rest of the 66 are not read.
const std::string kAbc = EncodePassword("abc");

class BrokenPassValue : public ::testing::TestWithParam<BrokenValueCase> {};

// Runs both outcomes from one table. An exception of another type is not caught here and so fails
// the test as well.
TEST_P(BrokenPassValue, ReadsSafely) {
  const auto &c = GetParam();
  if (c.unreadable) {
    try {
      DecodePassword(c.value);
      FAIL() << "no error for " << c.value;
    } catch (const UnhandledError &e) {
      EXPECT_STREQ(e.what(), "Range check error");
    }
  } else {
    EXPECT_EQ(DecodePassword(c.value), c.password);
  }
}

// In kAbc digits 0-1 are the seed, 2-3 the length, and 4-9 the three characters. Nine digits are
// one short of what the length asks for, and the result is empty rather than a partial "ab".
// Replacing digit 6 damages the second character and raises the error, while junk from digit 10 on
// is past the last digit read and does no harm.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenPassValue,
    ::testing::Values(BrokenValueCase{"empty_value", "", false, ""}, BrokenValueCase{"one_digit", "A", false, ""},
                      BrokenValueCase{"no_length_byte", kAbc.substr(0, 2), false, ""},
                      BrokenValueCase{"shorter_than_its_length", kAbc.substr(0, 9), false, ""},
                      BrokenValueCase{"exactly_what_is_read", kAbc.substr(0, 10), false, "abc"},
                      BrokenValueCase{"junk_after_what_is_read", kAbc.substr(0, 10) + "zz-not-hex", false, "abc"},
                      BrokenValueCase{"junk_in_the_seed", "Q" + kAbc.substr(1), true, ""},
                      BrokenValueCase{"junk_in_a_character", kAbc.substr(0, 6) + "g" + kAbc.substr(7), true, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Reading the file ---

TEST(ReadIniFile, HandWrittenFileReadsAsWritten) {
  ProfileStore store(fs::path(TARNWELL_TEST_DATA) / "Trnwl.ini");
  store.ReadIniFile();
  // Fatal on a mismatch, because the lines below index profiles 0 to 2.
  ASSERT_EQ(store.ProfileCount(), 3);

  // Fields not set here, such as MaxDelete or Security, keep the values of a fresh record, and the
  // comparison expects the reader to produce the same.
  ProfileRecord home;
  home.Name = "My Home Page";
  home.Host = "ftp.example.org";
  home.User = "jsmith";
  home.Pass = "s3cret-pw";
  home.LocalRoot = "/home/jsmith/site";
  home.LongRoot = "/home/jsmith/My Site";
  home.SubDirs = true;
  home.AllFiles = false;
  home.Delete = true;
  home.DelFromRoot = false;
  home.Rename = true;
  home.TimeDif = -60;
  home.Upper = false;
  home.RemoteRoot = "/public_html";
  home.UseLongFN = true;
  home.AllLogs = true;
  home.PauseFor = 5;
  home.PauseAfter = 50;
  EXPECT_EQ(store.GetProfileByIndex(0), home);

  ProfileRecord club;  // no LongRoot key; lower-case hexadecimal digits
  club.Name = "Club news";
  club.Host = "127.0.0.1:2121";
  club.User = "club";
  club.Pass = "Pa55 word";
  // With no LongRoot key in the file, the reader is expected to fill LongRoot from LocalRoot, so
  // both are set to one value.
  club.LocalRoot = club.LongRoot = "/srv/club";
  club.SubDirs = false;
  club.AllFiles = true;
  club.Delete = false;
  club.DelFromRoot = true;
  club.Rename = false;
  club.TimeDif = 0;
  club.Upper = true;
  club.RemoteRoot = "";
  club.UseLongFN = false;
  club.AllLogs = false;
  club.PauseFor = 10;
  club.PauseAfter = 20;
  EXPECT_EQ(store.GetProfileByIndex(1), club);

  const ProfileRecord empty = store.GetProfileByIndex(2);
  EXPECT_EQ(empty.Pass, "");
  // The largest value of a signed 16-bit integer, which must still be read without a range error.
  EXPECT_EQ(empty.TimeDif, 32767);
  EXPECT_EQ(empty.PauseAfter, 0);
}

// Copies the hand-written profiles into a second store in a temporary directory, so the write does
// not touch the test data. The added profile carries values at the limits, which the hand-written
// ones may not reach.
TEST(ReadIniFile, WrittenFileReadsBackIdentically) {
  TempDir dir;
  ProfileStore original(fs::path(TARNWELL_TEST_DATA) / "Trnwl.ini");
  original.ReadIniFile();
  ProfileRecord extra = Named("Long one");
  // Eighty bytes are stored as 4 + 2*80 = 164 digits, well beyond the padded length, so the reader
  // must take a long Pass value whole.
  extra.Pass = Repeat('q', 80);
  // The lowest signed 16-bit value, the counterpart of the 32767 read from the hand-written file.
  extra.TimeDif = -32768;
  extra.RemoteRoot = "/a dir/with  two spaces";
  ProfileStore store(dir.Path() / "Trnwl.ini");
  for (int i = 0; i < original.ProfileCount(); ++i) store.AddProfile(original.GetProfileByIndex(i));
  store.AddProfile(extra);
  store.WriteIniFile();

  ProfileStore back(dir.Path() / "Trnwl.ini");
  back.ReadIniFile();
  ASSERT_EQ(back.ProfileCount(), store.ProfileCount());
  for (int i = 0; i < store.ProfileCount(); ++i) EXPECT_EQ(back.GetProfileByIndex(i), store.GetProfileByIndex(i));

  const std::string text = ReadFile(dir.Path() / "Trnwl.ini");
  // rfind with position 0 can match at the very start only, so this tests a prefix. Three copied
  // profiles and the added one make NumProfiles=4.
  EXPECT_EQ(text.rfind("[Main]\nVersion=141\nNumProfiles=4\n[Profile0]\nName=My Home Page\nHost=", 0), 0u) << text;
  struct stat st {};
  ASSERT_EQ(::stat((dir.Path() / "Trnwl.ini").c_str(), &st), 0);
  // The mask drops the file type bits. The file must be open to its owner alone, since the
  // passwords in it can be decoded by anyone who can read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The file's layout, byte for byte: every key of a profile in its place and
// spelling, each value in the form a reader of the file expects. Only the
// scrambled password differs from write to write; it is checked by reading.
TEST(WriteIniFile, EveryKeyStandsInItsPlace) {
  // Since the whole text is compared, a new, renamed or reordered key in the writer makes this
  // test fail, and the expected text has to be changed along with it.
  TempDir dir;
  ProfileStore store(dir.Path() / "Trnwl.ini");
  ProfileRecord r = Named("Site");
  r.User = "me";
  r.Pass = "secret";
  r.LocalRoot = "/home/me/site";
  r.LongRoot = "/home/me/long site";
  r.RemoteRoot = "/www";
  r.SubDirs = true;
  r.AllFiles = true;
  r.Delete = false;
  r.DelFromRoot = true;
  r.Rename = true;
  r.TimeDif = -90;
  r.Upper = false;
  r.UseLongFN = true;
  r.AllLogs = true;
  r.PauseFor = 3;
  r.PauseAfter = 7;
  r.MaxDelete = 25;
  r.SafeUpload = false;
  r.Exclude = ".git/;*~";
  r.Security = SecurityMode::Implicit;
  r.Certificate = "SHA256:" + Repeat('A', 64);
  r.Connections = 4;
  store.AddProfile(r);
  store.WriteIniFile();

  std::string text = ReadFile(dir.Path() / "Trnwl.ini");
  // The leading line break ties the match to the start of a line, so a key or value that merely
  // contains "Pass=" is not found instead.
  const std::size_t pass_at = text.find("\nPass=");
  ASSERT_NE(pass_at, std::string::npos) << text;
  // Skips the six characters of the search text, the line break and "Pass=".
  const std::size_t value_at = pass_at + 6;
  const std::size_t value_end = text.find('\n', value_at);
  const std::string pass = text.substr(value_at, value_end - value_at);
  EXPECT_EQ(pass.size(), 66u);
  EXPECT_EQ(DecodePassword(pass), "secret");
  // Puts a fixed mark in place of the varying password, after its length and content have been
  // checked, so that the rest can be compared as one string.
  text.replace(value_at, pass.size(), "*");
  EXPECT_EQ(text,
            "[Main]\nVersion=141\nNumProfiles=1\n[Profile0]\nName=Site\nHost=host-of-Site\nUser=me\nPass=*\n"
            "LocalRoot=/home/me/site\nLongRoot=/home/me/long site\nSubDirs=1\nAllFiles=1\nDelete=0\nDelFromRoot=1\n"
            "Rename=1\nTimeDif=-90\nUpper=0\nRemoteRoot=/www\nUseLongFN=1\nAllLogs=1\nPauseFor=3\nPauseAfter=7\n"
            "MaxDelete=25\nSafeUpload=0\nExclude=.git/;*~\nSecurity=implicit\nCertificate=SHA256:" +
                Repeat('A', 64) + "\nConnections=4\n");
}

// Gives one profile section; body must bring its own closing line break, or the next section
// header would run on from its last line.
std::string Section(int i, const std::string &body) { return "[Profile" + std::to_string(i) + "]\n" + body; }

struct ReadCase {
  const char *name;
  std::string file;  // empty: no file at all
  // The number of profiles held after the read, also when the read ends in an error.
  int count;
  bool range_error;
};

class ReadingRules : public ::testing::TestWithParam<ReadCase> {};

// Checks the error and the table separately: a read that fails keeps the profiles it completed
// before the fault. Sections must be named P0, P1 and so on, as Sections() does, for the name
// check to hold.
TEST_P(ReadingRules, CountAndError) {
  const auto &c = GetParam();
  TempDir dir;
  // An empty text stands for no file, so this table cannot express a file that exists but is
  // empty.
  if (!c.file.empty()) WriteFile(dir.Path() / "Trnwl.ini", c.file);
  ProfileStore store(dir.Path() / "Trnwl.ini");
  if (c.range_error) {
    try {
      store.ReadIniFile();
      FAIL() << "no error";
    } catch (const UnhandledError &e) {
      EXPECT_STREQ(e.what(), "Range check error");
    }
  } else {
    EXPECT_NO_THROW(store.ReadIniFile());
  }
  ASSERT_EQ(store.ProfileCount(), c.count);
  for (int i = 0; i < c.count; ++i) EXPECT_EQ(store.GetProfileByIndex(i).Name, "P" + std::to_string(i));
}

// Builds n sections named P0 to P(n-1) and puts bad_line after the name in section number bad. The
// default of -1 matches no section, so all of them stay plain.
std::string Sections(int n, int bad = -1, const std::string &bad_line = "") {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += Section(i, "Name=P" + std::to_string(i) + "\n" + (i == bad ? bad_line + "\n" : std::string()));
  return s;
}

// The count shows where a read stopped. With TimeDif=40000 in section 1 of three, profile 0 alone
// is held; with the bad PauseAfter in section 2, two are. NumProfiles=17 fills the sixteen places
// before it fails, while a negative count or a bad Version fails before any profile is read. A
// number too large for its field is an error, but text that is no number counts as a missing key.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingRules,
    ::testing::Values(
        ReadCase{"no_file", "", 0, false},
        ReadCase{"num_profiles_zero", "[Main]\nNumProfiles=0\n" + Sections(2), 0, false},
        ReadCase{"num_profiles_missing", "[Main]\nVersion=141\n" + Sections(2), 0, false},
        ReadCase{"two_of_six_sections", "[Main]\nNumProfiles=2\n" + Sections(6), 2, false},
        ReadCase{"num_profiles_above_sixteen", "[Main]\nNumProfiles=17\n" + Sections(17), 16, true},
        ReadCase{"num_profiles_negative", "[Main]\nNumProfiles=-1\n" + Sections(2), 0, true},
        ReadCase{"version_out_of_range", "[Main]\nVersion=99999\nNumProfiles=2\n" + Sections(2), 0, true},
        ReadCase{"time_dif_out_of_range", "[Main]\nNumProfiles=3\n" + Sections(3, 1, "TimeDif=40000"), 1, true},
        ReadCase{"pause_after_far_out_of_range",
                 "[Main]\nNumProfiles=3\n" + Sections(3, 2, "PauseAfter=-123456789012345678901234567890"), 2, true},
        ReadCase{"pass_not_hexadecimal", "[Main]\nNumProfiles=2\n" + Sections(2, 1, "Pass=XYZ0"), 1, true},
        ReadCase{"pass_too_short_reads_empty", "[Main]\nNumProfiles=2\n" + Sections(2, 1, "Pass=0A"), 2, false},
        ReadCase{"letters_in_a_number_count_as_missing", "[Main]\nNumProfiles=2\n" + Sections(2, 0, "TimeDif=abc"), 2,
                 false}),
    [](const auto &info) { return std::string(info.param.name); });

// One file gathers the lenient rules: unusable or absent values fall back to defaults, long texts
// are cut, and letter case in sections and keys does not matter. None of this may raise an error.
TEST(ReadIniFile, DefaultsAndValueRules) {
  TempDir dir;
  // NumProfiles promises three profiles but the file has two sections, so the third comes wholly
  // from defaults.
  WriteFile(dir.Path() / "Trnwl.ini",
            "[main]\nnumprofiles=3\n"
            "[Profile0]\nLocalRoot=/site\nTimeDif=abc\nSubDirs=5\nDelete=yes\nPauseFor=\n"
            "[PROFILE1]\nNAME=" +
                Repeat('n', 40) + "\nHost=" + Repeat('h', 100) + "\nRemoteRoot=" + Repeat('r', 300) +
                "\nPauseAfter=-7\nAllLogs=0\n");
  ProfileStore store(dir.Path() / "Trnwl.ini");
  store.ReadIniFile();
  ASSERT_EQ(store.ProfileCount(), 3);

  const ProfileRecord p0 = store.GetProfileByIndex(0);
  EXPECT_EQ(p0.Name, "Error reading .ini file");  // no Name key
  EXPECT_EQ(p0.LongRoot, "/site");                // no LongRoot: the LocalRoot just read
  EXPECT_EQ(p0.TimeDif, 0);
  EXPECT_TRUE(p0.SubDirs);  // any integer but 0 is true
  EXPECT_FALSE(p0.Delete);  // not an integer: the default
  // An empty value is no integer either, so it gives the default and not 0.
  EXPECT_EQ(p0.PauseFor, 10);

  const ProfileRecord p1 = store.GetProfileByIndex(1);  // keys and sections in other letter case
  // The three texts are 40, 100 and 300 bytes long and are cut to the widths of their fields: 30,
  // 80 and 255.
  EXPECT_EQ(p1.Name, Repeat('n', 30));
  EXPECT_EQ(p1.Host, Repeat('h', 80));
  EXPECT_EQ(p1.RemoteRoot, Repeat('r', 255));
  // Negative pauses are taken as they stand; the limit applied on reading is that of the integer
  // type, not of what is sensible.
  EXPECT_EQ(p1.PauseAfter, -7);

  const ProfileRecord p2 = store.GetProfileByIndex(2);  // a missing section: all defaults
  EXPECT_EQ(p2.Name, "Error reading .ini file");
  EXPECT_FALSE(p2.SubDirs);
  EXPECT_FALSE(p2.DelFromRoot);
  EXPECT_FALSE(p2.UseLongFN);
  EXPECT_EQ(p2.PauseFor, 10);
  EXPECT_EQ(p2.PauseAfter, 20);
  EXPECT_EQ(p2.Pass, "");
}

// A profile written before the exclusion list gets the default list; an
// emptied list stays empty; a list longer than a plain text value is read
// whole, and one beyond its width loses whole patterns only.
TEST(ReadIniFile, TheExclusionListAndItsDefault) {
  TempDir dir;
  std::string long_list;
  // Stops at the first length of 600 or more, which is past the 255 bytes kept of a text such as
  // RemoteRoot and must still fit within kExcludeWidth.
  for (int i = 0; long_list.size() < 600; ++i) long_list += "pattern-number-" + std::to_string(i) + "/;";
  std::string too_long;
  // Must end up longer than kExcludeWidth, or nothing would be cut. If that width is raised to
  // 1100 or more, this limit has to grow too.
  for (int i = 0; too_long.size() < 1100; ++i) too_long += "p" + std::to_string(i) + ";";
  WriteFile(dir.Path() / "Trnwl.ini",
            "[Main]\nNumProfiles=4\n[Profile0]\nName=Old\n[Profile1]\nName=Emptied\nExclude=\n"
            "[Profile2]\nName=Long\nExclude=" +
                long_list + "\n[Profile3]\nName=Too long\nExclude=" + too_long + "\n");
  ProfileStore store(dir.Path() / "Trnwl.ini");
  store.ReadIniFile();
  ASSERT_EQ(store.ProfileCount(), 4);
  EXPECT_EQ(store.GetProfile("Old").Exclude, ".git/;.svn/;.hg/;.env*;*.swp;*~;.DS_Store;Thumbs.db");
  EXPECT_EQ(ProfileRecord{}.Exclude, store.GetProfile("Old").Exclude);  // a new profile starts with it too
  EXPECT_EQ(store.GetProfile("Emptied").Exclude, "");
  EXPECT_EQ(store.GetProfile("Long").Exclude, long_list);
  const std::string cut = store.GetProfile("Too long").Exclude;
  EXPECT_LE(cut.size(), kExcludeWidth);
  // The cut list followed by a semicolon must be the start of the original, which holds only if
  // the cut fell at the end of a pattern.
  EXPECT_EQ(too_long.rfind(cut + ";", 0), 0u) << cut;  // ends where a pattern ends
  // Keeps the cut from dropping more than it must. From p100 on a pattern takes five bytes with
  // its semicolon, so leaving out one that does not fit costs less than eight.
  EXPECT_GT(cut.size(), kExcludeWidth - 8);

  // This is a copy, so the change reaches the store through PutProfile, which finds the profile by
  // its name.
  ProfileRecord edited = store.GetProfile("Old");
  edited.Exclude = "drafts/; *.bak";
  store.PutProfile(edited);
  store.WriteIniFile();
  // The space after the semicolon is kept, so the list is stored as typed.
  EXPECT_NE(ReadFile(dir.Path() / "Trnwl.ini").find("\nExclude=drafts/; *.bak\n"), std::string::npos);
  ProfileStore back(dir.Path() / "Trnwl.ini");
  back.ReadIniFile();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(back.GetProfileByIndex(i), store.GetProfileByIndex(i)) << i;
}

// Security: a profile from before TLS is plain FTP; the three texts in any
// case; an unknown text is taken as TLS, never as plain. Certificate: a pin
// in any pasted form reads canonical, a broken one as none (system trust).
TEST(ReadIniFile, SecurityAndCertificate) {
  TempDir dir;
  // Two pairs with colons and 60 more digits make 64 hexadecimal digits in mixed case. Read back,
  // the colons are gone and the letters are upper case.
  const std::string hex = "ab:CD:" + std::string(60, 'e');
  WriteFile(dir.Path() / "Trnwl.ini",
            "[Main]\nNumProfiles=6\n[Profile0]\nName=Old\n[Profile1]\nName=Plain\nSecurity=none\n"
            "[Profile2]\nName=Tls\nSecurity=TLS\nCertificate=sha256:" +
                hex +
                "\n"
                "[Profile3]\nName=Implicit\nSecurity= implicit\n[Profile4]\nName=Typo\nSecurity=ssl\n"
                "[Profile5]\nName=Broken pin\nSecurity=tls\nCertificate=SHA256:12\n");
  ProfileStore store(dir.Path() / "Trnwl.ini");
  store.ReadIniFile();
  ASSERT_EQ(store.ProfileCount(), 6);
  EXPECT_EQ(store.GetProfile("Old").Security, SecurityMode::None);
  EXPECT_EQ(store.GetProfile("Plain").Security, SecurityMode::None);
  EXPECT_EQ(store.GetProfile("Tls").Security, SecurityMode::Tls);
  EXPECT_EQ(store.GetProfile("Tls").Certificate, "SHA256:ABCD" + std::string(60, 'E'));
  EXPECT_EQ(store.GetProfile("Implicit").Security, SecurityMode::Implicit);
  // "ssl" is none of the known texts. Falling back to None here would send the session in the
  // clear although the file asks for some protection.
  EXPECT_EQ(store.GetProfile("Typo").Security, SecurityMode::Tls);
  EXPECT_EQ(store.GetProfile("Broken pin").Certificate, "");
  EXPECT_EQ(store.GetProfile("Old").Certificate, "");

  store.WriteIniFile();
  const std::string written = ReadFile(dir.Path() / "Trnwl.ini");
  // The value was read from " implicit" with a leading space; the written form has none.
  EXPECT_NE(written.find("\nSecurity=implicit\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\nCertificate=SHA256:ABCD"), std::string::npos) << written;
  ProfileStore back(dir.Path() / "Trnwl.ini");
  back.ReadIniFile();
  // Covers the profiles that lacked the two keys as well: whatever the writer puts down for them
  // must read back as the same defaults.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back.GetProfileByIndex(i), store.GetProfileByIndex(i)) << i;
}

// Connections: 1 for a profile from before the key; a hand-edited value
// outside 1..8 is read as the nearest one allowed; written back as read.
TEST(ReadIniFile, ConnectionsAndTheirRange) {
  // All the cases go into one file, a profile for each, so the table may not have more rows than
  // kMaxProfiles.
  TempDir dir;
  struct Case {
    const char *stored;  // nullptr: no key
    int16_t read;
  };
  // Numbers outside the range move to its nearer end, 9 to 8 and both 0 and -3 to 1. "many" is not
  // a number and gives the default, which is 1 too.
  const Case cases[] = {{nullptr, 1}, {"4", 4}, {"8", 8}, {"9", 8}, {"0", 1}, {"-3", 1}, {"many", 1}};
  std::string text = "[Main]\nNumProfiles=" + std::to_string(std::size(cases)) + "\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    text += "[Profile" + std::to_string(i) + "]\nName=P" + std::to_string(i) + "\n";
    if (cases[i].stored != nullptr) text += std::string("Connections=") + cases[i].stored + "\n";
  }
  WriteFile(dir.Path() / "Trnwl.ini", text);
  ProfileStore store(dir.Path() / "Trnwl.ini");
  store.ReadIniFile();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(store.GetProfileByIndex(static_cast<int>(i)).Connections, cases[i].read) << i;
  store.WriteIniFile();
  ProfileStore back(dir.Path() / "Trnwl.ini");
  back.ReadIniFile();
  // The second read finds the adjusted number: 9 was held as 8 and is written as 8.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(back.GetProfileByIndex(static_cast<int>(i)), store.GetProfileByIndex(static_cast<int>(i))) << i;
}

// A flag is read as an integer of any length: true unless it is 0.
TEST(ReadIniFile, FlagsAreIntegersOfAnyLength) {
  // Unlike TimeDif, a flag has no range error: twenty nines exceed a 64-bit integer and still mean
  // true. "000" and "-0" are zero in other spellings. "+", "1x" and the empty text are not
  // integers and give the default of SubDirs, which is false.
  const struct {
    const char *text;
    bool expected;
  } cases[] = {{"1", true},      {"-3", true},   {"99999999999999999999", true},
               {"-40000", true}, {"000", false}, {"-0", false},
               {"+", false},     {"1x", false},  {"", false}};
  for (const auto &c : cases) {
    TempDir dir;
    WriteFile(dir.Path() / "Trnwl.ini",
              std::string("[Main]\nNumProfiles=1\n[Profile0]\nName=p\nSubDirs=") + c.text + "\n");
    ProfileStore store(dir.Path() / "Trnwl.ini");
    store.ReadIniFile();
    ASSERT_EQ(store.ProfileCount(), 1);
    EXPECT_EQ(store.GetProfileByIndex(0).SubDirs, c.expected) << "SubDirs=" << c.text;
  }
}

// --- The table and the write ---

TEST(WriteIniFile, OnlyHeldProfilesSurvive) {
  // The write builds the file anew from the table instead of editing what is there, so keys and
  // sections the store does not hold are lost, including the four profiles beyond NumProfiles.
  TempDir dir;
  WriteFile(dir.Path() / "Trnwl.ini", "[Main]\nNumProfiles=2\nStray=1\n" + Sections(6) + "[Other]\nx=1\n");
  ProfileStore store(dir.Path() / "Trnwl.ini");
  store.ReadIniFile();
  store.WriteIniFile();
  const std::string text = ReadFile(dir.Path() / "Trnwl.ini");
  EXPECT_NE(text.find("[Profile1]\nName=P1\n"), std::string::npos);
  for (const char *gone : {"[Profile2]", "[Profile5]", "Stray", "[Other]"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
}

// Section numbers come from the position in the table, not from the number a profile had before.
// After A is deleted, B moves to index 0 and C to 1, and no third section may be left over.
TEST(WriteIniFile, DeletingTheFirstOfThreeRenumbersTheSections) {
  TempDir dir;
  ProfileStore store(dir.Path() / "Trnwl.ini");
  for (const char *n : {"A", "B", "C"}) store.AddProfile(Named(n));
  store.DeleteProfile("A");
  ASSERT_EQ(store.ProfileCount(), 2);
  EXPECT_EQ(store.GetProfileByIndex(0).Name, "B");
  EXPECT_EQ(store.GetProfileByIndex(1).Name, "C");
  store.WriteIniFile();
  const std::string text = ReadFile(dir.Path() / "Trnwl.ini");
  EXPECT_NE(text.find("NumProfiles=2\n[Profile0]\nName=B\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Profile1]\nName=C\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("[Profile2]"), std::string::npos);
}

TEST(WriteIniFile, FailureNamesTheFile) {
  TempDir dir;
  // The directory does not exist, and the store must report that as a failed write rather than
  // create it.
  ProfileStore nowhere(dir.Path() / "missing-dir" / "Trnwl.ini");
  nowhere.AddProfile(Named("A"));
  try {
    nowhere.WriteIniFile();
    FAIL() << "no error";
  } catch (const UnhandledError &e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + (dir.Path() / "missing-dir" / "Trnwl.ini").string());
  }
}

// Runs check as an unprivileged user: in a child process as "nobody" when
// the tests run as root, who may read and write everywhere.
bool AsUnprivilegedUser(const std::function<bool()> &check) {
  // Without root the permission bits already apply, so the check can run in this process.
  if (::geteuid() != 0) return check();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  // The group is changed first, because a process that has given up root may no longer change it.
  // A failed change counts as a failed check. _exit skips the exit handlers and buffered output
  // copied from the parent. Test assertions made in the child would not reach the parent, so check
  // has to report through its return value.
  if (pid == 0) ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 && check() ? 0 : 1);
  int status = 0;
  // A child ended by a signal has no exit status and counts as a failure.
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A directory that its user cannot write to.
TEST(WriteIniFile, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  // The old file has to be in place before the directory is closed to writing. The temporary
  // directory above it is opened with 0755 so that the other user can reach the path at all.
  const auto ro = dir.Path() / "ro";
  fs::create_directories(ro);
  WriteFile(ro / "Trnwl.ini", "[Main]\nNumProfiles=0\n");
  ::chmod(ro.c_str(), 0555);
  ::chmod(dir.Path().c_str(), 0755);
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    ProfileStore store(ro / "Trnwl.ini");
    store.AddProfile(Named("A"));
    try {
      store.WriteIniFile();
    } catch (const UnhandledError &) {
      return true;
    }
    // Reached when WriteIniFile returned normally, which is the failure this test looks for.
    return false;
  })) << "the write was not refused";
  ::chmod(ro.c_str(), 0700);
  // The mode was set back first, since a directory without write permission cannot be emptied
  // afterwards.
  EXPECT_EQ(ReadFile(ro / "Trnwl.ini"), "[Main]\nNumProfiles=0\n");
}

// A missing file reads as an empty table without error, but one that exists and cannot be opened
// must raise an error. Were the two treated alike, a later write could replace profiles nobody had
// seen.
TEST(ReadIniFile, AFileThatCannotBeReadIsNotTakenForAMissingOne) {
  TempDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  const auto path = dir.Path() / "Trnwl.ini";
  // Written before mode 0200 is set, which leaves the owner write access and takes read access
  // from all.
  WriteFile(path, "[Main]\nNumProfiles=0\n");
  ::chmod(path.c_str(), 0200);
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    ProfileStore store(path);
    try {
      store.ReadIniFile();
    } catch (const UnhandledError &e) {
      return std::string(e.what()) == "Cannot open file " + path.string() && store.ProfileCount() == 0;
    }
    return false;
  }));
}

// A file read only in part must not be replaced by the part that was read:
// the write is refused until a whole read, and the file stays as it was.
TEST(WriteIniFile, IsRefusedAfterAReadThatStoppedEarly) {
  TempDir dir;
  const auto path = dir.Path() / "Trnwl.ini";
  // The fault is in the last line, so First is read completely and Second is dropped; a write at
  // this point would lose Second.
  const std::string content = "[Main]\nNumProfiles=2\n[Profile0]\nName=First\n[Profile1]\nName=Second\nTimeDif=99999\n";
  WriteFile(path, content);
  ProfileStore store(path);
  EXPECT_THROW(store.ReadIniFile(), UnhandledError);
  ASSERT_EQ(store.ProfileCount(), 1);
  try {
    store.WriteIniFile();
    // Records the failure without leaving the test, unlike FAIL, so the content of the file is
    // still compared below.
    ADD_FAILURE() << "the write was not refused";
  } catch (const UnhandledError &e) {
    EXPECT_EQ(std::string(e.what()), path.string() + " was not read whole; it is left as it is until it is repaired");
  }
  EXPECT_EQ(ReadFile(path), content);

  WriteFile(path, "[Main]\nNumProfiles=1\n[Profile0]\nName=Repaired\n");
  // A whole read on the same store lifts the refusal and also replaces the table. If First were
  // still held, the final count would be 3 instead of 2.
  store.ReadIniFile();
  store.AddProfile(Named("Added"));
  store.WriteIniFile();
  ProfileStore back(path);
  back.ReadIniFile();
  EXPECT_EQ(back.ProfileCount(), 2);
}

// The store accepts two profiles of the same name. Reading, changing and deleting by name must all
// choose the same one, or an edit could show one profile and alter the other.
TEST(ProfileTable, EqualNamesActOnTheLaterOne) {
  TempDir dir;
  ProfileStore store(dir.Path() / "Trnwl.ini");
  ProfileRecord first = Named("Twin"), second = Named("Twin"), other = Named("Other");
  first.Host = "first";
  second.Host = "second";
  store.AddProfile(first);
  store.AddProfile(second);
  store.AddProfile(other);
  EXPECT_EQ(store.GetProfile("Twin").Host, "second");

  ProfileRecord changed = second;
  changed.Host = "changed";
  // Finds its target by Name, so the host may differ from the one held; index 0 with the same name
  // stays as it was.
  store.PutProfile(changed);
  EXPECT_EQ(store.GetProfileByIndex(0).Host, "first");
  EXPECT_EQ(store.GetProfileByIndex(1).Host, "changed");

  // Removes one profile, not both twins; Other then moves from index 2 to 1.
  store.DeleteProfile("Twin");
  ASSERT_EQ(store.ProfileCount(), 2);
  EXPECT_EQ(store.GetProfileByIndex(0).Host, "first");
  EXPECT_EQ(store.GetProfileByIndex(1).Name, "Other");
}

// Two rules of comparison stand side by side: ProfileNameUsed ignores letter case, accented
// letters included, while GetProfile, PutProfile and DeleteProfile need the exact name.
TEST(ProfileTable, NameLookupsAndLetterCase) {
  TempDir dir;
  ProfileStore store(dir.Path() / "Trnwl.ini");
  store.AddProfile(Named("My Site"));
  store.AddProfile(Named("\xC3\x89t\xC3\xA9"));  // "Été"
  EXPECT_TRUE(store.ProfileNameUsed("MY SITE"));
  EXPECT_TRUE(store.ProfileNameUsed("\xC3\xA9t\xC3\xA9"));  // "été"
  EXPECT_FALSE(store.ProfileNameUsed("My Site2"));
  // A failed lookup gives a record with an empty name rather than an error, so a caller has to
  // check the name.
  EXPECT_EQ(store.GetProfile("MY SITE").Name, "");  // exact names only
  EXPECT_EQ(store.GetProfile("My Site").Host, "host-of-My Site");

  store.PutProfile(Named("nobody"));  // no such name: nothing changes
  store.DeleteProfile("my site");     // case counts
  EXPECT_EQ(store.ProfileCount(), 2);
  EXPECT_EQ(store.GetProfileByIndex(0).Host, "host-of-My Site");
}

TEST(ProfileTable, SixteenIsTheMost) {
  TempDir dir;
  ProfileStore store(dir.Path() / "Trnwl.ini");
  // Fills indexes 0 to kMaxProfiles - 1, so the next addition is the first without a place.
  for (int i = 0; i < kMaxProfiles; ++i) store.AddProfile(Named("P" + std::to_string(i)));
  try {
    store.AddProfile(Named("one too many"));
    FAIL() << "no error";
  } catch (const UnhandledError &e) {
    EXPECT_STREQ(e.what(), "Range check error");
  }
  EXPECT_EQ(store.ProfileCount(), kMaxProfiles);
  // The refused profile must leave no trace, neither in the count nor in the names.
  EXPECT_FALSE(store.ProfileNameUsed("one too many"));
}

// The widths are applied when a profile is added, not just when a file is read, and they count
// bytes.
TEST(ProfileTable, FieldsAreCutToTheirWidthsNeverInsideACharacter) {
  TempDir dir;
  ProfileStore store(dir.Path() / "Trnwl.ini");
  ProfileRecord r = Named(Repeat('x', 29) + "\xC3\xA9");  // 31 bytes, the last character two of them
  r.User = Repeat('u', 90);
  store.AddProfile(r);
  const ProfileRecord held = store.GetProfileByIndex(0);
  // A plain cut at 30 bytes would keep the first byte of the two-byte character and leave invalid
  // UTF-8, so the whole character goes and 29 bytes remain.
  EXPECT_EQ(held.Name, Repeat('x', 29));
  EXPECT_EQ(held.User, Repeat('u', 80));
}

}  // namespace
}  // namespace tarnwell
