/*
 * Provides one shared read-only State with default values, built on first use.
 */
#include "lumivane/state/state.hpp"

namespace lumivane {

const State& default_state() {
  static const State state;
  return state;
}

}  // namespace lumivane
