#pragma once
// The call list of the administration pages (every live call object and its
// legs as HTML table rows) and the two web-client commands that place and
// clear calls ("make-call", "clear-call").
// Thread-safety: ctrl_run_mutex (the web server's request handling).

#include "foundation/str.h"

namespace vantrel {

// Table rows (no table element) of every call object in ascending row id,
// each followed by its legs; every value HTML-escaped. Empty without calls.
str call_list_html();
// A click-to-dial call of the account `from` ("user" means
// "user@localhost") to `to`; nothing for an unknown account or empty `to`.
void websocket_make_call(str const& from, str const& to);
// Clears the call of the leg with that SIP Call-ID through the web's
// call-clearing action; nothing when no leg has it. The caller (the
// websocket command) has checked that the session may clear that call.
void websocket_clear_call(str const& call_id);

}  // namespace vantrel
