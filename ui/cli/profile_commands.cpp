/*
 * Carries out the profile commands on a ProfileStore: read the file, change a copy of one
 * ProfileRecord, put it back, write the file. An edit passes from ApplyAssignment through SetField
 * to a setter for the field's kind; these return nullopt on success and otherwise the message to
 * print. The store is changed only after the input has been accepted, so a refused value leaves
 * both store and file as they were. The int results serve as the program's exit code.
 */
#include "ui/cli/profile_commands.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <system_error>

#include "engine/run_errors.h"
#include "engine/text.h"
#include "ftplib/ftp_binding.h"
#include "ftplib/server_certificate.h"
#include "ui/store/profile_fields.h"
#include "ui/store/profile_match.h"
#include "ui/store/text_width.h"

namespace tarnwell {

namespace fs = std::filesystem;

namespace {

// Either character counts, so a lone carriage return is refused as well as a newline.
bool HasLineBreak(const std::string &text) { return text.find_first_of("\r\n") != std::string::npos; }

// Both checks come before the assignment, so a refused value leaves the field as it was. A value
// of exactly width passes; a longer one is refused, not cut.
std::optional<std::string> SetText(std::string &field, const std::string &key, const std::string &value,
                                   std::size_t width) {
  if (HasLineBreak(value)) return key + " must be one line";
  if (value.size() > width) return key + " is longer than " + std::to_string(width) + " characters";
  field = value;
  return std::nullopt;
}

// Letter case does not matter, so "Yes" and "ON" both set the flag. An empty value is refused like
// other unknown words, and the field then keeps its value.
std::optional<std::string> SetFlag(bool &field, const std::string &key, const std::string &value) {
  const std::string v = AsciiLowerCase(value);
  if (v == "1" || v == "true" || v == "yes" || v == "on") {
    field = true;
  } else if (v == "0" || v == "false" || v == "no" || v == "off") {
    field = false;
  } else {
    return key + " must be 0 or 1, not \"" + value + "\"";
  }
  return std::nullopt;
}

// For numbers without a range of their own, where the limits of int16_t apply. The text is parsed
// into a local, so the field changes only when it is valid: "12" is stored, "abc" is not a whole
// number, and "40000" leaves the switch for the range message below.
std::optional<std::string> SetNumber(int16_t &field, const std::string &key, const std::string &value) {
  int16_t number = 0;
  switch (ParseInt16(value, number)) {
    case IntegerText::Valid: field = number; return std::nullopt;
    case IntegerText::NotAnInteger: return key + " must be a whole number, not \"" + value + "\"";
    case IntegerText::OutOfRange: break;
  }
  return key + " = " + value + " is out of range (Range check error): it must lie between -32768 and 32767";
}

// A local directory as the chooser would give it: absolute and tidy.
std::string LocalDirectory(const std::string &value) {
  // An empty value means no directory and stays empty; it is not resolved against the current
  // directory.
  if (value.empty()) return value;
  std::error_code ec;
  // With /home/u as the current directory, "site/../www/" becomes "/home/u/site/../www/", then
  // "/home/u/www/", and loses its last slash below. The tidying works on the text alone and does
  // not follow symbolic links. The root "/" keeps its slash.
  fs::path p = fs::absolute(value, ec);
  if (ec) return value;
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string IniPathText(const ProfileStore &store) { return store.IniPath().string(); }

// Restores the terminal when Ctrl+C comes while the password is typed.
termios g_saved_terminal{};
// A signal handler may call only async-signal-safe functions, hence write and _exit instead of
// streams and exit. The saved settings are global because the handler can be passed no data. 130
// is the shell's convention for an end by SIGINT: 128 + 2.
void RestoreTerminalAndQuit(int) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  ::write(STDERR_FILENO, "\n", 1);
  ::_exit(130);
}

// One line from standard input; without echo when it is a terminal.
std::optional<std::string> ReadPasswordLine(const std::string &prompt) {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  std::string line;
  if (terminal) {
    // The settings must be saved before the handler is installed, or Ctrl+C could restore a blank
    // termios.
    if (::tcgetattr(STDIN_FILENO, &g_saved_terminal) != 0) return std::nullopt;
    struct sigaction action {
    }, previous{};
    action.sa_handler = RestoreTerminalAndQuit;
    ::sigaction(SIGINT, &action, &previous);
    termios quiet = g_saved_terminal;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // With ECHO off, ECHONL still shows the newline of the Enter key, so the next message starts
    // on a line of its own.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);  // typed ahead before the prompt: dropped
    // The prompt comes after the change, so that nothing typed after it is
    // dropped or echoed.
    std::cerr << prompt << std::flush;
    bool got = static_cast<bool>(std::getline(std::cin, line));
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
    ::sigaction(SIGINT, &previous, nullptr);
    // At end of input no Enter was echoed, so the line with the prompt is ended here.
    if (!got) {
      std::cerr << "\n";
      return std::nullopt;
    }
  } else if (!std::getline(std::cin, line)) {
    return std::nullopt;
  }
  // Piped text with CRLF line ends would otherwise leave a carriage return in the password. An
  // empty line is returned as an empty password, which differs from nullopt, the sign that no line
  // was read.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// When this returns false the reason is already on stderr, so callers just return 1.
bool Save(const ProfileStore &store) {
  try {
    store.WriteIniFile();
    return true;
  } catch (const UnhandledError &e) {
    std::cerr << "tarnwell: " << e.what() << "\n";
    return false;
  }
}

// The profile a command names: its name in any letter case, or written as
// for a run ("_" for a space), so that every command finds what a run finds.
std::optional<std::string> FindNamedProfile(const ProfileStore &store, const std::string &name) {
  // The name as typed is tried first; the command-line spelling is a fallback.
  if (auto found = FindProfileIgnoringCase(store, name)) return found;
  return FindCommandLineProfile(store, name);
}

// Ranged numbers (MaxDelete, Connections) say their range.
std::optional<std::string> SetNumberInRange(int16_t &field, const ProfileField &f, const std::string &value) {
  // Both bounds are included: with a range of 1 to 10, "10" is stored and "11" refused. Text that
  // is no number gets the same message as a number out of range, and the field is then left alone.
  int16_t number = 0;
  if (ParseInt16(value, number) == IntegerText::Valid && number >= f.low && number <= f.high) {
    field = number;
    return std::nullopt;
  }
  return std::string(f.key) + " must be a whole number from " + std::to_string(f.low) + " to " +
         std::to_string(f.high) + ", not \"" + value + "\"";
}

// An empty value removes the pin. Anything else is stored in its normal form, because
// TrustServerCertificate compares fingerprints as plain strings.
std::optional<std::string> SetCertificate(std::string &field, const std::string &value) {
  if (value.empty()) {
    field.clear();
    return std::nullopt;
  }
  const std::string pin = ftplib::NormalFingerprint(value);
  if (pin.empty()) return "Certificate must be SHA256: and 64 hex digits, or empty, not \"" + value + "\"";
  field = pin;
  return std::nullopt;
}

// The field's kind decides which of its member pointers is followed into the record, so a field's
// description must set the pointer that belongs to its kind.
std::optional<std::string> SetField(ProfileRecord &r, const ProfileField &f, const std::string &value) {
  const std::string key = f.key;
  switch (f.kind) {
    case FieldKind::Text:
      if (!f.may_be_empty && value.empty()) return key + " must not be empty";
      return SetText(r.*f.text, key, value, f.width);
    case FieldKind::Patterns: return SetText(r.*f.text, key, value, f.width);
    case FieldKind::Directory: {
      const std::string dir = LocalDirectory(value);
      // The width is checked on the absolute path, so a short relative path can still be refused.
      if (auto error = SetText(r.*f.text, key, dir, f.width)) return error;
      if (f.long_form == nullptr) return std::nullopt;
      // The long form gets the same directory, because ListProfiles shows one or the other
      // depending on UseLongFN.
      r.*f.long_form = r.*f.text;
      std::error_code ec;
      // A missing directory brings only a warning, so a profile can be set up before its directory
      // exists. An empty value brings none.
      if (!dir.empty() && !fs::is_directory(dir, ec))
        std::cerr << "tarnwell: warning: " << dir << " is not a directory (yet)\n";
      return std::nullopt;
    }
    case FieldKind::Password:
      return std::string("a password on the command line can be seen by other users; use tarnwell --password PROFILE");
    case FieldKind::Flag: return SetFlag(r.*f.flag, key, value);
    case FieldKind::Number:
      return f.HasRange() ? SetNumberInRange(r.*f.number, f, value) : SetNumber(r.*f.number, key, value);
    case FieldKind::Security: {
      const auto mode = ParseSecurityKey(value);
      if (!mode) return "Security must be none, tls or implicit, not \"" + value + "\"";
      r.*f.security = *mode;
      return std::nullopt;
    }
    case FieldKind::Certificate: return SetCertificate(r.*f.text, value);
  }
  return std::nullopt;
}

// Reads the store and finds the profile a command names; nullopt, with the
// reason and the names there are on stderr, when it cannot.
std::optional<std::string> LoadNamedProfile(ProfileStore &store, const std::string &name) {
  if (!LoadStore(store)) return std::nullopt;
  std::optional<std::string> found = FindNamedProfile(store, name);
  if (!found) {
    std::cerr << "tarnwell: there is no profile named \"" << name << "\".\n";
    PrintProfileNames(store, stderr);
  }
  return found;
}

}  // namespace

bool LoadStore(ProfileStore &store) {
  try {
    store.ReadIniFile();
    return true;
  } catch (const UnhandledError &e) {
    // Profiles read before a range fault stay in the store, which is why they can be counted here
    // and a terminal run can go on with them.
    if (e.kind == ErrorKind::RangeCheck) {
      std::cerr << "tarnwell: Range check error while reading " << IniPathText(store) << " (" << store.ProfileCount()
                << " profile(s) read before the fault; the file is left as it is)\n";
    } else {
      std::cerr << "tarnwell: " << e.what() << "\n";
    }
    return false;
  }
}

// Works from what the store holds now, so the caller loads it first. A missing file and a file
// without profiles get different messages; the first shows how to create a profile.
void PrintProfileNames(const ProfileStore &store, std::FILE *out) {
  std::error_code ec;
  if (!fs::exists(store.IniPath(), ec)) {
    std::fprintf(out,
                 "There is no profile file %s yet; create a profile with\n"
                 "  tarnwell --edit NAME Host=HOST User=USER LocalRoot=DIR RemoteRoot=DIR\n",
                 IniPathText(store).c_str());
    return;
  }
  if (store.ProfileCount() == 0) {
    std::fprintf(out, "%s holds no profiles.\n", IniPathText(store).c_str());
    return;
  }
  std::fprintf(out, "The profiles in %s are:\n", IniPathText(store).c_str());
  for (int i = 0; i < store.ProfileCount(); ++i) std::fprintf(out, "  %s\n", store.GetProfileByIndex(i).Name.c_str());
}

int ListProfiles(ProfileStore &store) {
  if (!LoadStore(store)) return 1;
  std::error_code ec;
  // Having no profiles is not an error: the explanation goes to stdout and the result is 0.
  if (!fs::exists(store.IniPath(), ec) || store.ProfileCount() == 0) {
    PrintProfileNames(store, stdout);
    return 0;
  }
  for (int i = 0; i < store.ProfileCount(); ++i) {
    const ProfileRecord p = store.GetProfileByIndex(i);
    // A profile prints as its name, then for example "/home/u/www -> ann@host:(home)", where an
    // empty RemoteRoot is shown as "(home)".
    std::printf("%s\n    %s -> %s@%s:%s\n", p.Name.c_str(), (p.UseLongFN ? p.LongRoot : p.LocalRoot).c_str(),
                p.User.c_str(), p.Host.c_str(), p.RemoteRoot.empty() ? "(home)" : p.RemoteRoot.c_str());
  }
  return 0;
}

int ListProfileNames(ProfileStore &store) {
  // Completion runs this at every Tab: a missing or broken file gives no names
  // and no message in the middle of the command line being typed.
  try {
    store.ReadIniFile();
  } catch (const std::exception &) {
  }
  // Names the store holds after a failed read are still printed.
  for (int i = 0; i < store.ProfileCount(); ++i) std::printf("%s\n", store.GetProfileByIndex(i).Name.c_str());
  return 0;
}

// Splits at the first "=", so a value may contain more of them: "User=a=b" gives the key User and
// the value "a=b". "User=" passes on an empty value, while "=x" has no key and is refused.
std::optional<std::string> ApplyAssignment(ProfileRecord &r, const std::string &assignment) {
  const auto eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) return "\"" + assignment + "\" is not KEY=VALUE";
  const std::string key = assignment.substr(0, eq);
  const ProfileField *field = FindProfileField(key);
  if (field == nullptr) return "unknown key " + key + "; the keys are " + ListedProfileKeys();
  return SetField(r, *field, assignment.substr(eq + 1));
}

// Changes the named profile, or creates it when no profile matches. All assignments go into a
// local record first, so one bad value among several leaves the store untouched.
int EditProfile(ProfileStore &store, const std::string &name, const std::vector<std::string> &assignments) {
  if (!LoadStore(store)) return 2;
  const std::optional<std::string> existing = FindNamedProfile(store, name);
  ProfileRecord record;
  if (existing) {
    record = store.GetProfile(*existing);
  } else {
    ProfileRecord check;
    // The new name is tried on a scratch record, so it meets the same rules as a Name= assignment
    // before it is used.
    if (auto error = ApplyAssignment(check, "Name=" + name)) {
      std::cerr << "tarnwell: " << *error << "\n";
      return 2;
    }
    if (store.ProfileCount() >= kMaxProfiles) {
      std::cerr << "tarnwell: " << IniPathText(store) << " already holds " << kMaxProfiles
                << " profiles, the most there can be (Range check error)\n";
      return 2;
    }
    record.Name = name;
    // A new profile is secured unless the user asks for plain FTP.
    record.Security = SecurityMode::Tls;
  }
  // Applied in order, so when a key is given twice the later value wins.
  for (const auto &assignment : assignments) {
    if (auto error = ApplyAssignment(record, assignment)) {
      std::cerr << "tarnwell: " << *error << "; nothing was changed\n";
      return 2;
    }
  }
  const std::string old_name = existing ? *existing : name;
  if (record.Name != old_name) {
    auto clash = FindProfileIgnoringCase(store, record.Name);
    // A rename that changes only letter case finds the profile itself: "Site" to "SITE" clashes
    // with "Site", which equals the old name in lower case, and is allowed. For a new profile a
    // name already taken is always refused.
    if (clash && (!existing || Latin1LowerCase(*clash) != Latin1LowerCase(old_name))) {
      std::cerr << "tarnwell: there is already a profile named \"" << *clash << "\"; nothing was changed\n";
      return 2;
    }
  }
  if (!existing) {
    store.AddProfile(record);  // the record may carry a Name= of its own
  } else if (record.Name != old_name) {
    // A renamed profile moves to the end, as the window's Rename does.
    store.DeleteProfile(old_name);
    store.AddProfile(record);
  } else {
    store.PutProfile(record);
  }
  if (!Save(store)) return 1;
  std::printf("Profile \"%s\" %s in %s\n", record.Name.c_str(), existing ? "changed" : "created",
              IniPathText(store).c_str());
  return 0;
}

int SetPassword(ProfileStore &store, const std::string &name) {
  // The profile is looked up before the prompt, so a wrong name fails without asking for a
  // password.
  const std::optional<std::string> found = LoadNamedProfile(store, name);
  if (!found) return 2;
  const std::optional<std::string> password = ReadPasswordLine("Password for profile \"" + *found + "\": ");
  if (!password) {
    std::cerr << "tarnwell: no password was given; nothing was changed\n";
    return 2;
  }
  // Too long a password is refused rather than cut, since a shortened one would fail at login.
  if (password->size() > kHostWidth) {
    std::cerr << "tarnwell: the password is longer than " << kHostWidth << " characters; nothing was changed\n";
    return 2;
  }
  ProfileRecord record = store.GetProfile(*found);
  record.Pass = *password;
  store.PutProfile(record);
  if (!Save(store)) return 1;
  std::printf("Password of profile \"%s\" saved in %s\n", found->c_str(), IniPathText(store).c_str());
  return 0;
}

int TrustServerCertificate(ProfileStore &store, const std::string &name) {
  const std::optional<std::string> found = LoadNamedProfile(store, name);
  if (!found) return 2;
  ProfileRecord record = store.GetProfile(*found);
  // Without TLS there is no handshake and so no certificate to pin; this is found out before the
  // library is loaded.
  if (record.Security == SecurityMode::None) {
    std::cerr << "tarnwell: profile \"" << *found
              << "\" uses plain FTP (Security=none): its server shows no certificate. Set Security=tls first.\n";
    return 2;
  }
  ftplib::ProgramBinding binding;
  binding.load_failure_text = ftplib::kTarnwellLoadFailureText;
  // A box raised through this binding becomes a line on stderr and ends the program with 1, as
  // there is no window to show it.
  binding.show_box = [](ftplib::BoxKind, const std::string &, const std::string &text) {
    std::cerr << "tarnwell: " << text << "\n";
    std::exit(1);
  };
  ftplib::StartFtpLibrary(binding);
  const ftplib::EntryPoints &ftp = ftplib::Ftp();
  // These two entry points can be null in a library without TLS, so they are checked before the
  // calls below.
  if (ftp.FtpSetSecurityMode == nullptr || ftp.FtpSetCertificatePin == nullptr) {
    ftplib::UnloadFtpLibrary();
    std::cerr << "tarnwell: this FTP library offers no TLS\n";
    return 1;
  }
  ftp.FtpInit(nullptr);
  ftp.FtpSetSynchronousMode();
  // None was turned away above, so whatever is not implicit here is explicit TLS.
  ftp.FtpSetSecurityMode(record.Security == SecurityMode::Implicit ? FTP4W_SECURITY_IMPLICIT : FTP4W_SECURITY_EXPLICIT);
  ftp.FtpSetCertificatePin(nullptr);  // the certificate as the system's trust store sees it
  const int rc = ftp.FtpOpenConnection(record.Host.c_str());
  // Taken whatever rc says: a self-signed certificate can make the connection fail and still be
  // the one the user wants to pin. It is fetched before the library is unloaded.
  const std::optional<ftplib::ServerCertificate> certificate = ftplib::LastServerCertificate();
  ftplib::UnloadFtpLibrary();  // nothing but the handshake (and QUIT) was sent
  if (!certificate) {
    std::cerr << "tarnwell: Error connecting to " << record.Host << ", Error was " << ftplib::FtpResultText(rc) << "\n";
    return 1;
  }
  std::printf("The certificate of %s (profile \"%s\"):\n", record.Host.c_str(), found->c_str());
  for (const std::string &line : ftplib::CertificateLines(*certificate)) std::printf("  %s\n", line.c_str());
  if (rc == 0)
    std::printf("The system's trust store trusts it already; pinning it makes the profile accept only it.\n");
  if (certificate->fingerprint == record.Certificate) {
    std::printf("The profile trusts this certificate already; nothing was changed.\n");
    return 0;
  }
  std::printf("Trust this certificate for profile \"%s\"? (yes/no) ", found->c_str());
  std::fflush(stdout);
  std::string answer;
  // End of input counts as an empty answer, and so as a refusal.
  if (!std::getline(std::cin, answer)) answer.clear();
  // The prompt's line is still open when the input ended or did not come from a terminal, where no
  // Enter was echoed.
  if (!std::cin.good() || ::isatty(STDIN_FILENO) != 1) std::printf("\n");
  while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
  // Only the whole word is accepted, in any letter case; "y" is a refusal. The result is then 1,
  // so a script can tell it from a pinned certificate.
  if (AsciiLowerCase(answer) != "yes") {
    std::printf("Nothing was changed.\n");
    return 1;
  }
  // Pins the fingerprint of the certificate just shown, without connecting again, so the user's
  // answer applies to exactly what is saved.
  record.Certificate = certificate->fingerprint;
  store.PutProfile(record);
  if (!Save(store)) return 1;
  std::printf("Certificate %s pinned in profile \"%s\" in %s\n", record.Certificate.c_str(), found->c_str(),
              IniPathText(store).c_str());
  return 0;
}

}  // namespace tarnwell
