// A trunk's REGISTER: building and sending it, and handling its final
// responses (sequence check, flow, granted time, refresh or retry timer,
// TrunkStatus).

#include "config/run_mutex.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/mutex.h"
#include "sip/message/quoting.h"
#include "sip/registrar/trunk.h"
#include "sip/transport/hooks.h"

namespace vantrel {

namespace {

constexpr int retry_seconds = 60;

// A line to the given category and, for a tenant trunk, its domain log.
void trunk_log(trunk const& t, int category, int level, str const& message) {
  log_line(category, level, message);
  if (t.domain > 0 && log_domain_enabled(category, level, t.domain))
    log_add_message(category, level, t.domain, message);
}

void report_status(trunk const& t, sip_message const& response, str const& minor, str const& report) {
  str const message = str_format("%d %s", str::arg_int(response.code), str::arg_str(response.reason));
  call_hook(trunk_hook, &trunk_hooks::trunk_status, str(t.name), message, minor, report);
}

void arm_refresh(trunk& t, int seconds) {
  t.refresh_timer.callback(sip_timeout_queue, int64_t{seconds} * ms_to_ns(1000),
                           callback_argument(refresh_procedure, t.name));
}

// The Contact of the REGISTER: our address placeholders (the mapped address
// when one is known), the transport placeholder and the line token.
str register_contact(trunk const& t) {
  str user = t.account;
  if (!t.username.empty()) {
    int const at = t.username.find(str("@"));
    if (at < 0 || at + 1 >= t.username.length()) user = at < 0 ? t.username : t.username.leftstr(at);
  }
  str host = "{x-pre-adr}";
  str port = "{x-pre-port}";
  str const& adr = t.mapped_address.adr;
  bool zero = true;
  for (int i = 0; i < adr.length(); i++) zero = zero && adr[i] == '\0';
  if ((adr.length() == 4 || adr.length() == 16) && !zero) host = ip_adr_to_str(adr, 1);
  if (t.mapped_address.port != 0) port = str(t.mapped_address.port, 0);
  sip_uri uri(str("sip"), user, host, port);
  uri.set_parameter(str("transport"), str("{x-pre-trans}"));
  uri.set_parameter(str("line"), t.line);
  from_to_spec contact(uri);
  str text = contact.serialize();
  if (t.use_uuid == 1 && !t.uuid.empty()) text += str(";+sip.instance=\"<") + t.uuid + ">\"";
  return text;
}

sip_message build_register(trunk& t) {
  str const host = trunk_hostport_host(t.registrar);
  str const port = trunk_hostport_port(t.registrar);
  sip_message m;
  m.is_request = 1;
  m.method = "REGISTER";
  m.cseq_method = "REGISTER";
  from_to_spec from(sip_uri(str("sip"), t.account, host, port));
  if (!t.display_name.empty()) from.set_display_name(t.display_name);
  m.to = from;
  from.set_tag(t.from_tag);
  m.from = from;
  m.call_id = t.call_id;
  m.uri = sip_uri(str("sip"), str(), host, port);
  m.add_other_header(str("User-Agent"), ctrl_read_registry(setting::app_user_agent) + "/5.1.1");
  m.add_contact(register_contact(t));
  m.expires = t.expires.empty() ? str("3600") : t.expires;
  if (!t.proxy_require.empty()) m.add_other_header(str("Proxy-Require"), t.proxy_require);
  if (t.nortel_firewall != 0) m.add_other_header(str("Proxy-Require"), str("com.nortelnetworks.firewall"));
  m.add_other_header(str("Supported"), str("outbound"));
  if (!t.auth.header_name.empty()) {
    challenge_state state = t.auth;
    str const credentials = trunk_authorization(state, m.uri.serialize());
    if (!credentials.empty()) {
      t.auth = state;
      m.add_other_header(t.auth.header_name, credentials);
    }
  }
  m.outbound_proxy = t.outbound_proxy;
  if (t.flow_transport.valid())
    m.destinations = str_format("%s %s %d\r\n", str::arg_str(t.flow_transport.serialize()),
                                str::arg_str(ip_adr_to_str(t.flow_address.adr, 1)),
                                str::arg_int(t.flow_address.port));
  m.auth_user = t.username;
  m.auth_password = t.password;
  m.domain = t.domain;
  m.trunk = t.name;
  return m;
}

}  // namespace

void send_trunk_register(trunk& t) {
  srv_run_mutex.must_own("send_trunk_register", __LINE__);
  if (t.disabled != 0) {
    t.log(5, str_format("Trunk %s is disabled. Not sending registration", str::arg_str(t.trunk_name)));
    return;
  }
  t.register_message = build_register(t);
  metrics_request_sent(t.metrics, t.register_message.uri.get_host());
  t.reg_state = 5;
  t.log(8, str_format("Trunk %s: Sending registration to %s", str::arg_str(t.trunk_name),
                      str::arg_str(t.outbound_proxy)));
  sip_message copy = t.register_message;
  call_hook(trunk_hook, &trunk_hooks::send_packet, copy);
}

int unregister_trunks() {
  mutex_guard guard(srv_run_mutex, "unregister_trunks", __LINE__);
  int sent = 0;
  for (auto& entry : srvtrunks()) {
    trunk& t = entry.second;
    if (t.registered == 0 || t.disabled != 0 || t.call_id.empty()) continue;
    t.refresh_timer.clear();
    t.keepalive_timer.clear();
    sip_message m = build_register(t);
    m.expires = "0";
    t.unregistering = 1;
    t.log(5, str_format("Trunk %s: Unregistering", str::arg_str(t.trunk_name)));
    call_hook(trunk_hook, &trunk_hooks::send_packet, m);
    sent++;
  }
  return sent;
}

int trunks_unregistering() {
  mutex_guard guard(srv_run_mutex, "trunks_unregistering", __LINE__);
  int waiting = 0;
  for (auto const& entry : srvtrunks()) waiting += entry.second.unregistering;
  return waiting;
}

void send_trunk_register_named(str const& name) {
  srv_run_mutex.must_own("send_trunk_register_named", __LINE__);
  auto const i = srvtrunks().find(name);
  if (i != srvtrunks().end()) send_trunk_register(i->second);
}

int trunk_granted_time(sip_message const& response, str const& line) {
  auto const& contacts = response.contacts;
  if (contacts.empty()) return 0;
  if (contacts.size() == 1) {
    str const e = contacts.front().get_parameter(str("expires"));
    return (e.empty() ? response.expires : e).to_int();
  }
  if (!line.empty()) {
    for (auto const& c : contacts)
      if (c.addr_spec().get_parameter(str("line")) == line) return c.get_parameter(str("expires")).to_int();
  }
  log_line(log_sip, 4,
           str_format("Registrar returned %d bindings, but line parameter has been erased",
                      str::arg_int(static_cast<int>(contacts.size()))));
  int granted = 0;
  for (auto const& c : contacts) {
    int const e = c.get_parameter(str("expires")).to_int();
    if (granted == 0 || e < granted) granted = e;
  }
  return granted;
}

int trunk_refresh_delay(int granted, str const& fraction, str const& minimum, int keepalive_interval,
                        int keepalive_method) {
  if (keepalive_interval > 0 && keepalive_method == 0) granted = 2 * keepalive_interval;
  int delay = 0;
  if (fraction.empty()) {
    delay = granted / 2;
  } else {
    delay = static_cast<int>(static_cast<int64_t>(granted) * fraction.to_int() / 256);
    int const least = minimum.to_int();
    if (delay < least) delay = least;
  }
  // A refresh sooner than a second would loop REGISTERs toward the provider.
  return delay < 1 ? 1 : delay;
}

void handle_trunk_register_response(trunk& t, sip_message const& response) {
  srv_run_mutex.must_own("handle_trunk_register_response", __LINE__);
  if (response.code < 200) return;
  int const next = call_hook(trunk_hook, &trunk_hooks::current_dialog_cseq, str("REGISTER"),
                             response.call_id, response.from.tag());
  if (next != 0 && static_cast<int64_t>(response.cseq) + 1 != next) {
    trunk_log(t, log_register, 5,
              str_format("Received out of sequence response on trunk %s (%s)", str::arg_str(t.name),
                         str::arg_str(t.trunk_name)));
    return;
  }
  if (t.unregistering != 0) {
    t.unregistering = 0;
    t.registered = 0;
    t.log(5, str_format("Trunk %s: Unregistered with code %d", str::arg_str(t.trunk_name),
                        str::arg_int(response.code)));
    return;
  }
  bool const failed = response.code >= 300;
  if (failed && t.flow_transport.valid()) {
    trunk_log(t, log_register, 5,
              str_format("Clearing outbound proxy for trunk %s (%s)", str::arg_str(t.name),
                         str::arg_str(t.trunk_name)));
    t.flow_transport.clear();
    t.flow_address = ip_port();
    t.flow_socket.clear();
  } else if (!failed && !t.flow_transport.valid()) {
    t.flow_transport = response.transport;
    t.flow_address = response.address;
    t.flow_socket = response.socket;
  }
  check_nortel_firewall(t, response);
  str const info = response.get_other_header(str("Authentication-Info"), str());
  if (!info.empty()) {
    str const next_nonce = get_list_parameter(info, str("nextnonce"), ',');
    if (!next_nonce.empty()) t.auth.nonce = next_nonce;
  }
  if (failed) {
    t.registered = 0;
    t.log(5, str_format("Registration on trunk %s (%s) failed with code %d. Retry in 60 seconds",
                        str::arg_str(t.name), str::arg_str(t.trunk_name), str::arg_int(response.code)));
    str const report = metrics_on_response(t.metrics, response.code, 0);
    report_status(t, response, str("Registration failed, retry after 60 seconds"), report);
    t.keepalive_timer.clear();
    arm_refresh(t, retry_seconds);
    return;
  }
  int granted = trunk_granted_time(response, t.line);
  if (granted < 1) {
    str const report = metrics_on_response(t.metrics, response.code, granted);
    report_status(t, response, str("No refresh interval"), report);
    arm_refresh(t, retry_seconds);
    t.registered = 0;
    return;
  }
  if (t.keepalive_interval > 0 && t.keepalive_method == 0) granted = 2 * t.keepalive_interval;
  int const delay = trunk_refresh_delay(granted, t.fraction, t.minimum, 0, 0);
  str const report = metrics_on_response(t.metrics, response.code, granted);
  report_status(t, response, str_format("%d s", str::arg_int(delay)), report);
  arm_refresh(t, delay);
  t.registered = 1;
  t.log(8, str_format("Trunk %s: setup callback to send re-registration after %d seconds",
                      str::arg_str(t.name), str::arg_int(delay)));
  if (response.transport.is_reliable() && response.connection.empty())
    call_hook(transport_hook, &transport_hooks::connection_keep_for_call, response.socket, granted + 8);
  choose_keep_alive(t);
}

void trunk_register_response_named(str const& name, sip_message& response) {
  srv_run_mutex.must_own("trunk_register_response_named", __LINE__);
  auto const i = srvtrunks().find(name);
  if (i != srvtrunks().end()) handle_trunk_register_response(i->second, response);
}

str trunk_name_of_call_id(str const& call_id) {
  auto const i = find_from_index(trunk_call_ids(), call_id);
  return i == srvtrunks().end() ? str() : i->second.name;
}

challenge_state* trunk_challenge_of_call_id(str const& call_id) {
  auto const i = find_from_index(trunk_call_ids(), call_id);
  return i == srvtrunks().end() ? nullptr : &i->second.auth;
}

}  // namespace vantrel
