#include "engine/run.h"

namespace tarnwell {

bool CreateDirectories(Run &) { return false; }

}  // namespace tarnwell
