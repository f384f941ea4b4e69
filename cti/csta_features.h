#pragma once
// CSTA feature requests: forwarding, do not disturb and the message-waiting
// indicator of an extension, read from and written to its `extensions`
// row (writes through the settings writer, which sends every notice of a
// change), over a CSTA connection and, for forwarding and do not disturb,
// over SOAP. A device must name an extension; the set requests need a
// session that may act on it, the get requests one that may watch it.
// Thread-safety: main thread, ctrl_run_mutex held.

#include <vector>

#include "cti/csta_soap.h"
#include "foundation/str.h"
#include "web/server/hooks.h"
#include "web/server/sessions.h"

namespace vantrel {

// Connection handlers (answers framed with the request's invoke id).
void csta_set_forwarding(csta_call& call);
void csta_get_forwarding(csta_call& call);
void csta_set_dnd(csta_call& call);
void csta_get_dnd(csta_call& call);
void csta_set_mwi(csta_call& call);
void csta_get_mwi(csta_call& call);

// SOAP handlers: the raw content of the request element; status, status
// text and envelope out (200 "Ok", or 500 with the error value as text).
void soap_csta_set_forwarding(session const& s, str const& content, int& status, str& reason,
                              str& reply);
void soap_csta_get_forwarding(session const& s, str const& content, int& status, str& reason,
                              str& reply);
void soap_csta_set_dnd(session const& s, str const& content, int& status, str& reason, str& reply);
void soap_csta_get_dnd(session const& s, str const& content, int& status, str& reason, str& reply);

// The forwardings of the extension as CSTA reports them: immediate alone
// when `cfr` or `cfa` is set (`cfr` winning), else busy and no answer.
std::vector<csta_forwarding> csta_forwardings(int account);

// Answers over a connection (edition 3 namespace).
str csta_forwarding_response(std::vector<csta_forwarding> const& list);
str csta_dnd_response(bool on);
str csta_mwi_response(bool on);

}  // namespace vantrel
