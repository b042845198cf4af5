/*
 * Splits the semicolon-separated list once into trimmed patterns, then tests each entry against
 * them in order until one matches. The matcher compares whole strings, so a pattern without a
 * slash reaches a nested entry only through its bare name.
 */
#include "engine/exclude_list.h"

#include "engine/text.h"

namespace tarnwell {
namespace {

std::string Trimmed(const std::string &text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool SameChar(char a, char b, bool ignore_case) { return ignore_case ? AsciiLower(a) == AsciiLower(b) : a == b; }

}  // namespace

bool WildcardMatch(const std::string &pattern, const std::string &text, bool ignore_case) {
  // Iterative matching with one backtrack point, the last "*": linear in
  // practice and never recursive, whatever the pattern.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star starts by taking nothing; star_text marks the first character it has not taken.
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && text[t] != '/' &&
               (pattern[p] == '?' || SameChar(pattern[p], text[t], ignore_case))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '/' && text[t] == '/') {
      ++p;
      ++t;
    } else if (star != std::string::npos && text[star_text] != '/') {
      // Let the last "*" take one more character, never a "/".
      p = star + 1;
      // With "*.swp" and "a.swp", "a" fails against ".", so the star takes it and matching resumes
      // at p = 1, t = 1.
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Leftover stars match nothing, but any other leftover fails: "a?" does not match "a".
  return p == pattern.size();
}

ExcludeList::ExcludeList(const std::string &patterns) {
  std::size_t start = 0;
  while (start <= patterns.size()) {
    std::size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    std::string text = Trimmed(patterns.substr(start, end - start));
    Pattern pattern;
    // Slashes go after trimming, so " docs/ " becomes "docs" for directories only, and "/" alone
    // becomes empty and is dropped.
    while (!text.empty() && text.back() == '/') {
      text.pop_back();
      pattern.directories_only = true;
    }
    // A leading "/" would never match: paths are relative to the root.
    while (!text.empty() && text.front() == '/') text.erase(0, 1);
    if (!text.empty()) {
      pattern.text = std::move(text);
      patterns_.push_back(std::move(pattern));
    }
    // After the last piece this passes size(), which ends the loop.
    start = end + 1;
  }
}

bool ExcludeList::Matches(const std::string &relative_path, const std::string &name, bool is_directory,
                          bool ignore_case) const {
  for (const Pattern &pattern : patterns_) {
    if (pattern.directories_only && !is_directory) continue;
    if (WildcardMatch(pattern.text, name, ignore_case) || WildcardMatch(pattern.text, relative_path, ignore_case))
      return true;
  }
  return false;
}

}  // namespace tarnwell
