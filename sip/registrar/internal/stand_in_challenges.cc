// One challenge state per leg index: see stand_in_challenges.h.
#include "sip/registrar/internal/stand_in_challenges.h"

namespace vantrel {

challenge_state* stand_in_leg_challenge(int leg) {
  static auto* states = new challenge_state[512];  // never destroyed
  return leg >= 0 && leg < 512 ? &states[leg] : nullptr;
}

}  // namespace vantrel
