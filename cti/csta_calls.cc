// CSTA call control requests over a connection and over SOAP.
#include "cti/csta_calls.h"

#include "admin/directory/account_directory.h"
#include "call_control/hangup.h"
#include "call_control/hold.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/schema.h"
#include "cti/csta_frames.h"
#include "cti/csta_names.h"
#include "apps/group/click_to_dial.h"
#include "cti/csta_neighbours.h"
#include "cti/csta_sessions.h"
#include "cti/csta_soap.h"
#include "cti/internal/csta_devices.h"
#include "cti/internal/parameters.h"
#include "engine_control/dialog_handlers.h"
#include "engine_control/dialog_requests.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "routing/outbound/number_forms.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

using cti_internal::device_right;
using cti_internal::parameters;

char const* const busy_here = "Busy Here";

// One call a request names: the device's account and its leg.
struct named_call {
  str call_id;
  str device;
  int account = 0;
  int leg = 0;
};

// The leg of the call id when it belongs to the account; otherwise 0 and
// "invalidCallID".
int own_leg(str const& call_id, int account, char const*& error) {
  int const leg = csta_find_leg(call_id);
  if (leg == 0 || tables::legs.get(leg, "ext").to_int() != account) {
    error = csta::invalid_call_id;
    return 0;
  }
  return leg;
}

// The structured parameter (callID, deviceID) of a request over a
// connection: a device the session may watch, and its own leg of the call.
bool find_call(csta_call const& call, str const& raw, char const* request, named_call& out,
               char const*& error) {
  parameters const p(raw);
  out.call_id = p.get("callID");
  out.device = p.get("deviceID");
  out.account = cti_internal::csta_device_account(csta_connection_session(call), out.device, false,
                                                  device_right::watch, request, error);
  if (out.account != 0) out.leg = own_leg(out.call_id, out.account, error);
  return out.leg != 0;
}

// heldCall and activeCall: the device of the active call, both legs its own.
bool find_two_calls(csta_call const& call, char const* request, named_call& held,
                    named_call& active, char const*& error) {
  parameters const p(call.body);
  if (!find_call(call, p.raw("activeCall"), request, active, error)) return false;
  held.call_id = parameters(p.raw("heldCall")).get("callID");
  held.account = active.account;
  held.leg = own_leg(held.call_id, active.account, error);
  return held.leg != 0;
}

// Holds ("recvonly") or retrieves ("sendrecv") the leg as a hold reported
// by the engine would.
void hold(int leg, char const* direction) {
  dialog_hold_input input;
  input.call_id = tables::legs.get(leg, "id");
  input.state = direction;
  handle_dialog_hold(input);
}

void hang_up_call_of(int leg) {
  hangup_call(tables::legs.get(leg, "ref").to_int(), 486, str(busy_here));
}

// Routes the other party of the leg's call to the destination as if it had
// dialled it, ending every other leg (the device's included). The leg
// that stays; 0 when there is none.
int reroute(int account, int leg, str const& destination, bool deflect) {
  int const other = csta_other_leg(leg);
  if (other == 0) return 0;
  int const object = tables::legs.get(leg, "ref").to_int();
  int const remaining = tables::legs.get(other, "ext").to_int();
  tables::cobjs.set(object, "leg", str(other, 0));
  if (deflect) {
    // The end of the leg then reads as a diversion to the destination.
    tables::legs.set(leg, "redirect", destination);
    tables::legs.set(leg, "reason", "redirected");
  }
  hangup_other_legs(object, other, 486, str(busy_here));
  str const uri = make_domain_uri(destination, get_user_domain(account)).serialize();
  route_call_to_account(remaining, dial_plan_of_account(remaining), object, uri, str());
  return other;
}

}  // namespace

hook_set<csta_group_hooks> csta_group_hook({
    .start_c2d_call = start_c2d_call,
    .start_c2d2_call = start_c2d2_call,
});

namespace {

str click_to_dial(bool connect, int account, str const& source, str const& destination) {
  return call_hook(csta_group_hook,
                   connect ? &csta_group_hooks::start_c2d2_call : &csta_group_hooks::start_c2d_call,
                   account, source, destination);
}

void answer(csta_call& call, char const* error, str const& xml) {
  if (error) {
    csta_answer_error(call, error);
  } else {
    csta_answer(call, xml);
  }
}

str empty(char const* response) { return csta_empty_response(str(response)); }

// Nothing follows an at sign (or there is none).
bool without_domain(str const& device) {
  int const at = device.rfind("@");
  return at < 0 || at + 1 >= device.length();
}

str domain_part(str const& device) {
  int const at = device.rfind("@");
  return at < 0 ? str() : device.midstr(at + 1, device.length() - at - 1);
}

str call_response(char const* root, char const* holder, str const& call_id, str const& device) {
  return csta_document_start("UTF-8", root, csta::ns_ed4, false) +
         str_format("<%S><callID>%m</callID><deviceID>%m</deviceID></%S></%S>\r\n",
                    str::arg_cstr(holder), str::arg_str(call_id), str::arg_str(device),
                    str::arg_cstr(holder), str::arg_cstr(root));
}

}  // namespace

