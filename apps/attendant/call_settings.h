#pragma once
// How an extension and its domain want calls handled: the mailbox and its
// delay, forwarding delay, do-not-disturb for a caller, direct mailbox
// numbers, music on hold, and the hand-over of a leg to the domain's
// cell-phone star-code dialog. Setting texts compare byte for byte.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class attendant;

// The delay that means "never" (no mailbox).
inline constexpr int mailbox_never = 100000;

int mailbox_enabled(int account);
int mailbox_timeout(int account);
int cfn_timeout(int account);
int extension_in_dnd(int extension, int caller);
int extension_has_calls(int account);
// The extension whose mailbox the dialled user part means (0: none); the
// selection after a "*" goes to `number`.
int match_mailbox_prefix(int domain, str const& user, str& number);
str music_on_hold_source(int leg, int domain);
int attendant_call_active(attendant const& a);
int has_door_opener(attendant const& a);
void door_opener_reply(str const& name, int status);
// Moves the leg into a copy of the call object and runs the domain's
// `code_cm` on it; without `code_cm` the leg is hung up (486).
void start_code_cm_dialog(int domain, int call, int leg);
void attendant_start_code_cm_dialog(attendant const& a, int leg);

}  // namespace vantrel
