#pragma once
// What a phone key shows: the state record of one button (lamp, kind of the
// watched account, other party, what the key sends, label, status words)
// for every button type, from the accounts, calls and CO lines it watches.
// Thread-safety: control half, ctrl_run_mutex held (table operations).

#include "foundation/str.h"

namespace vantrel {

// One key's fields; each non-empty field becomes one line of its block.
struct button_state {
  str k;  // key number
  str c;  // lamp: "on", "off", "pickup", "hold", "park"; empty = idle
  str x;  // kind of the watched account
  str i;  // other party (user part)
  str b;  // direction "in" / "out"
  str n;  // number or code the key sends
  str a;  // "invite", "message", "seize", "release"
  str l;  // label
  str m;  // voice-mail indicator
  str s;  // status words
  str f;  // forwarding
  str d;  // display name
  str o;  // kind of a cell call
};

// The state of a key that watches the account; `long_form` adds the
// extension's status, mailbox, display name and forwarding.
void account_button_state(int account, button_state& st, int long_form);
// A call shown as a lamp, with the key that takes a ringing or held call.
void call_button_state(int call, int leg, int domain, str const& state, button_state& st);
// `a` "invite" and `n` the domain's connect code with the leg; without a
// connect code a log line and nothing filled.
void connect_code(int domain, int leg, button_state& st);

// The keys of the phone's own account (`viewer`) and the simple keys.
void dnd_button_state(int viewer, button_state& st);
void redirect_button_state(int viewer, str const& parameter, button_state& st);
void login_button_state(int viewer, int queue, button_state& st);
void mwi_button_state(int account, button_state& st);
void flag_button_state(int account, button_state& st);
void park_button_state(int orbit, button_state& st);
// A "shared" key of a CO line (`buttons` row).
void shared_line_button_state(int button, button_state& st);

}  // namespace vantrel
