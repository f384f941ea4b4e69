// The engine's dialog request readers.
#include "engine_control/engine/dialog_readers.h"

#include <deque>

#include "call_legs/answers.h"
#include "call_legs/call_port.h"
#include "call_legs/in_dialog.h"
#include "call_legs/media_link.h"
#include "call_legs/port_life.h"
#include "call_legs/port_requests.h"
#include "call_legs/port_table.h"
#include "call_legs/route_set.h"
#include "call_legs/rtp_send.h"
#include "call_legs/supervision.h"
#include "engine_control/dialog_events.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dispatch.h"
#include "engine_control/engine/port_control.h"
#include "engine_control/fields.h"
#include "engine_control/lookup_index.h"
#include "foundation/format.h"
#include "foundation/hooks.h"
#include "foundation/log.h"
#include "sip/transport/hooks.h"

namespace vantrel {

namespace {

// The port a request names, or null (lookup_index logs why).
call_port* named(str const& call_id) {
  int const i = lookup_index(call_id);
  return i >= 0 && i < call_port_count ? get_call_port(i) : nullptr;
}

// A port with media only (a paging leg): no SIP dialog at all.
bool media_only(call_port const& port) { return port.mc_ports && !port.is_sip(); }

}  // namespace

void soap_set_dialog_policy(str const& content) {
  set_dialog_policy_input const in = read_set_dialog_policy(content);
  // The port keeps the policy and its held requests; it refuses a policy it
  // did not ask for or has already, so a late answer for a reused index
  // cannot admit another call.
  if (call_port* p = named(in.call_id)) static_cast<void>(set_dialog_policy(*p, in));
}

void soap_set_dialog_credentials(str const& content) {
  set_dialog_credentials_input const in = read_set_dialog_credentials(content);
  call_port* p = named(in.call_id);
  if (!p) return;
  p->policy_user = in.username;
  p->policy_password = in.password;
}

void soap_set_dialog_state(str const& content) {
  set_dialog_state_input const in = read_set_dialog_state(content);
  call_port* port = named(in.call_id);
  // A free port is not brought back: a late state for a released port would
  // leave it in use with nobody to release it.
  if (!port || port->empty()) {
    if (in.state_code < 300) {
      log_line(log_general, 5,
               str_format("Not setting dialog state of non-existing call port (call-id=%s)",
                          str::arg_str(in.call_id)));
    }
    return;
  }
  call_port& p = *port;
  if (media_only(p)) {
    if (in.state_code >= 300) {
      out_dialog_hangup(p.index, "bye", str());
      erase_call_port(p.index);
    }
    return;
  }
  p.state_known = 1;
  set_play_files(p, in.play_file, in.cache);
  set_conference(p, in.conf_dest.empty() ? 0 : in.conf_dest.to_int());
  p.set_play_loop(in.play_loop).set_play_alert(in.play_alert);
  if (in.has_ring_180) p.set_ring_180(in.ring_180);
  if (!in.picture.empty()) p.set_picture(in.picture);
  set_state_code(p, in.state_code, in.state_reason);
  ring_pending_relay(p);
  p.set_conf_moderator(in.moderator);
  start_rtp(p);
}

void soap_set_dialog_timeout(str const& content) {
  soap_fields const f(content);
  call_port* p = named(f.text("CallID"));
  if (!p) return;
  str const name = f.text("Arg1");
  str const expires = f.text("Expires");
  if (expires.empty()) {
    clear_dialog_timer(*p, name);
    return;
  }
  int const ms = expires.to_int();
  set_dialog_timer(*p, ms > 0 ? ms : 0, name, f.text("Arg2"));
}

void soap_clear_dialog_timeout(str const& content) {
  soap_fields const f(content);
  if (call_port* p = named(f.text("CallID"))) p->clear_timeouts();
}

void soap_set_dialog_cid(str const& content) {
  soap_fields const f(content);
  if (call_port* p = named(f.text("CallID")))
    send_cid(*p, f.text("From"), f.text("To"), f.flag_exact("Only"));
}

void soap_delete_call_port(str const& content) {
  soap_fields const f(content);
  if (!f.has("Index")) return;
  int const index = f.integer("Index", -1);
  if (index >= 0) erase_call_port(index);
}

void install_dialog_readers() {
  set_request_reader(request_set_dialog_policy, soap_set_dialog_policy);
  set_request_reader(request_set_dialog_credentials, soap_set_dialog_credentials);
  set_request_reader(request_set_dialog_state, soap_set_dialog_state);
  set_request_reader(request_set_dialog_timeout, soap_set_dialog_timeout);
  set_request_reader(request_clear_dialog_timeout, soap_clear_dialog_timeout);
  set_request_reader(request_set_dialog_cid, soap_set_dialog_cid);
  set_request_reader(request_delete_call_port, soap_delete_call_port);
}

}  // namespace vantrel
