#include "engine/run.h"

namespace tarnwell {

// Not built yet: reports failure so that the run goes on to Disconnect.
bool ScanRemoteFiles(Run &) { return false; }

}  // namespace tarnwell
