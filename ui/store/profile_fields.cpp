#include "ui/store/profile_fields.h"

#include <algorithm>
#include <vector>

#include "engine/exclude_list.h"
#include "ui/store/ini_file.h"
#include "ui/store/text_width.h"

namespace tarnwell {

namespace {

using R = ProfileRecord;
using K = FieldKind;

// The file's order. A missing flag reads as 0 although a new profile starts
// with some set: a file from before a key gets the old behaviour. One row a
// key, so the rows are kept as written.
// clang-format off
constexpr ProfileField kFields[] = {
    {.key = "Name", .kind = K::Text, .text = &R::Name, .width = kNameWidth,
     .missing_text = "Error reading .ini file", .may_be_empty = false, .listed = 1},
    {.key = "Host", .kind = K::Text, .text = &R::Host, .width = kHostWidth, .listed = 2},
    {.key = "User", .kind = K::Text, .text = &R::User, .width = kHostWidth, .listed = 3},
    {.key = "Pass", .kind = K::Password, .text = &R::Pass, .width = kHostWidth},
    // One name per file: --edit gives the long form the same path.
    {.key = "LocalRoot", .kind = K::Directory, .text = &R::LocalRoot, .width = kDirWidth,
     .long_form = &R::LongRoot, .listed = 4},
    {.key = "LongRoot", .kind = K::Directory, .text = &R::LongRoot, .width = kDirWidth,
     .missing_from = &R::LocalRoot, .listed = 5},
    {.key = "SubDirs", .kind = K::Flag, .flag = &R::SubDirs, .listed = 7},
    {.key = "AllFiles", .kind = K::Flag, .flag = &R::AllFiles, .listed = 8},
    {.key = "Delete", .kind = K::Flag, .flag = &R::Delete, .listed = 9},
    {.key = "DelFromRoot", .kind = K::Flag, .flag = &R::DelFromRoot, .listed = 10},
    {.key = "Rename", .kind = K::Flag, .flag = &R::Rename, .listed = 11},
    {.key = "TimeDif", .kind = K::Number, .number = &R::TimeDif, .listed = 12},
    {.key = "Upper", .kind = K::Flag, .flag = &R::Upper, .listed = 13},
    {.key = "RemoteRoot", .kind = K::Text, .text = &R::RemoteRoot, .width = kDirWidth, .listed = 6},
    {.key = "UseLongFN", .kind = K::Flag, .flag = &R::UseLongFN, .listed = 14},
    {.key = "AllLogs", .kind = K::Flag, .flag = &R::AllLogs, .listed = 15},
    {.key = "PauseFor", .kind = K::Number, .number = &R::PauseFor, .missing_number = 10, .listed = 16},
    {.key = "PauseAfter", .kind = K::Number, .number = &R::PauseAfter, .missing_number = 20, .listed = 17},
    // A share outside 0..100 means nothing: the default guard applies.
    {.key = "MaxDelete", .kind = K::Number, .number = &R::MaxDelete, .missing_number = 50, .low = 0, .high = 100,
     .out_of_range = OutOfRange::Default, .listed = 19},
    {.key = "SafeUpload", .kind = K::Flag, .flag = &R::SafeUpload, .missing_flag = true, .listed = 20},
    // A profile from before the exclusion list gets the default one; an
    // empty value is a list the user emptied.
    {.key = "Exclude", .kind = K::Patterns, .text = &R::Exclude, .width = kExcludeWidth,
     .missing_text = kDefaultExclude, .listed = 18},
    // Without the key: plain FTP, as before TLS.
    {.key = "Security", .kind = K::Security, .security = &R::Security, .listed = 21},
    {.key = "Certificate", .kind = K::Certificate, .text = &R::Certificate, .listed = 22},
    // A hand-edited count outside the range is taken as the nearest one allowed.
    {.key = "Connections", .kind = K::Number, .number = &R::Connections, .missing_number = 1,
     .low = kMinConnections, .high = kMaxConnections, .out_of_range = OutOfRange::Nearest, .listed = 23},
};
// clang-format on

}  // namespace

std::span<const ProfileField> ProfileFields() { return kFields; }

const ProfileField *FindProfileField(const std::string &key) {
  for (const ProfileField &field : kFields)
    if (EqualIgnoringAsciiCase(key, field.key)) return &field;
  return nullptr;
}

std::string ListedProfileKeys() {
  std::vector<const ProfileField *> listed;
  for (const ProfileField &field : kFields)
    if (field.listed > 0) listed.push_back(&field);
  std::sort(listed.begin(), listed.end(), [](const auto *a, const auto *b) { return a->listed < b->listed; });
  std::string keys;
  for (const ProfileField *field : listed) keys += (keys.empty() ? "" : ", ") + std::string(field->key);
  return keys;
}

ProfileRecord CutToWidths(ProfileRecord record) {
  for (const ProfileField &field : kFields) {
    if (field.text == nullptr || field.width == 0) continue;
    std::string &text = record.*field.text;
    text = field.kind == FieldKind::Patterns ? CutPatternList(text, field.width) : CutToWidth(text, field.width);
  }
  return record;
}

}  // namespace tarnwell
