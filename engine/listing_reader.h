// Reading one remote directory's listing into the run: the remote
// inventory and "remfiles.lst". The parsers of single lines, which need no
// run, are in listing_parser.h.
#pragma once

#include <string>
#include <vector>

#include "engine/listing_parser.h"

namespace tarnwell {

struct Run;

enum class ListingForm {
  Long,     // LIST
  Machine,  // MLSD
};

// Reads the lines of the listing of remote directory `index` into the run's
// remote inventory and "remfiles.lst". False when a line cannot be read: the
// error lines are logged, and the records added before it stay. An entry
// whose name cannot be used is left out with a warning, and the directory
// is marked doubtful.
bool ReadListing(Run &run, int index, const std::vector<std::string> &lines, const ListingDate &today,
                 ListingForm form = ListingForm::Long);

}  // namespace tarnwell
