#pragma once
// The client of an outside calling-card server (SOAP 1.1 over HTTP or
// HTTPS): the login request (who is the caller, their credit and PIN), the
// credit request (how long may they talk to a destination, and which
// numbers to dial) and the handling of the answers. While a request is open
// the dialog waits in wait_server. The answers come back through the HTTP
// client's callback, which finds the call again by the request's log id
// (the call object's row id).
// Thread-safety: control half, ctrl_run_mutex held.

#include <vector>

#include "foundation/str.h"
#include "routing/extcall/extcall.h"
#include "server/hooks.h"

namespace vantrel {

// The request bodies (envelopes), as sent.
str build_calling_card_login(extcall const& e, str const& user);
str build_calling_card_credit(extcall const& e, str const& user, str const& destination);

void request_calling_card_login(extcall& e, str const& url, str const& user);
void request_calling_card_credit(extcall& e, str const& url, str const& user,
                                 str const& destination);

// The HTTP client's result callback of both requests.
void calling_card_web_callback(str const& log_id, str const& host, str const& path, int status,
                               str const& body, std::vector<namepair> const& headers);

void calling_card_login_result(extcall& e, bool found, str const& credit, str const& pin,
                               str const& from);
void calling_card_credit_result(extcall& e, str const& destination, int duration,
                                str const& from);

// The text with the content of every element whose name without prefix is
// "PIN" in any letter case replaced by "****" (for the log).
str mask_pin_elements(str const& xml);

}  // namespace vantrel