int csta_other_leg(int leg) {
  str const object = tables::legs.get(leg, "ref");
  if (object.empty()) return 0;
  int other = 0;
  for (int id : tables::legs.search(str("ref"), object, 2147483647, 0, false)) {
    if (id != leg && id > other) other = id;
  }
  return other;
}

str csta_make_call_response(str const& call_id, str const& device) {
  return call_response("MakeCallResponse", "callingDevice", call_id, device);
}

str csta_consultation_call_response(str const& call_id, str const& device) {
  return call_response("ConsultationCallResponse", "initiatedCall", call_id, device);
}

void csta_make_call(csta_call& call) {
  parameters const p(call.body);
  str const calling = p.get("callingDevice");
  session const* s = csta_connection_session(call);
  int account = 0;
  if (without_domain(calling)) {
    if (s)
      account = find_account(session_variable(*s, str("domain")).to_int(), calling, false, false);
  } else {
    account = find_account_by_address(calling, false);
  }
  char const* error = nullptr;
  account = cti_internal::csta_checked_account(s, account, device_right::watch, "MakeCall", error);
  if (account != 0 && get_user_registrations(account, str()).empty()) {
    error = csta::invalid_device_state;
  }
  str call_id;
  if (!error) {
    call_id = click_to_dial(p.get("autoOriginate").equal_nocase("doNotPrompt"), account,
                            get_user_name(account), p.get("calledDirectoryNumber"));
  }
  answer(call, error, csta_make_call_response(call_id, calling));
}

void csta_answer_call(csta_call& call) {
  named_call c;
  char const* error = nullptr;
  if (find_call(call, parameters(call.body).raw("callToBeAnswered"), "AnswerCall", c, error)) {
    post_send_notify_talk(c.call_id, str("talk"));
  }
  answer(call, error, empty("AnswerCallResponse"));
}

void csta_clear_connection(csta_call& call) {
  named_call c;
  char const* error = nullptr;
  if (find_call(call, parameters(call.body).raw("connectionToBeCleared"), "ClearConnection", c,
                error)) {
    hang_up_call_of(c.leg);
  }
  answer(call, error, empty("ClearConnectionResponse"));
}

void csta_hold_call(csta_call& call) {
  named_call c;
  char const* error = nullptr;
  if (find_call(call, parameters(call.body).raw("callToBeHeld"), "HoldCall", c, error)) {
    // A held call is retrieved: the request toggles.
    hold(c.leg, tables::legs.get(c.leg, "state") == "holding" ? "sendrecv" : "recvonly");
  }
  answer(call, error, empty("HoldCallResponse"));
}

void csta_retrieve_call(csta_call& call) {
  named_call c;
  char const* error = nullptr;
  if (find_call(call, parameters(call.body).raw("callToBeRetrieved"), "RetrieveCall", c, error)) {
    hold(c.leg, "sendrecv");
  }
  answer(call, error, empty("RetrieveCallResponse"));
}

void csta_reconnect_call(csta_call& call) {
  named_call held, active;
  char const* error = nullptr;
  if (find_two_calls(call, "ReconnectCall", held, active, error)) {
    hang_up_call_of(active.leg);
    hold(held.leg, "sendrecv");
  }
  answer(call, error, empty("ReconnectCallResponse"));
}

void csta_alternate_call(csta_call& call) {
  named_call held, active;
  char const* error = nullptr;
  if (find_two_calls(call, "AlternateCall", held, active, error)) {
    hold(active.leg, "recvonly");
    hold(held.leg, "sendrecv");
  }
  answer(call, error, empty("AlternateCallResponse"));
}

void csta_consultation_call(csta_call& call) {
  parameters const p(call.body);
  named_call c;
  char const* error = nullptr;
  str call_id;
  if (find_call(call, p.raw("existingCall"), "ConsultationCall", c, error)) {
    hold(c.leg, "recvonly");
    call_id = click_to_dial(true, c.account, get_user_name(c.account), p.get("consultedDevice"));
  }
  answer(call, error, csta_consultation_call_response(call_id, c.device));
}

void csta_transfer_call(csta_call& call) {
  named_call held, active;
  char const* error = nullptr;
  if (find_two_calls(call, "TransferCall", held, active, error)) {
    log_line_domain(log_webserver, 5, get_user_domain(active.account),
                    str("CSTA: Attended transfer not supported yet"));
    error = csta::service_not_supported;
  }
  answer(call, error, str());
}

