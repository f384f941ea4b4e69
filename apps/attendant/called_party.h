#pragma once
// The called legs of an attendant call: ringing, answers, failures and
// hang-ups, a blind transfer's return timer, the end of an announcement on a
// called leg, and the small leg operations screening and cell phones use.
// Legs are `legs` rows; called legs are named by their dialog ids.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class attendant;

// The called leg of the call with the dialog id; 0 for none.
int attendant_called_leg(attendant const& a, str const& dialog);
void attendant_on_ringing(attendant& a, str const& dialog);
// 1: call control connects the caller with the answering leg.
int attendant_on_answer(attendant& a, str const& dialog, int internal);
void attendant_on_failure(attendant& a, int code, str const& dialog, str const& redirect);
void attendant_on_hangup(attendant& a, int leg, int primary);
void attendant_on_refer(attendant& a, int account);
void attendant_on_called_leg_eof(attendant& a, str const& dialog);
void attendant_answer_leg(attendant const& a, int leg);
int attendant_announce_on_leg(attendant const& a, int leg, str const& prompt);
void attendant_report_internal_answer(attendant const& a, int leg, int code);
bool is_ringing_state(str const& state);
bool is_connected_state(str const& state);
bool attendant_hold_allowed(attendant const& a);

}  // namespace vantrel
