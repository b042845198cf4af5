#include "engine/run.h"

namespace tarnwell {

bool UploadFiles(Run &) { return false; }

}  // namespace tarnwell
