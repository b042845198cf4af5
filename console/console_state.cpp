/*
 * Builds the one shared ConsoleState on first use and returns it by reference.
 */
#include "console/console_state.h"

namespace gannet {

ConsoleState &State() {
  static ConsoleState state;
  return state;
}

}  // namespace gannet
