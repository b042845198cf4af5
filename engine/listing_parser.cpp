// Reads one line of a Unix long listing:
//
//   -rw-r--r--   1 web  users  4096 Apr 30 14:07 my page.htm
//   drwxr-xr-x   2 web  users   512 Jan  5  1996 old
//   -rw-r--r--   1 web  4096 Dec 01 1995 a.gif          (no group column)
//
// Columns are separated by runs of spaces up to the time or year column; the
// name begins one separator after it and is the rest of the line as the
// server sent it, so leading spaces, runs of spaces and first words that
// look like a time come through whole.
#include "engine/listing_parser.h"
#include "engine/text.h"

#include <array>
#include <charconv>
#include <ctime>
#include <vector>

#include "engine/run_data.h"

namespace tarnwell {
namespace {

struct Column {
  std::string text;
  std::size_t start = 0;  // offset of its first character in the line
};

// Only the space character separates columns.
std::vector<Column> SplitColumns(const std::string &line) {
  std::vector<Column> columns;
  bool in_column = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      in_column = false;
      continue;
    }
    if (!in_column) {
      columns.push_back(Column{std::string(), i});
      in_column = true;
    }
    columns.back().text.push_back(line[i]);
  }
  return columns;
}

bool LooksLikeTime(const std::string &text) { return text.size() >= 3 && text[2] == ':'; }

bool LooksLikeYear(const std::string &text, const std::string &left) {
  return text.size() == 4 && left.size() < 3 && (text[0] == '1' || text[0] == '2');
}

bool IsTimeOrYear(const std::string &text, const std::string &left) {
  return LooksLikeTime(text) || LooksLikeYear(text, left);
}

