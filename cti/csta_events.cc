// CSTA events to the monitors of an account.
#include "cti/csta_events.h"

#include <set>

#include "admin/directory/account_directory.h"
#include "admin/directory/account_types.h"
#include "config/schema.h"
#include "cti/csta_frames.h"
#include "cti/csta_monitors.h"
#include "cti/csta_names.h"
#include "foundation/format.h"
#include "foundation/hooks.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "server/web_connection.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/sessions.h"

namespace vantrel {

namespace {

// One party of a call: its text and the domain its host names (0: none).
struct party {
  str text;
  int domain = 0;
};

party party_of(str const& from_or_to) {
  from_to_spec const spec(from_or_to);
  sip_uri const& uri = spec.addr_spec();
  str const host = uri.get_host();
  party p;
  p.domain = find_domain(host);
  p.text = call_hook(provisioning_hook, &provisioning_hooks::format_number_for_display, p.domain,
                     uri.get_user());
  if (p.domain != 0) p.text += str("@") + host;
  return p;
}

// Elements of event documents; every value is escaped.
str event_leaf(char const* name, str const& value) {
  return str_format("<%S>%m</%S>", str::arg_cstr(name), str::arg_str(value), str::arg_cstr(name));
}

str event_device(char const* name, str const& device) {
  return str_format("<%S><deviceIdentifier>%m</deviceIdentifier></%S>", str::arg_cstr(name),
                    str::arg_str(device), str::arg_cstr(name));
}

str event_connection(char const* name, str const& call_id, str const& device) {
  return str_format("<%S><callID>%m</callID><deviceID>%m</deviceID></%S>", str::arg_cstr(name),
                    str::arg_str(call_id), str::arg_str(device), str::arg_cstr(name));
}

// The document of one event for one monitor: the declaration, the root in
// the edition 4 namespace, the monitor id, the children, then `extra`.
str event_document(char const* name, int monitor, str const& children, str const& extra = str()) {
  return str_format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><%S xmlns=\"%S\"><monitorCrossRefID>%d"
      "</monitorCrossRefID>%s%s</%S>",
      str::arg_cstr(name), str::arg_cstr(csta::ns_ed4), str::arg_int(monitor),
      str::arg_str(children), str::arg_str(extra), str::arg_cstr(name));
}

// Sends the event to each monitor, in ascending order of monitor id.
void send_to_monitors(std::set<int> const& monitors, char const* name, str const& children) {
  for (int monitor : monitors) {
    if (monitor != 0) csta_send_event(monitor, event_document(name, monitor, children));
  }
}

// The session of the monitor; null when the monitor or its session is gone.
session const* monitor_session(int monitor) {
  str const id = csta_session_of_monitor(monitor);
  if (id.empty()) return nullptr;
  auto const it = sessions.find(id);
  return it == sessions.end() ? nullptr : &it->second;
}

str const no_redirection = str("<lastRedirectionDevice><notKnown/></lastRedirectionDevice>");

str delivered(str const& call_id, str const& device, party const& calling, party const& called,
              char const* local) {
  return event_connection("connection", call_id, device) +
         event_device("alertingDevice", called.text) + event_device("callingDevice", calling.text) +
         event_device("calledDevice", called.text) + no_redirection +
         event_leaf("localConnectionInfo", str(local)) + event_leaf("cause", str("normal"));
}

void send_established(int leg, std::set<int> const& monitors, str const& call_id, str const& device,
                      bool inbound, party const& calling, party const& called) {
  party const& near = inbound ? called : calling;
  party const& far = inbound ? calling : called;
  str const children =
      event_connection("establishedConnection", call_id, device) +
      event_device("answeringDevice", near.text) + event_device("callingDevice", far.text) +
      event_device("calledDevice", near.text) + no_redirection +
      event_leaf("localConnectionInfo", str("connected")) + event_leaf("cause", str("normal"));
  str listener;  // built for the first listener only
  for (int monitor : monitors) {
    if (monitor == 0) continue;
    session const* s = monitor_session(monitor);
    if (!s) continue;
    bool const private_elements = session_variable(*s, str("appid")) == csta::listener_application;
    if (private_elements && listener.empty()) {
      int const object = tables::legs.get(leg, "ref").to_int();
      listener = event_leaf("inbound", inbound ? str_true : str_false) +
                 event_leaf("callType", tables::cobjs.get(object, "type")) +
                 event_leaf("CMC", tables::cobjs.get(object, "cmc"));
    }
    csta_send_event(monitor, event_document("EstablishedEvent", monitor, children,
                                            private_elements ? listener : str()));
  }
}

}  // namespace

str csta_party_text(str const& from_or_to) { return party_of(from_or_to).text; }

int csta_ring_count(str const& seconds) { return seconds.to_int() / 6 + 1; }

void csta_send_event(int monitor, str const& document) {
  str const id = csta_session_of_monitor(monitor);
  if (id.empty()) {
    log_line(log_webserver, 5,
             str_format("CSTA: Could not find session id for monitor id %d to send %s",
                        str::arg_int(monitor), str::arg_str(document)));
    return;
  }
  auto const it = sessions.find(id);
  if (it == sessions.end()) {
    log_line(log_webserver, 5,
             str_format("CSTA: No session for id %s to send %s", str::arg_str(session_tag(id)),
                        str::arg_str(document)));
    return;
  }
  int const socket = session_variable(it->second, str("tcp_socket")).to_int();
  if (socket <= 0) return;
  auto const connection = http_connections.find(socket);
  if (connection == http_connections.end()) return;
  str const frame = csta_frame(str(csta::event_invoke_id), document);
  if (!frame.empty()) web_send(connection->second, frame);
}