void csta_single_step_transfer_call(csta_call& call) {
  parameters const p(call.body);
  named_call c;
  char const* error = nullptr;
  if (find_call(call, p.raw("activeCall"), "SingleStepTransferCall", c, error)) {
    str const destination = p.get("transferredTo");
    if (destination.empty()) {
      error = csta::invalid_called_device_id;
    } else if (reroute(c.account, c.leg, destination, false) == 0) {
      error = csta::invalid_call_id;
    }
  }
  answer(call, error, empty("SingleStepTransferCallResponse"));
}

void csta_deflect_call(csta_call& call) {
  parameters const p(call.body);
  named_call c;
  char const* error = nullptr;
  if (find_call(call, p.raw("callToBeDiverted"), "DeflectCall", c, error)) {
    str const destination = p.get("newDestination");
    if (destination.empty()) {
      error = csta::invalid_called_device_id;
    } else if (reroute(c.account, c.leg, destination, true) == 0) {
      error = csta::invalid_call_id;
    }
  }
  answer(call, error, empty("DeflectCallResponse"));
}

void soap_csta_make_call(session const& s, str const& content, int& status, str& reason,
                         str& reply) {
  soap_csta_result result{status, reason, reply};
  parameters const p(content);
  str calling = p.get("callingDevice");
  str called = p.get("calledDirectoryNumber");
  if (without_domain(calling)) {
    calling = soap_csta_device(calling);
  } else {
    called = str_format("%s@%s", str::arg_str(called), str::arg_str(domain_part(calling)));
  }
  int const found = find_account_by_address(calling, false);
  if (found == 0 || called.empty()) {
    result.fault("Internal Server Error", csta::invalid_called_device_id);
    return;
  }
  char const* error = nullptr;
  int const account =
      cti_internal::csta_checked_account(&s, found, device_right::watch, "MakeCall", error);
  if (error) {
    result.fault("Internal Server Error", error);
    return;
  }
  // The other way round from the connection's request.
  str const call_id = click_to_dial(!p.get("autoOriginate").equal_nocase("doNotPrompt"), account,
                                    get_user_name(account), called);
  result.ok(soap_csta_make_call_response(call_id, calling));
}

void soap_csta_clear_call(session const& s, str const& content, int& status, str& reason,
                          str& reply) {
  soap_csta_result result{status, reason, reply};
  int const leg = csta_find_leg(parameters(content).get("callToBeCleared"));
  if (leg == 0) {
    result.fault("Internal Server Error", csta::invalid_connection_identifier);
    return;
  }
  // The request names no device: the leg's own extension is the one the
  // session must be allowed to watch.
  int const owner = tables::legs.get(leg, "ext").to_int();
  char const* error = nullptr;
  if (owner != 0) {
    cti_internal::csta_checked_account(&s, owner, device_right::watch, "ClearCall", error);
  } else if (!session::is_admin(s.type)) {
    error = csta::privilege_violation;
  }
  if (error) {
    result.fault("Internal Server Error", error);
    return;
  }
  hang_up_call_of(leg);
  result.ok(soap_csta_clear_call_response());
}

void soap_csta_directed_pickup(session const& s, str const& content, int& status, str& reason,
                               str& reply) {
  soap_csta_result result{status, reason, reply};
  parameters const p(content);
  str const requesting = p.get("requestingDevice");
  int const found = find_account_by_address(requesting, false);
  if (found == 0) {
    result.fault("Internal Server Error", csta::invalid_called_device_id);
    return;
  }
  char const* error = nullptr;
  int const account =
      cti_internal::csta_checked_account(&s, found, device_right::watch, "DirectedPickup", error);
  if (error) {
    result.fault("Internal Server Error", error);
    return;
  }
  int const at = requesting.find("@");
  str const destination =
      tables::domains.get(get_user_domain(account), "code_pickup") + p.get("ringingUser");
  click_to_dial(true, account, at < 0 ? requesting : requesting.leftstr(at), destination);
  result.ok(soap_csta_directed_pickup_response());
}

void soap_csta_transfer_call(session const& s, str const& content, int& status, str& reason,
                             str& reply) {
  soap_csta_result result{status, reason, reply};
  parameters const p(content);
  str device = p.get("deviceID");
  if (without_domain(device)) {
    device = str_format("%s@%s", str::arg_str(device), str::arg_str(p.get("domain")));
  }
  int const found = find_account_by_address(device, false);
  if (found == 0) {
    result.fault("Internal Server Error", csta::invalid_call_id);
    return;
  }
  char const* error = nullptr;
  int const account =
      cti_internal::csta_checked_account(&s, found, device_right::watch, "TransferCall", error);
  int const leg = account == 0 ? 0 : own_leg(p.get("callID"), account, error);
  if (error) {
    result.fault("Internal Server Error", error);
    return;
  }
  str const destination = p.get("transferredTo");
  int const other = destination.empty() ? 0 : reroute(account, leg, destination, false);
  if (other == 0) {
    result.fault("Internal Server Error", csta::invalid_called_device_id);
    return;
  }
  result.ok(soap_csta_transfer_call_response(tables::legs.get(other, "cid")));
}

}  // namespace vantrel
