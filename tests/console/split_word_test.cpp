/*
 * Checks how gannet::SplitWord cuts a command line into its first word and the rest. Each table
 * row becomes a test of its own through the parameterised suite, so a failure names the row.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "console/command_loop.h"

namespace {

struct SplitCase {
  const char *name;
  const char *line;
  const char *word;
  const char *rest;
};

// Test names in the output instead of the bytes of the case.
void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

// Only the one space at the cut is dropped: "cd  sub" is cut at index 2 and keeps " sub", and a
// leading space is a cut at index 0, which leaves an empty word.
const SplitCase kSplitCases[] = {
    {"empty_line", "", "", ""},
    {"word_alone", "dir", "dir", ""},
    {"word_and_rest", "get a.txt b.txt", "get", "a.txt b.txt"},
    {"two_spaces_keep_one", "cd  sub", "cd", " sub"},
    {"trailing_space_gives_empty_rest", "mode ", "mode", ""},
    {"leading_space_gives_empty_word", " NOOP", "", "NOOP"},
    {"cd_dot_dot_is_one_word", "cd..", "cd..", ""},
    {"tab_is_no_separator", "cd\tsub", "cd\tsub", ""},
};

class SplitWordTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitWordTest, SplitsAtTheFirstSpace) {
  const SplitCase &c = GetParam();
  auto [word, rest] = gannet::SplitWord(c.line);
  EXPECT_EQ(word, c.word);
  EXPECT_EQ(rest, c.rest);
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores, so a
// new row needs such a name.
INSTANTIATE_TEST_SUITE_P(Lines, SplitWordTest, testing::ValuesIn(kSplitCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
