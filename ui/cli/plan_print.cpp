/*
 * Writes a plan to a stream in one of two shapes, chosen by the caller: headed lists for a person,
 * or one bare line for each action for a script. Both shapes take the plan's lists in the same
 * order and end with the same totals line, and the plan itself is not changed.
 */
#include "ui/cli/plan_print.h"

#include <string>
#include <vector>

namespace tarnwell {
namespace {

// An empty list prints nothing, not even its heading. Two paths under "Make directories" give
// "Make directories (2):" and then two indented lines.
void PrintList(std::FILE *out, const char *heading, const std::vector<std::string> &paths) {
  if (paths.empty()) return;
  std::fprintf(out, "%s (%zu):\n", heading, paths.size());
  for (const std::string &path : paths) std::fprintf(out, "    %s\n", path.c_str());
}

}  // namespace

void PrintPlan(std::FILE *out, const PlanListing &plan, bool terminal) {
  // The cast gives the byte count the type that %zu expects in the totals line.
  const std::size_t bytes = static_cast<std::size_t>(plan.BytesToCopy);
  if (terminal) {
    if (plan.Empty()) {
      std::fprintf(out, "Nothing to do: the server already holds the site.\n");
    } else {
      PrintList(out, "DELETE files on the server", plan.FilesToDelete);
      PrintList(out, "REMOVE directories on the server", plan.DirsToRemove);
      PrintList(out, "Make directories", plan.DirsToMake);
      if (!plan.FilesToCopy.empty()) {
        std::fprintf(out, "Upload files (%zu):\n", plan.FilesToCopy.size());
        for (const auto &upload : plan.FilesToCopy)
          std::fprintf(out, "    %s  (%lld bytes)\n", upload.path.c_str(), static_cast<long long>(upload.size));
      }
    }
  } else {
    for (const std::string &path : plan.FilesToDelete) std::fprintf(out, "delete %s\n", path.c_str());
    for (const std::string &path : plan.DirsToRemove) std::fprintf(out, "rmdir %s\n", path.c_str());
    for (const std::string &path : plan.DirsToMake) std::fprintf(out, "mkdir %s\n", path.c_str());
    for (const auto &upload : plan.FilesToCopy)
      std::fprintf(out, "upload %lld %s\n", static_cast<long long>(upload.size), upload.path.c_str());
  }
  std::fprintf(out,
               "total: delete %zu files, remove %zu directories, make %zu directories, upload %zu files (%zu bytes)\n",
               plan.FilesToDelete.size(), plan.DirsToRemove.size(), plan.DirsToMake.size(), plan.FilesToCopy.size(),
               bytes);
  // Flushed here so that the plan keeps its place before later output on another stream.
  std::fflush(out);
}

}  // namespace tarnwell
