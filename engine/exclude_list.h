// The profile's exclusion list: entries of the site that are never sent to
// the server and never deleted there.
#pragma once

#include <string>
#include <vector>

namespace tarnwell {

// What a profile without an Exclude key leaves out: version-control
// directories, environment files with their secrets, editor and desktop
// litter.
inline constexpr const char *kDefaultExclude = ".git/;.svn/;.hg/;.env*;*.swp;*~;.DS_Store;Thumbs.db";

// Patterns separated by ";". "*" stands for any run of characters but "/",
// "?" for one character but "/". A pattern that ends in "/" names
// directories only; one without names files and directories alike. A
// pattern is matched against the entry's path relative to the site's root
// ("docs/drafts") and against its bare name ("drafts"), so "drafts/" leaves
// out every directory of that name and "docs/drafts/" only the one. Blanks
// around a pattern are dropped; empty patterns are ignored.
class ExcludeList {
 public:
  ExcludeList() = default;
  explicit ExcludeList(const std::string &patterns);

  // `relative_path` uses "/" between components and has no leading "/";
  // `name` is its last component. With ignore_case, ASCII letters match in
  // either case (the server's names may have been folded to one case).
  bool Matches(const std::string &relative_path, const std::string &name, bool is_directory,
               bool ignore_case = false) const;
  bool Empty() const { return patterns_.empty(); }

 private:
  struct Pattern {
    std::string text;
    bool directories_only = false;
  };
  std::vector<Pattern> patterns_;
};

// True when the whole of `text` matches the wildcard pattern.
bool WildcardMatch(const std::string &pattern, const std::string &text, bool ignore_case = false);

}  // namespace tarnwell
