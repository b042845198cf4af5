/*
 * Looks a typed name up among the stored profiles and returns the store's own spelling, or
 * nothing; both lookups share one scan and differ in letter folding.
 */
#include "ui/store/profile_match.h"

#include <algorithm>

#include "engine/text.h"
#include "ui/store/text_width.h"

namespace tarnwell {

namespace {

template <typename Fold>
std::optional<std::string> FindFolded(const ProfileStore &store, const std::string &wanted, Fold fold) {
  const std::string key = fold(wanted);
  // Backwards, so of several names that fold alike the highest index wins.
  for (int i = store.ProfileCount() - 1; i >= 0; --i) {
    std::string name = store.GetProfileByIndex(i).Name;
    if (fold(name) == key) return name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FindCommandLineProfile(const ProfileStore &store, const std::string &argument) {
  std::string spaced = argument;
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  // "my_site" finds "my site" first; a name that really holds "_" needs the second search.
  if (auto found = FindFolded(store, spaced, AsciiLowerCase)) return found;
  return FindFolded(store, argument, AsciiLowerCase);
}

std::optional<std::string> FindProfileIgnoringCase(const ProfileStore &store, const std::string &name) {
  return FindFolded(store, name, Latin1LowerCase);
}

}  // namespace tarnwell
