// Reads one line of a Unix long listing:
//
//   -rw-r--r--   1 web  users  4096 Apr 30 14:07 my page.htm
//   drwxr-xr-x   2 web  users   512 Jan  5  1996 old
//   -rw-r--r--   1 web  4096 Dec 01 1995 a.gif          (no group column)
//
// Columns are separated by runs of spaces up to the name; the name is the
// rest of the line as the server sent it, so names with several spaces in a
// row or of many words come through whole.
#include "engine/listing_parser.h"
#include "engine/text.h"

#include <array>
#include <charconv>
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

// A decimal number, optionally negative, that fits T; nothing else.
template <typename T>
bool ParseNumber(const std::string &text, T &value) {
  if (text.empty()) return false;
  const char *first = text.data();
  const char *last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last;
}

// Record names are at most 230 bytes; a cut never splits a UTF-8 sequence.
std::string CutRecordName(std::string name) { return CutUtf8(std::move(name), kMaxNameLength); }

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

ListingEntry ParseListingLine(const std::string &line, const ListingDate &today) {
  const std::vector<Column> columns = SplitColumns(line);
  // The columns before the name, as texts that the year rule may rewrite.
  std::array<std::string, 10> col;
  for (std::size_t k = 0; k < col.size() && k < columns.size(); ++k) col[k] = columns[k].text;

  // A year in place of the time of day: column 7 with a group column,
  // column 6 without one. The year stands, and the time becomes midnight.
  int year = -1;
  for (const std::size_t k : {std::size_t{7}, std::size_t{6}}) {
    if (!LooksLikeYear(col[k], col[k - 1])) continue;
    if (!ParseNumber(col[k], year)) return Failure("bad year " + col[k]);
    if (year - today.year > 1000) year -= 1900;
    col[k] = "00:00";
  }

  if (!LooksLikeTime(col[7]) && !LooksLikeTime(col[6])) return Ignored();  // header, blank, other style
  // Symbolic links belong to the server's owner, and their "name -> target"
  // is no file name.
  if (!col[0].empty() && col[0][0] == 'l') return Ignored();

  // Without a group column, size, month, day, time and name stand one
  // column further to the left.
  const bool no_group = LooksLikeTime(col[6]);
  const std::size_t base = no_group ? 3 : 4;
  const std::string &size_text = col[base];
  const std::string &month_text = col[base + 1];
  const std::string &day_text = col[base + 2];
  const std::string &time_text = col[base + 3];
  std::size_t name_column = base + 4;
  if (name_column >= columns.size()) return Failure("Conversion Error");

  ListingEntry entry;
  const bool directory = col[0][0] == 'd' || col[0][0] == 'D';
  if (directory) {
    // A listing that shows both a year and a time of day: the time comes
    // before the name.
    if (LooksLikeTime(columns[name_column].text)) ++name_column;
    if (name_column >= columns.size()) return Failure("Conversion Error");
  }
  entry.name = CutRecordName(line.substr(columns[name_column].start));
  // The directory itself and its parent. Other names that begin with "."
  // are entries: a site publishes its ".htaccess", and the planner never
  // deletes such an entry on the server.
  if (entry.name == "." || entry.name == "..") return Ignored();
  if (directory) {
    entry.kind = ListingEntryKind::Directory;
    return entry;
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
    // A time of day means a date within the last year; today counts as
    // this year.
    if (today.month * 32 + today.day >= entry.month * 32 + entry.day) {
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

}  // namespace tarnwell
