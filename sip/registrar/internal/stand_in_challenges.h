#pragma once
// Least form of the call legs' challenge states until the legs hold their
// own: one `challenge_state` per leg index. The default of
// `challenge_holder_hooks::leg_challenge`. Guarded by srv_run_mutex.

#include "sip/registrar/challenge.h"

namespace vantrel {

challenge_state* stand_in_leg_challenge(int leg);

}  // namespace vantrel
