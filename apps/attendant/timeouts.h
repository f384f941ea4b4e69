#pragma once
// What moves an attendant call on besides keys: the named timers of the
// caller's dialog and the end of the prompt a state played.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class attendant;

void attendant_on_timeout(attendant& a, str const& name, str const& argument);
void attendant_on_eof(attendant& a);
void attendant_arm_operator_timeout(attendant const& a);
void attendant_end_welcome_loop(attendant const& a);
void attendant_clear_collected_dtmf(attendant& a, int account);

}  // namespace vantrel
