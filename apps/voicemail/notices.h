#pragma once
// What follows a message: the message-waiting state and NOTIFYs of an
// account, the cell-phone message-waiting calls, and the voice-mail,
// missed-call and mailbox-full notices. For now each only logs what it
// would do ("Mailbox: ... not sent yet"); the mailbox calls them where the
// message is delivered.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

void update_mwi_state(int account);
// `subscription` 0: every subscription and registration of the account.
void notify_message_summary(int account, int subscription);
void notify_xml_message_summary(int account, int subscription);
void call_cell_phones_mwi(int account);
// The voice-mail e-mail of a `messages` row.
void email_voicemail(int message);
void email_missed_call(int account, int call);
void email_mailbox_full(int account, int call, int count);

}  // namespace vantrel
