// CSTA feature requests: forwarding, do not disturb, message waiting.
#include "cti/csta_features.h"

#include <string>

#include "admin/accounts/account_settings.h"
#include "admin/directory/account_directory.h"
#include "admin/directory/account_types.h"
#include "apps/voicemail/extension_state.h"
#include "apps/voicemail/mwi.h"
#include "cti/access.h"
#include "cti/csta_events.h"
#include "cti/csta_frames.h"
#include "cti/csta_names.h"
#include "cti/csta_sessions.h"
#include "cti/internal/csta_devices.h"
#include "cti/internal/parameters.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

using cti_internal::parameters;

using feature_right = cti_internal::device_right;

// The extension the device names when the session may act on it (or
// watch it); otherwise 0 and the error value that refuses the request.
int feature_account(session const* s, str const& device, feature_right needed, char const* request,
                    char const*& error) {
  return cti_internal::csta_device_account(s, device, true, needed, request, error);
}

// Writes the forwarding the parameters describe; the error value of an
// unknown type (nothing written), else null.
char const* write_forwarding(int account, parameters const& p) {
  str const type = p.get("forwardingType");
  bool const on = p.get("activateForward") == "true";
  str const target = on ? p.get("forwardDN") : str();
  if (type == "forwardImmediate") {
    set_account_setting(account, str("cfa"), target);
  } else if (type == "forwardBusy") {
    set_account_setting(account, str("cfb"), target);
  } else if (type == "forwardNoAns") {
    set_account_setting(account, str("cfn"), target);
    if (on) {
      int64_t const seconds = static_cast<int64_t>(p.get("ringCount").to_int()) * 6;
      set_account_setting(account, str("cfn_timeout"), str(std::to_string(seconds)));
    }
  } else {
    return csta::invalid_forwarding_type;
  }
  return nullptr;
}

bool dnd_on(int account) { return get_extension_value(account, str("dnd")) == "true"; }

// One answer of a connection handler: the error document or the answer.
void feature_answer(csta_call& call, char const* error, str const& xml) {
  if (error) {
    csta_answer_error(call, error);
  } else {
    csta_answer(call, xml);
  }
}

str flag_response(char const* root, char const* element, bool on) {
  return csta_document_start("UTF-8", root, csta::ns_ed3, false) +
         str_format("<%S>%s</%S></%S>", str::arg_cstr(element),
                    str::arg_str(on ? str_true : str_false), str::arg_cstr(element),
                    str::arg_cstr(root));
}

// Runs a SOAP twin: resolves the completed device with the right needed,
// then `act` (which returns the envelope or sets `error`).
template <class action>
void soap_feature(session const& s, str const& content, feature_right needed, char const* request,
                  int& status, str& reason, str& reply, action act) {
  parameters const p(content);
  soap_csta_result result{status, reason, reply};
  char const* error = nullptr;
  int const account =
      feature_account(&s, soap_csta_device(p.get("device")), needed, request, error);
  str envelope;
  if (account != 0) envelope = act(account, p, error);
  if (error) {
    result.fault(error, error);
  } else {
    result.ok(envelope);
  }
}

}  // namespace

std::vector<csta_forwarding> csta_forwardings(int account) {
  str const cfa = get_extension_value(account, str("cfa"));
  str const cfr = get_extension_value(account, str("cfr"));
  if (!cfa.empty() || !cfr.empty()) {
    return {{str("forwardImmediate"), cfr.empty() ? cfa : cfr, 0}};
  }
  std::vector<csta_forwarding> list;
  str const cfb = get_extension_value(account, str("cfb"));
  if (!cfb.empty()) list.push_back({str("forwardBusy"), cfb, 0});
  str const cfn = get_extension_value(account, str("cfn"));
  if (!cfn.empty()) {
    list.push_back({str("forwardNoAns"), cfn,
                    csta_ring_count(get_extension_value(account, str("cfn_timeout")))});
  }
  return list;
}

str csta_forwarding_response(std::vector<csta_forwarding> const& list) {
  return csta_document_start("UTF-8", "GetForwardingResponse", csta::ns_ed3, false) +
         csta_forwarding_list(str(), list) + "</GetForwardingResponse>";
}

str csta_dnd_response(bool on) {
  return flag_response("GetDoNotDisturbResponse", "doNotDisturbOn", on);
}

str csta_mwi_response(bool on) {
  return flag_response("GetMessageWaitingIndicatorResponse", "messageWaitingOn", on);
}