bool IsDigits(const std::string &text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Three letters: "Apr", also in another letter case ("apr" is month 0).
bool IsMonthLike(const std::string &text) {
  if (text.size() != 3) return false;
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// "HH:MM", exactly.
bool IsClockTime(const std::string &text) {
  return text.size() == 5 && text[2] == ':' && IsDigits(text.substr(0, 2)) && IsDigits(text.substr(3, 2)) &&
         std::stoi(text.substr(0, 2)) < 24 && std::stoi(text.substr(3, 2)) < 60;
}

// The calendar date of seconds since 1970-01-01.
void DateOfSeconds(int64_t seconds, int &year, int &month, int &day) {
  const int64_t z = (seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400) + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// A decimal number, optionally negative, that fits T; nothing else.
template <typename T>
bool ParseNumber(const std::string &text, T &value) {
  if (text.empty()) return false;
  const char *first = text.data();
  const char *last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last;
}

int MonthNumber(const std::string &text) {
  static constexpr std::array<const char *, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (text == kMonths[i]) return static_cast<int>(i) + 1;
  return 0;  // compared exactly: "jan" is no month
}

ListingEntry Failure(std::string why) {
  ListingEntry entry;
  entry.kind = ListingEntryKind::Failure;
  entry.failure = std::move(why);
  return entry;
}

ListingEntry Ignored() { return ListingEntry{}; }

}  // namespace

int64_t CalendarSeconds(int year, int month, int day, int hour, int minute, int second) {
  // Days from 1970-01-01 of a date in the proleptic Gregorian calendar.
  const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t m = month;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + static_cast<int64_t>(hour) * 3600 + minute * 60 + second;
}

ListingDate ServerDate(int64_t now, int time_dif_minutes) {
  const auto shifted = static_cast<std::time_t>(now + static_cast<int64_t>(time_dif_minutes) * 60);
  std::tm local{};
  localtime_r(&shifted, &local);
  return ListingDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

ListingEntry ParseListingLine(const std::string &line, const ListingDate &today) {
  const std::vector<Column> columns = SplitColumns(line);
  auto col = [&columns](std::size_t k) -> const std::string & {
    static const std::string kEmpty;
    return k < columns.size() ? columns[k].text : kEmpty;
  };

  // The time-or-year column: column 7 with a group column, 6 without one.
  // The columns before it decide which: a month and a day stand right before
  // it. (A name may itself look like a time or a year; it never decides.)
  std::size_t t = 0;
  for (const std::size_t k : {std::size_t{7}, std::size_t{6}}) {
    if (IsTimeOrYear(col(k), col(k - 1)) && IsMonthLike(col(k - 2)) && IsDigits(col(k - 1))) {
      t = k;
      break;
    }
  }
  if (t == 0) {
    // Lines of an odd shape are still read by the column that holds a time
    // or a year, so that a broken field is reported rather than skipped.
    if (IsTimeOrYear(col(7), col(6))) t = 7;
    else if (IsTimeOrYear(col(6), col(5))) t = 6;
    else return Ignored();  // header, blank, other style
  }
  // Symbolic links belong to the server's owner, and their "name -> target"
  // is no file name.
  if (!col(0).empty() && col(0)[0] == 'l') return Ignored();

  const bool directory = col(0)[0] == 'd' || col(0)[0] == 'D';
  std::size_t name_after = t;
  if (directory && LooksLikeYear(col(t), col(t - 1)) && IsClockTime(col(t + 1)) && t + 2 < columns.size())
    name_after = t + 1;  // a listing that truly shows a year and then a time
  // The name begins one separator after its column: leading spaces and runs
  // of spaces belong to it.
  const std::size_t name_start = columns[name_after].start + columns[name_after].text.size() + 1;
  if (name_start >= line.size() || line.find_first_not_of(' ', name_start) == std::string::npos)
    return Failure("Conversion Error");

  ListingEntry entry;
  entry.name = line.substr(name_start);
  if (directory) {
    if (entry.name == "." || entry.name == "..") return Ignored();
    entry.kind = ListingEntryKind::Directory;
    return entry;
  }

  const std::string &size_text = col(t - 3);
  const std::string &month_text = col(t - 2);
  const std::string &day_text = col(t - 1);
  std::string time_text = col(t);
  int year = -1;
  if (LooksLikeYear(time_text, day_text)) {
    // A year in place of the time of day: the year stands, and the time
    // becomes midnight.
    if (!ParseNumber(time_text, year)) return Failure("bad year " + time_text);
    if (year - today.year > 1000) year -= 1900;
    time_text = "00:00";
    entry.day_only = true;
  }

  entry.kind = ListingEntryKind::File;
  if (!ParseNumber(size_text, entry.size) || entry.size < 0) return Failure("bad size " + size_text);
  entry.month = MonthNumber(month_text);
  int16_t day = 0, hour = 0, minute = 0;
  if (!ParseNumber(day_text, day)) return Failure("bad day " + day_text);
  if (!ParseNumber(time_text.substr(0, 2), hour)) return Failure("bad hour " + time_text);
  if (!ParseNumber(time_text.size() > 3 ? time_text.substr(3, 2) : std::string(), minute))
    return Failure("bad minute " + time_text);
  entry.day = day;
  entry.hour = hour;
  entry.minute = minute;

  if (year == -1) {
    // A time of day means a date within the last year. Today counts as this
    // year, and so does tomorrow within the same year: a server whose clock
    // is ahead of ours lists files dated "tomorrow".
    int latest = today.month * 32 + today.day;
    const int64_t tomorrow = CalendarSeconds(today.year, today.month, today.day, 0, 0, 0) + 86400;
    const int64_t next_year = CalendarSeconds(today.year + 1, 1, 1, 0, 0, 0);
    if (tomorrow < next_year) {
      int y = 0, m = 0, d = 0;
      DateOfSeconds(tomorrow, y, m, d);
      latest = m * 32 + d;
    }
    if (latest >= entry.month * 32 + entry.day) {
      entry.year = today.year;
      entry.year_text = "(probably this year)";
    } else {
      entry.year = today.year - 1;
      entry.year_text = "(probably not this year)";
    }
  } else {
    entry.year = year;
    entry.year_text = "(" + std::to_string(year) + ")";
  }
  entry.time_key = MakeTimeKey(entry.year, entry.month, entry.day, entry.hour * 60 + entry.minute);
  return entry;
}

ListingEntry ParseMachineListingLine(const std::string &line) {
  if (line.find_first_not_of(' ') == std::string::npos) return Ignored();
  // RFC 3659 section 7.2: facts, each ended by ";", then one space, then
  // the name as it stands.
  const std::size_t end_of_facts = line.find("; ");
  if (end_of_facts == std::string::npos) return Failure("no facts before the name");
  ListingEntry entry;
  entry.name = line.substr(end_of_facts + 2);
  std::string type, size_text, modify;
  std::size_t start = 0;
  while (start <= end_of_facts) {
    std::size_t semicolon = line.find(';', start);
    if (semicolon == std::string::npos || semicolon > end_of_facts) semicolon = end_of_facts;
    const std::string fact = line.substr(start, semicolon - start);
    start = semicolon + 1;
    const std::size_t equals = fact.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = AsciiLowerCase(fact.substr(0, equals));
    const std::string value = fact.substr(equals + 1);
    if (key == "type") type = AsciiLowerCase(value);
    else if (key == "size") size_text = value;
    else if (key == "modify") modify = value;
    else if (key == "unique") entry.unique = value;
  }
  if (type.empty()) return Failure("no type fact");
  if (type == "dir") {
    entry.kind = ListingEntryKind::Directory;
    return entry;
  }
  if (type != "file") return Ignored();  // cdir, pdir, links, devices

  entry.kind = ListingEntryKind::File;
  if (!ParseNumber(size_text, entry.size) || entry.size < 0) return Failure("bad size " + size_text);
  // YYYYMMDDHHMMSS, UTC, maybe followed by a fraction of a second.
  const std::string digits = modify.substr(0, 14);
  if (digits.size() != 14 || !IsDigits(digits) || (modify.size() > 14 && modify[14] != '.'))
    return Failure("bad modify " + modify);
  const auto number = [&digits](std::size_t at, std::size_t n) { return std::stoi(digits.substr(at, n)); };
  entry.year = number(0, 4);
  entry.month = number(4, 2);
  entry.day = number(6, 2);
  entry.hour = number(8, 2);
  entry.minute = number(10, 2);
  entry.second = number(12, 2);
  if (entry.month < 1 || entry.month > 12 || entry.day < 1 || entry.day > 31 || entry.hour > 23 || entry.minute > 59 ||
      entry.second > 60)
    return Failure("bad modify " + modify);
  entry.exact = true;
  entry.year_text = "(" + std::to_string(entry.year) + ")";
  entry.time_key = MakeTimeKey(entry.year, entry.month, entry.day, entry.hour * 60 + entry.minute);
  return entry;
}

}  // namespace tarnwell
