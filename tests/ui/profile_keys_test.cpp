// The keys of a profile are listed once, in the table the store and --edit
// work from; what describes them to people is written by hand. These checks
// keep the two together: a key added to the table and left out of the help,
// the manual or the shell's completion fails here.
#include "ui/store/profile_fields.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "ui/cli/command_line.h"
#include "ui/cli/profile_commands.h"

namespace tarnwell {
namespace {

std::string SourceFile(const std::string &relative) {
  std::ifstream in(std::string(TARNWELL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool NamesWord(const std::string &text, const std::string &word) {
  return std::regex_search(text, std::regex("(^|[^A-Za-z])" + word + "([^A-Za-z]|$)"));
}

TEST(ProfileKeys, EveryKeyIsDescribedWhereUsersLookForIt) {
  const std::string manual = SourceFile("packaging/man/tarnwell.1.in");
  const std::size_t keys_at = manual.find(".SH PROFILE KEYS");
  ASSERT_NE(keys_at, std::string::npos);
  const std::string key_section = manual.substr(keys_at, manual.find("\n.SH ", keys_at + 1) - keys_at);
  const std::string completion = SourceFile("packaging/completion/tarnwell");
  ASSERT_FALSE(completion.empty());
  const std::string usage = UsageText();

  for (const ProfileField &field : ProfileFields()) {
    SCOPED_TRACE(field.key);
    EXPECT_NE(key_section.find(std::string(".TP\n.B ") + field.key + "\n"), std::string::npos) << "manual";
    if (field.listed == 0) continue;  // not taken by --edit
    EXPECT_TRUE(NamesWord(usage, field.key)) << "--help";
    EXPECT_TRUE(NamesWord(completion, std::string(field.key) + "=")) << "completion";
  }
}

// Each key --edit lists is one --edit takes, in any letter case; the one it
// does not list is refused with its reason, not as unknown.
TEST(ProfileKeys, TheListedKeysAreTheOnesEditTakes) {
  const std::string listed = ListedProfileKeys();
  for (const ProfileField &field : ProfileFields()) {
    SCOPED_TRACE(field.key);
    EXPECT_EQ(NamesWord(listed, field.key), field.listed > 0);
    std::string key = field.key;
    for (char &c : key) c = static_cast<char>(c ^ 0x20);  // every letter in the other case
    ProfileRecord record;
    const std::optional<std::string> error = ApplyAssignment(record, key + "=");
    if (error) {
      EXPECT_EQ(error->find("unknown key"), std::string::npos) << *error;
    }
  }
}

}  // namespace
}  // namespace tarnwell
