// The answer envelopes of CSTA over SOAP.
#include "cti/csta_soap.h"

#include "cti/csta_names.h"
#include "engine_control/frame.h"
#include "foundation/format.h"

namespace vantrel {

namespace {

// <csta:name>escaped value</csta:name>
str csta_leaf(char const* name, str const& value) {
  return str_format("<csta:%S>%m</csta:%S>", str::arg_cstr(name), str::arg_str(value),
                    str::arg_cstr(name));
}

}  // namespace

str soap_csta_envelope(str const& body) {
  return str_format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"%S\" "
      "xmlns:csta=\"%S\"><SOAP-ENV:Body>%s</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n",
      str::arg_cstr(soap_envelope_namespace), str::arg_cstr(csta::ns_ed4), str::arg_str(body));
}

str soap_csta_make_call_response(str const& call_id, str const& device) {
  return soap_csta_envelope(str("<csta:MakeCallResponse><csta:callingDevice>") +
                            csta_leaf("callID", call_id) + csta_leaf("deviceID", device) +
                            "</csta:callingDevice></csta:MakeCallResponse>");
}

str soap_csta_clear_call_response() { return soap_csta_empty_response("ClearCallResponse"); }

str soap_csta_directed_pickup_response() {
  return soap_csta_empty_response("DirectedPickupCallResponse");
}

str soap_csta_transfer_call_response(str const& call_id) {
  return soap_csta_envelope(str("<csta:TransferCallResponse>") +
                            csta_leaf("transferredCall", call_id) + "</csta:TransferCallResponse>");
}

str soap_csta_empty_response(char const* response) {
  return soap_csta_envelope(
      str_format("<csta:%S></csta:%S>", str::arg_cstr(response), str::arg_cstr(response)));
}

str soap_csta_dnd_response(bool on) {
  return soap_csta_envelope(str("<csta:GetDoNotDisturbResponse>") +
                            csta_leaf("doNotDisturbOn", on ? str_true : str_false) +
                            "</csta:GetDoNotDisturbResponse>");
}

str csta_forward_list_item(str const& prefix, csta_forwarding const& item) {
  auto const leaf = [&](char const* name, str const& value) {
    return str_format("<%s%S>%m</%s%S>", str::arg_str(prefix), str::arg_cstr(name),
                      str::arg_str(value), str::arg_str(prefix), str::arg_cstr(name));
  };
  str out = leaf("forwardingType", item.type) + leaf("forwardStatus", str_true) +
            leaf("forwardDN", item.destination);
  if (item.type == "forwardNoAns" && item.rings > 0) out += leaf("ringCount", str(item.rings, 0));
  return str("<") + prefix + "forwardListItem>" + out + "</" + prefix + "forwardListItem>";
}

str csta_forwarding_list(str const& prefix, std::vector<csta_forwarding> const& list) {
  str out = str("<") + prefix + "forwardingList>";
  if (list.empty()) {
    out += str_format(
        "<%sforwardListItem><%sforwardStatus>false</%sforwardStatus>"
        "</%sforwardListItem>",
        str::arg_str(prefix), str::arg_str(prefix), str::arg_str(prefix), str::arg_str(prefix));
  }
  for (csta_forwarding const& item : list) out += csta_forward_list_item(prefix, item);
  return out + str("</") + prefix + "forwardingList>";
}

str soap_csta_forward_list_item(csta_forwarding const& item) {
  return csta_forward_list_item(str("csta:"), item);
}

str soap_csta_forwarding_response(std::vector<csta_forwarding> const& list) {
  return soap_csta_envelope(str("<csta:GetForwardingResponse>") +
                            csta_forwarding_list(str("csta:"), list) +
                            "</csta:GetForwardingResponse>");
}

str soap_csta_fault(str const& error) {
  return soap_csta_envelope(str_format(
      "<SOAP-ENV:Fault><SOAP-ENV:faultcode>Client</SOAP-ENV:faultcode><SOAP-ENV:faultstring>"
      "CSTA Error</SOAP-ENV:faultstring><SOAP-ENV:detail><csta:CSTAErrorCode xmlns:csta=\"%S\">"
      "<csta:operation>%m</csta:operation></csta:CSTAErrorCode></SOAP-ENV:detail>"
      "</SOAP-ENV:Fault>",
      str::arg_cstr(csta::ns_ed4), str::arg_str(error)));
}

void soap_csta_result::ok(str const& envelope) {
  status = 200;
  reason = "Ok";
  reply = envelope;
}

void soap_csta_result::fault(char const* status_text, char const* error) {
  status = 500;
  reason = status_text;
  reply = soap_csta_fault(str(error));
}

str soap_csta_device(str const& device) {
  int const at = device.rfind("@");
  return at >= 0 && at + 1 < device.length() ? device : device + "@localhost";
}

}  // namespace vantrel
