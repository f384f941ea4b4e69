#pragma once
// The AJAX branch: the small XML answers the open pages fetch from
// "ajax.htm" (checks of typed names, suggestion lists, the live queue
// views, a dial-plan test, templates, translations and three call-control
// commands), each handed to its producer by the parameter "action". Every
// request gets an answer: an unknown or incomplete one gets 200 with an
// empty text/xml body, so the browser's request does not hang.
// Threads: main thread, with ctrl_run_mutex held.

#include <map>

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// The parameters of an AJAX request URI: the text after its first "?" split
// at every "&", each piece a name up to its first "=" and a value decoded as
// a query line ("+" a blank, "%XY" a byte, a further "=" a ":"). Pieces
// without a name are dropped; a later piece replaces an earlier one.
std::map<str, str> parse_ajax_parameters(str const& uri);

// Answers an AJAX request of the connection's session (which exists).
void handle_ajax_request(http_request& connection, str const& uri, str const& body);

}  // namespace vantrel
