#pragma once
// Operations on voice messages that reach beyond one mailbox: a message
// copied into other mailboxes (an extension, the agents of a queue, the
// stages of a hunt group), a message removed together with the copies that
// share its Call-ID, and such a group marked heard.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

// Copies message row `source` of `owner` to the extensions behind
// `destination` (a `users` row): the extension itself (`typed`, as the
// owner entered it), a queue's agents or a hunt group's three stages, each
// extension of the owner's domain at most once. Every copy is a new
// "vmail" row with its own file, no Call-ID, its e-mail and the
// receiver's message-waiting state. False when the destination kind gives
// no targets (nothing copied); true otherwise, also when no word named an
// extension.
bool copy_message_to_account(int destination, int owner, int source, str const& typed);

// The message `row` and every row that shares its Call-ID, each with its
// file when no other row names it; each owner's message-waiting state is
// updated. A row without a Call-ID is removed alone: an empty Call-ID
// groups nothing.
void remove_messages_by_callid(str const& call_id, int row);
// The same group marked heard (`new` "false", each row written at once),
// with the message-waiting state of each owner.
void mark_messages_read(str const& call_id, int row);

}  // namespace vantrel
