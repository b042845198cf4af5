// The profile commands of the command line: --list, --edit, --password,
// --trust.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_data.h"
#include "ui/store/profile_store.h"

namespace tarnwell {

// Reads the store; false (with a message on stderr) when the file could not
// be read whole: a store read in part must never be written back.
bool LoadStore(ProfileStore &store);

// "The profiles in FILE are:" and one indented name per line, or a line
// saying that there are none.
void PrintProfileNames(const ProfileStore &store, std::FILE *out);

int ListProfiles(ProfileStore &store);
// The bare names, one a line (for the shell's completion); silent on errors.
int ListProfileNames(ProfileStore &store);
int EditProfile(ProfileStore &store, const std::string &name, const std::vector<std::string> &assignments);
int SetPassword(ProfileStore &store, const std::string &name);
// Connects to the profile's server (no login), shows its certificate and,
// after a "yes" (one line read from standard input), pins it as the
// profile's Certificate.
int TrustServerCertificate(ProfileStore &store, const std::string &name);

// Applies one KEY=VALUE of the profile file's keys to the record; the error
// message when the key is unknown or the value is refused.
std::optional<std::string> ApplyAssignment(ProfileRecord &record, const std::string &assignment);

}  // namespace tarnwell
