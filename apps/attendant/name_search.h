#pragma once
// Dial by name: the caller types the first letters of a first or last name
// on the keypad (2 = ABC .. 9 = WXYZ) and picks among the extensions whose
// name words begin with those digits. The progress lives in the call
// object (`key_text`, `candidates`), so every key rebuilds it from the row.
// Thread-safety: control half, ctrl_run_mutex held.

#include <map>

#include "foundation/str.h"

namespace vantrel {

class attendant;

// The keypad digit of every byte of the text: letters (either case) and
// the digits 0, 2..9 by the keypad, every other byte "1".
str keypad_digits_of_name(str const& name);
// Fills `matches` (cleared first) with the enabled, visible extensions of
// the domain that have a name word whose digits begin with `digits`,
// mapped to that word's digits (a later word of the same account wins).
// Accounts whose name is in the `excluded` list of the `attendants` row are
// left out.
void find_names_by_digits(int attendant_row, int domain, str const& digits,
                          std::map<int, str>& matches);
// The account ids of the map in ascending order, blank-separated.
str candidates_to_text(std::map<int, str> const& matches);
// What the name digits in `key_text` decide after `key`: "c" connect
// `target_account` (0: nothing matched), "s" choose among `candidates`,
// "r"/"l" from the input table, empty: wait for more digits.
str attendant_match_name(attendant& a, str const& key);
// A key in search_name or name_not_existing.
void attendant_name_digit_key(attendant& a, str const& key);
// A key in select_name.
void attendant_select_name_key(attendant& a, str const& key);

}  // namespace vantrel
