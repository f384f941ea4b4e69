#pragma once
// Click-to-dial and instant messages: the entry points that start a
// click-to-dial call (the user's own phone rings first) and give its
// Call-ID, the web link that leads to the click-to-dial page, and the
// sender of SIP MESSAGE requests to an account's phones.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

// The base URL of click-to-dial links: the setting `c2d_root`, else the
// scheme and the server's own web address.
str click_root();
// The link that starts a click-to-dial call from the account to the
// destination.
str click_to_dial_link(int account, str const& destination);
// A click-to-dial call of the account: `number` (the user's own phone) is
// rung, then the destination is called, after key 1 (c2d) or at once on
// answer (c2d2). The Call-ID of the dialog that rings the user's phone, or
// the empty text when the call could not be started (also for a number or
// destination holding control characters or '<', '>', '"').
str start_c2d_call(int account, str const& number, str const& destination);
str start_c2d2_call(int account, str const& number, str const& destination);
// Sends the body as a SIP MESSAGE from one account to the registrations of
// another (`registration` 0: every one of them, else that row). The
// registrations counted.
int send_instant_message(int from, int to, int registration, str const& body, str const& type,
                         str const& subject);

}  // namespace vantrel
