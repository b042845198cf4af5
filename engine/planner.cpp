#include "engine/run.h"

namespace tarnwell {

void DecideActions(Run &) {}

}  // namespace tarnwell
