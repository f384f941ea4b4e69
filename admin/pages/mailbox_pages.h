#pragma once
// What the mailbox pages of the user portal show: the account's voice-mail
// messages (`messages` rows of the account, oldest first, all of them) as
// the full table, its compact form for small screens, the legend of the
// state icons and the list of recorded messages. Rows link back to the page
// with "msgdel" or "pagedel" (delete) and to "message.wav?msg=" (play).
// The caller's From text is HTML-escaped. Caller holds ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// "mailbox": per message a checkbox "voicemail_<id>", the time (the
// account's zone and web language, no year), the caller, the duration and
// the actions: delete, play, then the icons unread, urgent or private, and
// recording. Nothing when the account names no `users` row.
str mailbox_rows(int account, str const& link_page);
// "pac_mailbox": the same without the checkbox, the duration aligned right
// and the small-screen icons (class "multi", alt texts). Nothing for
// account 0.
str compact_mailbox_rows(int account, str const& link_page);
// "mailbox_legend": the block that explains the icons, when the account
// has a message; else nothing (also when it names no `users` row).
str mailbox_legend_text(int account);
// "recorded_hoots": caller, duration and a delete link (?pagedel=) per
// message that has a duration. Nothing when the account names no `users`
// row.
str recorded_hoot_rows(int account, str const& link_page);

}  // namespace vantrel
