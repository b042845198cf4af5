/*
 * Checks how exclude patterns are matched, in two layers. WildcardMatch compares one pattern with
 * one text; ExcludeList splits a setting at ";" and decides for each entry whether its path or its
 * bare name is meant. Both tests are tables, so a new rule needs only a new row.
 */
#include "engine/exclude_list.h"

#include <gtest/gtest.h>

namespace {

using tarnwell::ExcludeList;

// "*" takes any number of characters, even none, and "?" exactly one, but neither takes a "/". In
// "a*b*c" against "abcbc" the second star has to take "cb": stopping at the first "c" would leave
// text over.
TEST(WildcardMatch, StarAndQuestionMarkStayWithinOneComponent) {
  const struct {
    const char *pattern, *text;
    bool matches;
  } cases[] = {
      {"*.swp", "page.swp", true},
      {"*.swp", ".swp", true},
      {"*.swp", "page.swpx", false},
      {"*~", "index.html~", true},
      {"*~", "~", true},
      {"*~", "index.html", false},
      {".env*", ".env", true},
      {".env*", ".env.local", true},
      {".env*", "x.env", false},
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      {"?.txt", ".txt", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "acb", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"*", "a/b", false},
      {"a?b", "a/b", false},
      {"docs/*", "docs/x", true},
      {"docs/*", "docs/x/y", false},
      {"*/drafts", "docs/drafts", true},
      {"*/drafts", "drafts", false},
      {"Thumbs.db", "thumbs.db", false},
      {"**", "ab", true},
      {"a**", "a", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(tarnwell::WildcardMatch(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
  // Case counts unless the third argument says otherwise; the table's "Thumbs.db" row relies on
  // that default.
  EXPECT_TRUE(tarnwell::WildcardMatch("Thumbs.db", "THUMBS.DB", /*ignore_case=*/true));
  // A long run of stars against a long name ends quickly and right.
  EXPECT_FALSE(tarnwell::WildcardMatch(std::string(100, '*') + "b", std::string(10000, 'a')));
}

TEST(ExcludeList, PatternsMatchThePathOrTheBareNameDirectoriesOnlyWithASlash) {
  // Spaces around an entry are trimmed and the empty entry in ";;" is skipped. ".git/" has only
  // its closing slash, so it matches the name at any depth; "docs/drafts/" has one inside, so it
  // matches the whole path and not "old/docs/drafts".
  const ExcludeList list(" .git/ ;docs/drafts/;*.swp;;Thumbs.db;/top.txt;build");
  const struct {
    const char *path, *name;
    bool is_directory, excluded;
  } cases[] = {
      {".git", ".git", true, true},
      {"docs/.git", ".git", true, true},
      {".git", ".git", false, false},  // a file of that name is no directory
      {"docs/drafts", "drafts", true, true},
      {"drafts", "drafts", true, false},
      {"old/docs/drafts", "drafts", true, false},
      {"a/b/page.swp", "page.swp", false, true},
      {"Thumbs.db", "Thumbs.db", false, true},
      {"img/thumbs.db", "thumbs.db", false, false},
      {"top.txt", "top.txt", false, true},  // a leading "/" is dropped
      {"build", "build", false, true},      // no "/": files and directories alike
      {"src/build", "build", true, true},
      {"index.html", "index.html", false, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(list.Matches(c.path, c.name, c.is_directory), c.excluded) << c.path << (c.is_directory ? "/" : "");
  EXPECT_TRUE(ExcludeList("").Empty());
  // Blank entries and a lone "/" leave nothing once trimmed, so they must not become patterns.
  EXPECT_TRUE(ExcludeList(" ; ;/;").Empty());
  EXPECT_FALSE(ExcludeList("").Matches("a", "a", false));
}

}  // namespace
