#pragma once
// The services of layers above the external-call application, one hook
// group per owner (foundation/hooks.h). No entry has a default: the owner
// installs its group before the worker threads start, and an entry it
// leaves null does nothing. Called under ctrl_run_mutex.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Owner apps/attendant: prompt sequences and cell phones.
struct extcall_prompts_hooks {
  // The extension whose cell phone has the number; 0 when none.
  int (*find_cell_phone_owner)(int domain, str const& number) = nullptr;
  // A decimal amount read out: integer part, the word for the point, fraction.
  str (*say_decimal)(str const& text) = nullptr;
  // The text read digit by digit.
  str (*say_digits)(str const& text) = nullptr;
  // The prompt that asks to press the digit (0 to 9); empty otherwise.
  str (*press_digit_prompt)(int digit) = nullptr;
  // Not empty and made only of dial characters.
  int (*is_dial_string)(str const& text) = nullptr;
};
extern hook_set<extcall_prompts_hooks> extcall_prompts_hook;

// Owner apps/features: calls the system places itself.
struct extcall_features_hooks {
  // Schedules a call of the kind for the account at `when` (UTC seconds);
  // for "callback" the system calls `number` and hands the answered call
  // back to this application with `text` (the calling-card account id).
  void (*add_wakeup_element)(int account, str const& kind, int64_t when, str const& number,
                             str const& text) = nullptr;
};
extern hook_set<extcall_features_hooks> extcall_features_hook;

// Back to no entries (tests).
void reset_extcall_hooks();

}  // namespace vantrel