void csta_set_forwarding(csta_call& call) {
  parameters const p(call.body);
  char const* error = nullptr;
  int const account = feature_account(csta_connection_session(call), p.get("device"),
                                      feature_right::act, "SetForwarding", error);
  if (account != 0) error = write_forwarding(account, p);
  feature_answer(call, error, csta_empty_response(str("SetForwardingResponse")));
}

void csta_get_forwarding(csta_call& call) {
  char const* error = nullptr;
  int const account =
      feature_account(csta_connection_session(call), parameters(call.body).get("device"),
                      feature_right::watch, "GetForwarding", error);
  feature_answer(call, error,
                 account ? csta_forwarding_response(csta_forwardings(account)) : str());
}

void csta_set_dnd(csta_call& call) {
  parameters const p(call.body);
  str const device = p.get("device");
  char const* error = nullptr;
  int const account = feature_account(csta_connection_session(call), device, feature_right::act,
                                      "SetDoNotDisturb", error);
  if (error == csta::invalid_device_id) {
    log_line(log_webserver, 5,
             str_format("csta_set_dnd: invalid device id %s", str::arg_str(device)));
  }
  if (account != 0) set_account_setting(account, str("dnd"), p.get("doNotDisturbOn"));
  feature_answer(call, error, csta_empty_response(str("SetDoNotDisturbResponse")));
}

void csta_get_dnd(csta_call& call) {
  char const* error = nullptr;
  int const account =
      feature_account(csta_connection_session(call), parameters(call.body).get("device"),
                      feature_right::watch, "GetDoNotDisturb", error);
  feature_answer(call, error, account ? csta_dnd_response(dnd_on(account)) : str());
}

void csta_set_mwi(csta_call& call) {
  parameters const p(call.body);
  str const device = p.get("device");
  char const* error = nullptr;
  int const account = feature_account(csta_connection_session(call), device, feature_right::act,
                                      "SetMessageWaitingIndicator", error);
  if (error == csta::invalid_device_id) {
    log_line(log_webserver, 5,
             str_format("csta_set_mwi: invalid device id %s", str::arg_str(device)));
  }
  if (account != 0) {
    // Only clearing is taken; the notices repeat what voice mail has set.
    if (p.get("messageWaitingOn") == "false") {
      set_account_setting(account, str("vm_indicator"), str());
    }
    notify_message_summary(account, 0);
    notify_xml_message_summary(account, 0);
  }
  feature_answer(call, error, csta_empty_response(str("SetMessageWaitingIndicatorResponse")));
}

void csta_get_mwi(csta_call& call) {
  char const* error = nullptr;
  int const account =
      feature_account(csta_connection_session(call), parameters(call.body).get("device"),
                      feature_right::watch, "GetMessageWaitingIndicator", error);
  bool const waiting =
      account != 0 && get_extension_value(account, str("vm_indicator")).word(0, '/').to_int() != 0;
  feature_answer(call, error, csta_mwi_response(waiting));
}

void soap_csta_set_forwarding(session const& s, str const& content, int& status, str& reason,
                              str& reply) {
  soap_feature(s, content, feature_right::act, "SetForwarding", status, reason, reply,
               [](int account, parameters const& p, char const*& error) {
                 error = write_forwarding(account, p);
                 return soap_csta_empty_response("SetForwardingResponse");
               });
}

void soap_csta_get_forwarding(session const& s, str const& content, int& status, str& reason,
                              str& reply) {
  soap_feature(s, content, feature_right::watch, "GetForwarding", status, reason, reply,
               [](int account, parameters const&, char const*&) {
                 return soap_csta_forwarding_response(csta_forwardings(account));
               });
}

void soap_csta_set_dnd(session const& s, str const& content, int& status, str& reason, str& reply) {
  soap_feature(s, content, feature_right::act, "SetDoNotDisturb", status, reason, reply,
               [](int account, parameters const& p, char const*&) {
                 set_account_setting(account, str("dnd"), p.get("doNotDisturbOn"));
                 return soap_csta_empty_response("SetDoNotDisturbResponse");
               });
}

void soap_csta_get_dnd(session const& s, str const& content, int& status, str& reason, str& reply) {
  soap_feature(s, content, feature_right::watch, "GetDoNotDisturb", status, reason, reply,
               [](int account, parameters const&, char const*&) {
                 return soap_csta_dnd_response(dnd_on(account));
               });
}

}  // namespace vantrel
