#pragma once
// The forms of a telephone number: dialled (as a user or a trunk gives it),
// global ("+", country code, national number) and the dialling and display
// forms of a domain, governed by the domain's `country_code` and
// `area_code`. Country code "1" follows the North American plan; any other
// numeric code uses "00" abroad and "0" as trunk prefix. Pure functions of
// their arguments and of those two columns; the domain readers expect
// ctrl_run_mutex (or the engine's copy of the tables) as every table read.

#include "foundation/str.h"

namespace vantrel {

// Length (0..3) of the country code of a number beginning with "+", by the
// two characters after the "+". 0 for shorter texts, texts without "+" and
// texts whose 2nd or 3rd character is no digit.
int country_code_length(str const& number);

// The number in global form by a country code and an area code; the number
// unchanged when it is short (under 6 characters), not all digits, or the
// country code is no number. A number that cannot be placed is logged
// ("Cannot convert number %s into global format") and returned unchanged.
str to_global_number(str const& country_code, str const& area_code, str const& number);

// to_global_number with the domain's codes; unchanged for a domain without
// a row and for numbers of 5 characters or fewer.
str global_number_of_domain(int domain, str const& number);

// A global number as the domain's users dial it; other texts unchanged.
str global_to_dialable(int domain, str const& number);

// A global number as the domain's users read it; other texts unchanged.
str format_number_for_display(int domain, str const& number);

// Installs the four conversions above into the server core's
// provisioning_hook, entry by entry (the group's other entries stay). Part
// of install_provisioning_catalogue_hooks; tests of the layers below call
// it to have the program's numbers. Before threads start.
void install_number_form_entries();

}  // namespace vantrel
