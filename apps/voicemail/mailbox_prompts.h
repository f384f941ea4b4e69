#pragma once
// What a mailbox call hears on entering each state, how it is played, the
// inactivity time-out, and the owner's message list with its counts.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class mailbox;

// The entry prompt of the call's state as a prompt sequence; `greeting` is
// the personal greeting a caller chose (0: none). Entering "greet_list"
// drops greeting numbers without a file from the owner's set.
str mailbox_state_prompts(mailbox& m, int greeting);
// Plays `playlist`: file by file (SetPlayfile at `speed`) while a message is
// read at a set speed, else whole with one SetDialogState 200 "Ok". False
// when there was nothing to play.
bool mailbox_play_prompts(mailbox& m);
// SetDialogTimeout "inactive" after 300 s plus the extra seconds.
void mailbox_arm_inactivity_timeout(mailbox& m, int extra_seconds);
// `message_list` and `counts` from the message store.
void mailbox_load_message_list(mailbox& m);
// Loads the list: "menu" when it is empty, else "read_messages".
str mailbox_list_state(mailbox& m);
int mailbox_new_count(mailbox& m);
int mailbox_saved_count(mailbox& m);
// Drops the first entry when asked, then reads the next message or goes to
// the menu.
void mailbox_next_message(mailbox& m, bool drop);

// The caller's number of a message's or call's From: its user when the
// address is the owner's domain's or a telephone number, else empty.
str mailbox_caller_number(str const& from, int domain);
// The escape destination of the owner (Part of the entry, used here too).
str mailbox_escape_destination(int domain, int account);

}  // namespace vantrel
