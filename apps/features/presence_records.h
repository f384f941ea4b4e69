#pragma once
// The call-state records of an account: what its busy lamps, presence and
// dialog documents show, one record per call (or CO line, parked call,
// service flag), the copy of the last list sent (table `lamps`) that keeps
// unchanged situations from being sent again, the account-state document
// and the small helpers of the button states.
// Thread-safety: control half, ctrl_run_mutex held (table operations).

#include <vector>

#include "foundation/str.h"

namespace vantrel {

// One call-state record. `state` is "on", "pickup", "hold", "park", "off"
// or empty; `direction` "initiator" (the account placed the call),
// "recipient" or empty; `dialog_id` the primary leg's SIP Call-ID or
// "dummy"; `from` / `to` serialised addresses, their display names apart.
struct blf_state {
  int cobj = 0;
  int leg = 0;
  str state;
  str direction;
  str dialog_id;
  str number;
  str from;
  str to;
  str from_display;
  str to_display;
};

// The records of the account by its type (extensions, service flags, CO
// lines, agent queues, orbits, any other owner of call objects).
std::vector<blf_state> account_blf_states(int account);
// The call object as the account sees it.
blf_state call_blf_state(int call, int account);
// The CO line account's record (cobj 0 when the line has no call).
blf_state coline_blf_state(int account);
// The call parked on the orbit.
blf_state orbit_blf_state(int orbit, int call);
// `from`, `to` and their display names from the call object.
void fill_call_parties(blf_state& record, int call);

// The extension's mark of an external call (`extcall`) while its stamp
// `extts` lies ahead; empty otherwise. A stamp that has passed, or lies more
// than `max_call_duration` (8 hours when unset) ahead (a stamp from before a
// reboot of the monotonic clock), is cleared through the settings writer.
str external_call_mark(int account);

// The `lamps` rows of the account: replaced by the list, compared with it
// (state, from, to and number, position by position), dropped.
void store_account_lamps(std::vector<blf_state> const& list, int account);
int account_lamps_unchanged(std::vector<blf_state> const& list, int account);
void clear_account_lamps(int account);

// The account-state document (package "xml-message-summary").
str account_state_document(int account);

// Button helpers.
int is_account_state_button(str const& type);
int button_has_no_state(str const& type);
// "in" or "out" by the leg's `inbound`; `user` the user part of its To.
void leg_direction_and_peer(int leg, str& user, str& direction);
// The cell key of the account: with legs over a trunk "park" / `code_c1` /
// "local", with other legs "on" / `code_c2` / "remote"; without legs only
// the label. Account 0 changes nothing.
void cell_button_state(int account, str& state, str& code, str& label, str& kind);

}  // namespace vantrel
