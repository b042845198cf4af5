// Listings over several connections: with Connections above 1 the remote
// scan lists directories over the run's own connection and extra logged-in
// ones at once. The run's thread still reads every listing itself, in the
// order of the walk, so the inventory, the logs and the plan are the same
// as over one connection; the connections only fetch ahead.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/listing_step.h"

namespace tarnwell {

struct Run;

// A listing fetched for the walk: the file it is in and how it went.
struct FetchedListing {
  const ListingFile *file = nullptr;  // owned by the pool until Release
  ListingOutcome outcome;
};

class ListingPool {
 public:
  // `way` as the run's own connection lists; the run's own connection stands
  // in the start directory when `at_start`.
  ListingPool(Run &run, ListingWay way, bool at_start);
  ~ListingPool();
  ListingPool(const ListingPool &) = delete;
  ListingPool &operator=(const ListingPool &) = delete;

  // True when the library can make extra sessions.
  static bool Available();

  // The run's own connection at once, and up to `extra` more, which log in
  // on their own threads while the first listings already go.
  void Start(int extra);

  // The listing of directory `index` of the remote inventory, handed out to
  // a connection as soon as one is free, and the directories after it too
  // (all that are registered and are to be listed), then waited for while
  // the view goes on. nullopt when the run was cancelled meanwhile.
  std::optional<FetchedListing> Fetch(int index);
  // The listing of `index` was read: its connection may take the next one.
  void Release(int index);

  // Every listing is done: the extra connections say goodbye, the run's own
  // connection is the run's thread's again. Where the own connection stands.
  bool Finish();
  // Stops every connection at once and waits for them (Cancel, a failure).
  void Stop();

  int Used() const;
  int Asked() const;
  int Refused() const;
  const std::string &RefusalText() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarnwell
