#pragma once
// Attendant states and what entering each plays: the call-record phase,
// the name recording for screening, the prompt sequence and the answer code
// that goes with it. Also the attendant's timers.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class attendant;

void attendant_set_state(attendant& a, str const& state);
// The prompt sequence of `a.state`; may arm the "wait" timer.
str attendant_state_prompt(attendant& a);
void attendant_play_state(attendant& a, str const& prompt);

str gap_prompt(str const& gap);
str menu_entry_prompt(int call, int attendant_row, str const& prompt_column,
                      str const& input_column, str const& gap_column);
bool welcome_file_if_active(int domain, int attendant_row, str const& file_column,
                            str const& condition_column, str& file);
// The spoken form of an IPv4 address of four bytes in network order; an
// address of another size is said as 0.0.0.0.
str say_ip_prompt(str const& address);
// recordings/anonymous<n>.wav from a process-wide counter starting at 1.
str next_name_recording_file();

// Timers of the caller's leg.
void attendant_set_timeout(attendant const& a, int seconds, str const& name);
void attendant_arm_hangup_timeout(attendant const& a);
// 0 seconds cancels the "press" timer.
void attendant_arm_press_timeout(attendant const& a, int seconds);
// The provisional code the leg rings with: 180 or 183.
int use_180_ringing(int leg);

}  // namespace vantrel
