#include "ui/store/program_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "engine/run_files.h"
#include "ftplib/ftp_binding.h"

namespace tarnwell {

namespace fs = std::filesystem;

namespace {

std::string Environment(const char *name) {
  const char *value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

fs::path Prepared(const fs::path &dir, const std::string &source) {
  std::error_code ec;
  fs::path absolute = fs::absolute(dir, ec);
  if (ec) absolute = dir;
  if (!fs::is_directory(absolute, ec)) {
    fs::create_directories(absolute, ec);
    if (ec || !fs::is_directory(absolute))
      throw std::runtime_error("cannot create the directory " + absolute.string() + " (" + source +
                               "): " + (ec ? ec.message() : std::string("not a directory")));
    // The logs name the user's servers and accounts: the owner's alone.
    fs::permissions(absolute, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  return absolute.lexically_normal();
}

}  // namespace

bool IsPortableCopy(const std::string &program_dir) {
  // An installed program has its library elsewhere, and its directory
  // (/usr/bin) is shared with every other program even where it is writable
  // (by root): its files belong in the user's configuration directory.
  std::error_code ec;
  return program_dir != "./" && ::access(program_dir.c_str(), W_OK) == 0 &&
         fs::exists(fs::path(program_dir) / ftplib::FtpLibraryFileName(), ec);
}

namespace {

fs::path Chosen(const std::optional<std::string> &home_option) {
  if (home_option) {
    if (home_option->empty()) throw std::runtime_error("--home needs a directory");
    return Prepared(*home_option, "--home");
  }
  if (std::string home = Environment("TARNWELL_HOME"); !home.empty()) return Prepared(home, "TARNWELL_HOME");

  const std::string program_dir = ftplib::ProgramFileDirectory();
  if (IsPortableCopy(program_dir)) return fs::path(program_dir);

  std::string config = Environment("XDG_CONFIG_HOME");
  // The base directory specification ignores relative paths in the variable.
  if (config.empty() || config.front() != '/') {
    std::string user_home = Environment("HOME");
    if (user_home.empty()) throw std::runtime_error("neither XDG_CONFIG_HOME nor HOME is set; use --home DIR");
    config = user_home + "/.config";
  }
  return Prepared(fs::path(config) / "tarnwell", "the configuration directory");
}

}  // namespace

fs::path ResolveProgramDir(const std::optional<std::string> &home_option) {
  fs::path dir = Chosen(home_option);
  if (std::string problem = ProgramDirProblem(dir); !problem.empty()) throw UnsafeProgramDir(problem);
  return dir;
}

}  // namespace tarnwell