void csta_call_event(int leg, str const&, str const& state_text, str const& reason) {
  int const account = tables::legs.get(leg, "ext").to_int();
  if (account <= 0) return;
  str const device = get_user_address(account);
  std::set<int> const monitors = csta_monitors_of_device(device);
  if (monitors.empty()) return;
  str const call_id = tables::legs.get(leg, "cid");
  str const state = state_text.empty() ? tables::legs.get(leg, "state") : state_text;
  bool const inbound = tables::legs.get(leg, "inbound") == "true";
  party const calling = party_of(tables::legs.get(leg, "from"));
  party const called = party_of(tables::legs.get(leg, "to"));
  if (log_wanted_domain(log_webserver, 8, called.domain)) {
    log_line_domain(
        log_webserver, 8, called.domain,
        str_format("CSTA: leg=%d, device=%s, inbound=%s, Calling=%s, Called=%s, "
                   "State=%s, call id = %s",
                   str::arg_int(leg), str::arg_str(device),
                   str::arg_str(inbound ? str_true : str_false), str::arg_str(calling.text),
                   str::arg_str(called.text), str::arg_str(state), str::arg_str(call_id)));
  }
  if (state == "alerting") {
    send_to_monitors(monitors, "DeliveredEvent",
                     delivered(call_id, device, calling, called, "alerting"));
  } else if (state == "ringback") {
    send_to_monitors(monitors, "ServiceInitiatedEvent",
                     event_connection("initiatedConnection", call_id, device) +
                         event_device("initiatingDevice", calling.text) +
                         event_leaf("localConnectionInfo", str("initiated")) +
                         event_leaf("cause", str("normal")));
    send_to_monitors(monitors, "OriginatedEvent",
                     event_connection("originatedConnection", call_id, device) +
                         event_device("callingDevice", calling.text) +
                         event_device("calledDevice", called.text) +
                         event_leaf("localConnectionInfo", str("connected")) +
                         event_leaf("cause", str("normal")));
    send_to_monitors(monitors, "DeliveredEvent",
                     delivered(call_id, device, calling, called, "connected"));
  } else if (state == "connected") {
    send_established(leg, monitors, call_id, device, inbound, calling, called);
  } else if (state == "terminated" || state == "idle") {
    if (reason == "redirected") {
      send_to_monitors(monitors, "DivertedEvent",
                       event_connection("connection", call_id, device) +
                           event_device("divertingDevice", device) +
                           event_device("newDestination", tables::legs.get(leg, "redirect")) +
                           "<lastRedirectionDevice><numberDialed/></lastRedirectionDevice>" +
                           event_leaf("localConnectionInfo", str("null")) +
                           event_leaf("cause", reason));
    } else {
      send_to_monitors(monitors, "ConnectionClearedEvent",
                       event_connection("droppedConnection", call_id, device) +
                           event_device("releasingDevice", device) +
                           event_leaf("localConnectionInfo", str("null")) +
                           event_leaf("cause", str("normalClearing")));
    }
  } else if (state == "onhold" || state == "holding") {
    send_to_monitors(monitors, "HeldEvent",
                     event_connection("heldConnection", call_id, device) +
                         event_device("holdingDevice", device) +
                         event_leaf("cause", str("consultation")));
  }
}

void csta_notify_settings(int account, str const& name, str const& value) {
  str const device = get_user_address(account);
  std::set<int> const monitors = csta_monitors_of_device(device);
  if (monitors.empty()) return;
  log_line_domain(
      log_webserver, 8, get_user_domain(account),
      str_format("CSTA: notifying the %s=%s for %s", str::arg_str(name),
                 str::arg_str(value.empty() ? str("empty") : value), str::arg_str(device)));
  // A ring count of 0 leaves the element out (only no-answer has one).
  auto const forwarding = [&](char const* type, str const& status, str const& target, int rings) {
    str children = event_device("device", device) + event_leaf("forwardingType", str(type)) +
                   event_leaf("forwardStatus", status) + event_leaf("forwardTo", target);
    if (rings > 0) children += event_leaf("ringCount", str(rings, 0));
    send_to_monitors(monitors, "ForwardingEvent", children);
  };
  str const on_off = value.empty() ? str_false : str_true;
  if (name == "dnd") {
    send_to_monitors(monitors, "DoNotDisturbEvent",
                     event_leaf("device", device) + event_leaf("doNotDisturbOn", value));
  } else if (name == "cfa") {
    forwarding("forwardImmediate", on_off, value, 0);
  } else if (name == "cfb") {
    forwarding("forwardBusy", on_off, value, 0);
  } else if (name == "cfn") {
    forwarding("forwardNoAns", on_off, value,
               csta_ring_count(get_extension_value(account, str("cfn_timeout"))));
  } else if (name == "cfn_timeout") {
    str const target = get_extension_value(account, str("cfn"));
    if (!target.empty()) forwarding("forwardNoAns", str_true, target, csta_ring_count(value));
  } else if (name == "REGISTER") {
    send_to_monitors(monitors, value == "true" ? "BackInServiceEvent" : "OutOfServiceEvent",
                     event_device("device", device));
  }
}

}  // namespace vantrel
