// Generates a site of N files in D directories in a temporary directory,
// runs the local scan on it with AllLogs on (so "locfiles.lst" is saved
// after every directory), and prints the wall time and the peak memory.
//
//   bench_local_scan [files directories]     default: 16000 2000
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/run.h"
#include "null_view.h"

namespace {

namespace fs = std::filesystem;

// Directories in two levels under the root (the root counts as one), files
// spread evenly over all of them, each file 1 to 4 KB.
void GenerateTree(const fs::path &root, int files, int directories) {
  std::vector<fs::path> dirs = {root};
  const int per_top = 50;
  for (int i = 1; i < directories; ++i) {
    const int top = (i - 1) / per_top;
    fs::path dir = root / ("section" + std::to_string(top));
    if ((i - 1) % per_top != 0) dir /= "page" + std::to_string((i - 1) % per_top);
    fs::create_directories(dir);
    dirs.push_back(dir);
  }
  for (int f = 0; f < files; ++f) {
    const fs::path path = dirs[static_cast<std::size_t>(f) % dirs.size()] / ("file" + std::to_string(f) + ".html");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) continue;
    if (::ftruncate(fd, 1024 * (1 + f % 4)) != 0) std::perror("ftruncate");
    ::close(fd);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const int files = argc > 2 ? std::atoi(argv[1]) : 16000;
  const int directories = argc > 2 ? std::atoi(argv[2]) : 2000;
  char pattern[] = "/tmp/bench-local-scan-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path work = pattern;
  const fs::path site = work / "site";
  const fs::path program = work / "program";
  fs::create_directories(site);
  fs::create_directories(program);
  GenerateTree(site, files, directories);

  benchsupport::NullView view("bench_local_scan");
  tarnwell::Run run;
  run.view = &view;
  run.ProgramDir = program;
  run.RunStartTime = std::chrono::system_clock::now() + std::chrono::hours(1);
  run.data.RunSettings.LocalRoot = site.string();
  run.data.RunSettings.AllLogs = true;

  const auto start = std::chrono::steady_clock::now();
  run.logs.Begin(run.ProgramDir, true, run.view);
  tarnwell::ScanLocalFiles(run);
  run.logs.SaveAtEnd();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto listed = fs::file_size(program / "locfiles.lst");
  std::printf(
      "files %6d  directories %5d  recorded %6d  scan %8.1f ms  %6.2f us/file  locfiles.lst %8ju bytes  peak RSS %7ld "
      "KB\n",
      files, directories, run.data.Local.FileCount, seconds * 1000, seconds * 1e6 / (files > 0 ? files : 1),
      static_cast<uintmax_t>(listed), usage.ru_maxrss);
  std::error_code ignored;
  fs::current_path("/", ignored);
  fs::remove_all(work, ignored);
  return 0;
}
