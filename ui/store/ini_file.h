// A small keyed initialisation file: "[Section]" lines open sections, and
// "Key=Value" lines follow. Sections and keys are found without regard to
// letter case. A written key keeps its place; a new key is appended to its
// section, a new section to the end of the file. Every write goes to disk at
// once, through a fresh file of mode 0600 that replaces the old one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwell {

class IniFile {
 public:
  // Reads the file if it exists; a missing file reads as empty. Only a
  // regular file is read (never waiting on a named pipe), whole; a UTF-8
  // byte-order mark is skipped, and CR LF, LF and a lone CR all end a line.
  // With load = false the file's present content is ignored: the first
  // write replaces it whole.
  explicit IniFile(std::filesystem::path path, bool load = true);

  const std::filesystem::path &Path() const { return path_; }
  // The file exists but could not be read: it reads as empty, and must not
  // be overwritten as if it held nothing. Problem() says why, for the user
  // ("Cannot open file <path>", with the reason in parentheses when it is
  // not the file's access rights).
  bool Unreadable() const { return !problem_.empty(); }
  const std::string &Problem() const { return problem_; }

  // The value of key in section, without the blanks around it; the default
  // when the section or the key is missing.
  std::string ReadString(const std::string &section, const std::string &key, const std::string &default_value) const;
  bool HasKey(const std::string &section, const std::string &key) const;

  // Sets one value and writes the file. CR and LF in the value become
  // spaces: a value is one line and can never open a section or a key.
  // Returns false when the file cannot be written (the value stays set in
  // memory; the file keeps what it held before).
  bool WriteString(const std::string &section, const std::string &key, const std::string &value);

  // Between these, writes change only the memory; EndBatch writes the file
  // once (false when it cannot), so that a rewrite of many keys replaces the
  // file in one step.
  void BeginBatch() { batch_ = true; }
  bool EndBatch();

 private:
  bool Save() const;
  int FindSection(const std::string &section) const;  // line index, -1 if none
  int FindKey(int section_line, const std::string &key) const;

  std::filesystem::path path_;
  std::vector<std::string> lines_;  // without line ends
  bool batch_ = false;
  std::string problem_;
};

// ASCII letter case folding, for comparing section and key names.
bool EqualIgnoringAsciiCase(const std::string &a, const std::string &b);

}  // namespace tarnwell
