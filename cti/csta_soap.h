#pragma once
// CSTA over SOAP: the answer envelopes of the CSTA-style requests that the
// SOAP administration dispatcher hands over (makecall, ClearCall,
// DirectedPickup, transfercall, the forwarding and do-not-disturb
// requests), the fault that carries a CSTA error, and what the handlers
// share: the "@localhost" completion of a device and the two results.
// Every envelope is an XML declaration, one SOAP 1.1 envelope declaring
// the prefixes SOAP-ENV and csta (edition 4), its Body, then CR LF; every
// value goes through XML escaping.
// Thread-safety: pure functions.

#include <vector>

#include "foundation/str.h"

namespace vantrel {

// The envelope around the content of its Body.
str soap_csta_envelope(str const& body);

// Positive answers.
str soap_csta_make_call_response(str const& call_id, str const& device);
str soap_csta_clear_call_response();
str soap_csta_directed_pickup_response();
str soap_csta_transfer_call_response(str const& call_id);
// An empty csta-prefixed element of the response name
// ("SetForwardingResponse", "SetDoNotDisturbResponse").
str soap_csta_empty_response(char const* response);
str soap_csta_dnd_response(bool on);

// One forwarding that is on: its CSTA type, destination and, for
// "forwardNoAns", the ring count (0: not reported).
struct csta_forwarding {
  str type;
  str destination;
  int rings = 0;
};
// The forwardListItem and forwardingList elements with the prefix of
// their transport ("" over a connection, "csta:" over SOAP).
str csta_forward_list_item(str const& prefix, csta_forwarding const& item);
str csta_forwarding_list(str const& prefix, std::vector<csta_forwarding> const& list);
// One csta:forwardListItem; the items of GetForwarding's answer, where an
// empty list gives the single item holding only forwardStatus "false".
str soap_csta_forward_list_item(csta_forwarding const& item);
str soap_csta_forwarding_response(std::vector<csta_forwarding> const& list);

// The fault carrying the CSTA error value in csta:operation.
str soap_csta_fault(str const& error);

// The result of a SOAP CSTA handler.
struct soap_csta_result {
  int& status;
  str& reason;
  str& reply;
  // 200 "Ok" and the envelope of the answer.
  void ok(str const& envelope);
  // 500, the status text, and the fault carrying the error.
  void fault(char const* status_text, char const* error);
};

// The device of a SOAP request: "@localhost" appended when nothing
// follows an at sign (also when there is none).
str soap_csta_device(str const& device);

}  // namespace vantrel
