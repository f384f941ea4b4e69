// The session hook group of the call ports.
#include "call_legs/session_hooks.h"

namespace vantrel {

hook_set<legs_session_hooks> legs_session_hook;

}  // namespace vantrel
