#pragma once
// Button profiles: the named key lists of a domain (`button_lists`, one
// `buttons` row per key), the choice of a phone's profile, the text block of
// one key and its sending to the phones in "application/x-buttons" MESSAGE
// requests.
// Thread-safety: control half, ctrl_run_mutex held (table operations).

#include "foundation/str.h"

namespace vantrel {

// The account's personal profile, else its `profile` setting, else the
// domain's profile of that name: the first equal one, else the first that
// differs only in case; 0 for none.
int find_button_profile(int account, str const& name);
void create_button_profile(int domain, str const& name);
// A new profile of that name in the source's domain with a copy of every key.
void copy_button_profile(int source, str const& name);
// Empties the extensions' `profile` naming it, then drops its keys and row.
void delete_button_profile(int profile);
// The profile (empty for 0) into every registration of the account.
void set_registration_buttons(int account, int profile);

// The block of one key for a phone of `viewer`: "k=..." and a line per
// non-empty field, an empty line at the end; empty for an unknown type.
str button_state_lines(int button, int viewer);
// The whole profile of the registration, to that phone only.
void send_button_states(int registration);
// The key's block to every phone that shows its profile; "none" and
// "speed" only when forced.
void send_button_update(int button, int forced);

}  // namespace vantrel
