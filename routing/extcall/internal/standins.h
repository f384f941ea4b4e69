#pragma once
// The least stand-ins of the external-call application's hook groups, in
// use until the owners install theirs.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// No cell phone is known.
int extcall_standin_find_cell_phone_owner(int domain, str const& number);
// "$a/<digit>.wav" per character of the integer part, "$a/point.wav", then
// the fraction the same way.
str extcall_standin_say_decimal(str const& text);
// "$a/<digit>.wav" per digit, joined by blanks.
str extcall_standin_say_digits(str const& text);
// "$a/press_<digit>.wav" for 0 to 9.
str extcall_standin_press_digit_prompt(int digit);
// Digits, '*', '#' and a leading '+'.
int extcall_standin_is_dial_string(str const& text);
// Records "account|kind|when|number|text" in extcall_standin_wakeups.
void extcall_standin_add_wakeup_element(int account, str const& kind, int64_t when,
                                        str const& number, str const& text);
extern std::vector<std::string> extcall_standin_wakeups;

}  // namespace vantrel
