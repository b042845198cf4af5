// Parsers of one line of a remote directory listing: the Unix long form
// ("ls -l") that LIST gives on nearly every server, and the machine form of
// MLSD (RFC 3659 section 7).
#pragma once

#include <cstdint>
#include <string>

namespace tarnwell {

// The calendar date a listing is read on, on the server's clock: a time of
// day in a listing stands for a date within the last year, which is
// guessed from this.
struct ListingDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;
};

enum class ListingEntryKind {
  Ignored,  // header, blank line, other listing style, link, "." and ".."
  File,
  Directory,
  Failure,  // a line of the long form that cannot be read
};

struct ListingEntry {
  ListingEntryKind kind = ListingEntryKind::Ignored;
  // The name as the server sent it, byte for byte: for LIST everything after
  // the one separator that follows the time or year column, for MLSD
  // everything after the first "; ". Never cut here: whether the name can be
  // used is decided where it is recorded.
  std::string name;
  // File entries only.
  int64_t size = 0;
  int year = 0;
  int month = 0;  // 0 when the month name is not one of "Jan" .. "Dec"
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::string year_text;  // "(1996)", "(probably this year)", "(probably not this year)"
  long double time_key = 0;
  // True when the time is UTC to the second (MLSD). Otherwise it is a LIST
  // time on the server's clock that says only the minute, or only the day
  // when the listing gave a year instead of a time.
  bool exact = false;
  bool day_only = false;
  // MLSD: the "unique" fact (RFC 3659 section 7.5.2), empty without one.
  std::string unique;
  // Failure only: why the line could not be read.
  std::string failure;
};

// The date on the server's clock at `now`: the local date, shifted by the
// minutes the server's clock is ahead (TimeDif).
ListingDate ServerDate(int64_t now, int time_dif_minutes);

// Reads one LIST line (without its line end). `today` (on the server's
// clock) decides the year of an entry listed with a time of day instead of
// a year.
ListingEntry ParseListingLine(const std::string &line, const ListingDate &today);

// Reads one MLSD line (without its line end): the type, size and modify
// facts and the name. "cdir", "pdir" and every type other than "file" and
// "dir" (links, devices) are ignored; a line without "; " is a failure.
ListingEntry ParseMachineListingLine(const std::string &line);

// Seconds since 1970-01-01 of a calendar time read as UTC (no time zone is
// applied): what both sides' times are compared in.
int64_t CalendarSeconds(int year, int month, int day, int hour, int minute, int second);

}  // namespace tarnwell
