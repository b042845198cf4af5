// The plan a preview prints: each action in the order a run would do it,
// then the counts and bytes.
#pragma once

#include <cstdio>

#include "engine/planner.h"

namespace tarnwell {

// On a terminal the lists come under headings; otherwise each action is one
// line "delete PATH", "rmdir PATH", "mkdir PATH" or "upload BYTES PATH" (the
// path last, so that names with spaces read whole), and the totals one line
// beginning "total".
void PrintPlan(std::FILE *out, const PlanListing &plan, bool terminal);

}  // namespace tarnwell
