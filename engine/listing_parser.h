// Parser of one line of a remote directory listing in the Unix long form
// ("ls -l"), the form that LIST gives on nearly every server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwell {

struct Run;

// The calendar date a listing is read on: a time of day in a listing stands
// for a date within the last year, which is guessed from this.
struct ListingDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;
};

enum class ListingEntryKind {
  Ignored,    // header, blank line, other listing style, link, "." and ".."
  File,
  Directory,
  Failure,    // a line of the long form that cannot be read
};

struct ListingEntry {
  ListingEntryKind kind = ListingEntryKind::Ignored;
  // The name as the server sent it: the rest of the line from the start of
  // the name column (runs of spaces kept), cut to the record width.
  std::string name;
  // File entries only.
  int64_t size = 0;
  int year = 0;
  int month = 0;  // 0 when the month name is not one of "Jan" .. "Dec"
  int day = 0;
  int hour = 0;
  int minute = 0;
  std::string year_text;  // "(1996)", "(probably this year)", "(probably not this year)"
  long double time_key = 0;
  // Failure only: why the line could not be read.
  std::string failure;
};

// Reads one listing line (without its line end). `today` decides the year
// of an entry listed with a time of day instead of a year.
ListingEntry ParseListingLine(const std::string &line, const ListingDate &today);

// Reads the lines of the listing of remote directory `index` into the run's
// remote inventory and "remfiles.lst". False when a line cannot be read: the
// error lines are logged, and the records added before it stay.
bool ReadListing(Run &run, int index, const std::vector<std::string> &lines, const ListingDate &today);

}  // namespace tarnwell
