// The ring-tone catalogue seen by the call legs: see ring_tones.h.
#include "call_legs/ring_tones.h"

namespace vantrel {

hook_set<legs_ringtone_hooks> legs_ringtone_hook;

}  // namespace vantrel
