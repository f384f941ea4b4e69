#pragma once
// The one road by which a change of an account reaches every observer: the
// phone keys that show it, its dialog and presence subscribers (only when
// its call-state records changed, or at once for a new subscription), the
// extension's free-again bookkeeping and its Lync-type presence, an agent
// queue's directory phones, the domain's account-state subscribers and the
// browsers on websockets.
// Thread-safety: control half, ctrl_run_mutex held; never from engine
// threads (everything towards SIP goes through the engine's queue).

#include "foundation/str.h"

namespace vantrel {

// `subscription`: a `registrations` row just answered, served at once
// whatever changed; 0 from every other caller.
void notify_account_watchers(int account, int subscription);
// Sets the call object's owner (`iu`, empty for 0) and type; a new owner
// notifies the old one and the new one.
void set_cobj_account(int call, int account, str const& type);
// The account-state document to the domain's subscribers and the
// account-state keys of the domain's phones.
void notify_account_state(int account);

// Notices held for the length of one engine event. Between
// hold_watcher_notices and the matching release_watcher_notices (holds
// nest) a notice without a subscription is only noted, each account once
// in the order first asked; the outermost release sends them, after the
// event's requests to the engine, each built once from the final state.
void hold_watcher_notices();
void release_watcher_notices();

}  // namespace vantrel
