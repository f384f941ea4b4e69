#pragma once
// The ways into a mailbox: the normal entry (connect, then the greeting,
// the full notice, the PIN or the menu), the hand-over to an external
// voice-mail system, one message played at once, and the owner's
// recording dialogues of the star codes.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class mailbox;

// Connects the call and plays the first state; `owner` says the owner
// called his own mailbox; `greeting` a personal greeting the caller chose.
void mailbox_start(mailbox& m, bool owner, int greeting);
// ask_pin, name_greet, menu, read_messages, announcement or full; may make
// room by removing the oldest heard message.
str mailbox_first_state(mailbox& m, bool owner);
// Hands the call to the external voice-mail system; `cobj` becomes 0.
void mailbox_redirect_external(mailbox& m, str const& pattern);
// The "readvm" star code: the message at once when the owner may hear it
// without a PIN, else the normal entry.
void mailbox_play_one_message(mailbox& m, str const& message);
// The owner's recording dialogues.
enum class mailbox_recording_kind { message, name, greeting };
void mailbox_start_recording(mailbox& m, mailbox_recording_kind kind);

// The call-application entry: the mailbox of the call's owner (`iu`).
void start_mailbox_call(int call, int owner_login, str const& number);

}  // namespace vantrel
