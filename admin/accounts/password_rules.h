#pragma once
// Which passwords and PINs the system calls weak, by the global setting
// password_policy: "medium" and "high" set the two rule levels, any other
// value accepts everything (the empty text included). Reads the settings
// (and, for the extension forms, `extensions`: ctrl_run_mutex).

#include "foundation/str.h"

namespace vantrel {

// The character classes of the password score; each character of a class
// that is no repeat scores the class's size.
inline constexpr char password_digits[] = "0123456789";
inline constexpr char password_upper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr char password_lower[] = "abcdefghijklmnopqrstuvwxyz";
inline constexpr char password_special[] = ";:-_=+\\|/?^&!.@#*()%~<$>{}[]";

// Points of the text in one class: every character that belongs to the
// class and is not a repeat adds the class's length. A character is a
// repeat when it is not the first and its code is within 1 of the one just
// before it ("aa", "ab", "ba", "12").
int password_class_score(str const& text, str const& characters);
// Medium: a score of 120 or more over the four classes; high: 200.
bool is_secure_password(str const& password);
// The score the policy asks for (120, 200, or 0: any password), and the
// check against it, for callers that check many passwords at once.
int password_policy_score();
bool is_secure_password(str const& password, int required);
// Steps between neighbouring characters: 2 for a difference of more than 1,
// 1 for exactly 1. Medium: more than 3 characters and more than 3 points;
// high: more than 5 of both.
bool is_secure_pin(str const& pin);
// The rules applied to a column of the account's `extensions` row; false
// for account 0.
bool extension_password_secure(int account, str const& column);
bool extension_pin_secure(int account, str const& column);

}  // namespace vantrel
