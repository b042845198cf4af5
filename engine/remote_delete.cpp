#include "engine/run.h"

namespace tarnwell {

bool DeleteOldFiles(Run &) { return false; }
bool RemoveDirectories(Run &) { return false; }

}  // namespace tarnwell
