#pragma once
// What follows a message and is not built yet: the xml-message-summary
// NOTIFY, the cell-phone message-waiting calls, and the voice-mail,
// missed-call and mailbox-full notices. For now each only logs what it
// would do ("Mailbox: ... not sent yet"); the message-waiting state and the
// message-summary NOTIFYs are mwi.h.
// Thread-safety: control half, ctrl_run_mutex held.

#include "apps/voicemail/mwi.h"
#include "foundation/str.h"

namespace vantrel {

void call_cell_phones_mwi(int account);
// The voice-mail e-mail of a `messages` row.
void email_voicemail(int message);
void email_missed_call(int account, int call);
void email_mailbox_full(int account, int call, int count);

}  // namespace vantrel
