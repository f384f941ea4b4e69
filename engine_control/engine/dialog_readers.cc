// The engine's dialog request readers.
#include "engine_control/engine/dialog_readers.h"

#include "engine_control/dialog_events.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dispatch.h"
#include "engine_control/engine/port_standin.h"
#include "engine_control/fields.h"
#include "engine_control/lookup_index.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

hook_set<engine_trunk_hooks> engine_trunk_hook;

namespace {

// The leg a request names, or null (lookup_index logs why).
port_standin* named_leg(str const& call_id) {
  int const i = lookup_index(call_id);
  if (i < 0 || i >= call_port_count) return nullptr;
  return &standin_port(i);
}

}  // namespace

void soap_set_dialog_policy(str const& content) {
  set_dialog_policy_input const in = read_set_dialog_policy(content);
  port_standin* p = named_leg(in.call_id);
  if (!p) return;
  // Only the leg that asked and still waits may take a policy: a late answer
  // for a reused index must not admit another call.
  if (p->index < 0 || !p->admission.policy_requested || p->admission.policy_received) {
    log_line_domain(log_sip, 4, p->domain,
                    str_format("SetDialogPolicy: call port %d is not waiting for a policy",
                               str::arg_int(static_cast<int>(p - &standin_port(0)))));
    return;
  }
  p->trusted = in.trusted;
  p->realm = in.realm;
  p->username = in.username;
  p->password = in.password;
  p->challenge_cancel = in.challenge_cancel;
  p->challenge_bye = in.challenge_bye;
  p->challenge_other = in.challenge_other;
  p->found = in.found;
  p->trunk_flag = in.trunk;
  p->admission.policy_received = 1;
  if (!in.trunk) {
    p->trunk = str();
    p->actions.push_back("set_trunk \"\"");
  }
  p->domain = in.domain;
  std::deque<sip_message> held;
  held.swap(p->admission.policy_held);
  for (sip_message const& r : held) standin_port_request(p->index, r);
}

void soap_set_dialog_credentials(str const& content) {
  set_dialog_credentials_input const in = read_set_dialog_credentials(content);
  port_standin* p = named_leg(in.call_id);
  if (!p) return;
  p->username = in.username;
  p->password = in.password;
}

void soap_set_dialog_state(str const& content) {
  set_dialog_state_input const in = read_set_dialog_state(content);
  int const i = lookup_index(in.call_id);
  if (i < 0 || i >= call_port_count) {
    if (in.state_code < 300) {
      log_line(log_general, 5,
               str_format("Not setting dialog state of non-existing call port (call-id=%s)",
                          str::arg_str(in.call_id)));
    }
    return;
  }
  port_standin& p = standin_port(i);
  if (p.index >= 0 && !p.is_sip) {
    if (in.state_code >= 300) {
      out_dialog_hangup(i, "bye", str());
      standin_erase_port(i);
    }
    return;
  }
  if (p.index < 0) {
    p = port_standin{};
    p.index = i;
    p.sip_call_id = in.call_id;
  }
  p.admission.state_received = 1;
  if (in.play_file != p.play_files) p.play_files = in.play_file;
  p.play_cache = in.cache;
  p.conference = in.conf_dest.empty() ? 0 : in.conf_dest.to_int();
  p.play_loop = in.play_loop;
  p.play_alert = in.play_alert;
  if (in.has_ring_180) p.ring_180 = in.ring_180;
  if (!in.picture.empty()) p.picture = in.picture;
  standin_set_state_code(i, in.state_code, in.state_reason);
  p.moderator = in.moderator;
  p.actions.push_back("start_rtp");
}

void soap_set_dialog_timeout(str const& content) {
  soap_fields const f(content);
  int const i = lookup_index(f.text("CallID"));
  if (i < 0 || i >= call_port_count) return;
  port_standin* p = &standin_port(i);
  str const name = f.text("Arg1");
  str const expires = f.text("Expires");
  if (expires.empty()) {
    p->timers.erase(name);
    return;
  }
  int64_t const delay_ns = static_cast<int64_t>(expires.to_int()) * 1000000;
  arm_dialog_timer(i, name, f.text("Arg2"), rtimestamp::now() + (delay_ns > 0 ? delay_ns : 0));
}

void arm_dialog_timer(int index, str const& name, str const& extra, rtimestamp due) {
  port_standin::dialog_timer& t = standin_port(index).timers[name];
  t.due = due;
  t.extra = extra;
  t.pending.callback(sip_timeout_queue, due,
                     callback_argument(standin_dialog_timer_expired, str(index, 0), name, extra));
}

void soap_clear_dialog_timeout(str const& content) {
  soap_fields const f(content);
  port_standin* p = named_leg(f.text("CallID"));
  if (p) p->timers.clear();
}

void standin_dialog_timer_expired(str const& index, str const& name, str const& extra) {
  int const i = index.to_int();
  if (i < 0 || i >= call_port_count) return;
  port_standin& p = standin_port(i);
  auto it = p.timers.find(name);
  if (it == p.timers.end()) return;
  out_dialog_timout_report(i, name, extra);
  p.timers.erase(it);
}

cid_decision decide_send_cid(int trunk_known, str const& cid_update, int supports_callerid,
                             int supports_from_change, str const& from, str const& to, int only) {
  cid_decision d;
  if (trunk_known && cid_update.empty()) return d;
  if (supports_callerid) {
    d.action = cid_info;
    d.body = str("From: ") + from + "\r\nTo: " + to + "\r\n";
  } else if (!supports_from_change || only) {
    d.action = cid_replace;
  } else {
    d.action = cid_info;
    d.body = str("From: ") + to + "\r\nTo: " + from + "\r\n";
  }
  return d;
}

void soap_set_dialog_cid(str const& content) {
  soap_fields const f(content);
  port_standin* p = named_leg(f.text("CallID"));
  if (!p) return;
  str cid_update;
  int const known =
      !p->trunk.empty() &&
      call_hook(engine_trunk_hook, &engine_trunk_hooks::trunk_cid_update, p->trunk, cid_update);
  cid_decision const d =
      decide_send_cid(known, cid_update, p->supports_callerid, p->supports_from_change,
                      f.text("From"), f.text("To"), f.flag_exact("Only"));
  if (d.action == cid_info) {
    p->actions.push_back("INFO message/sipfrag " + std::string(d.body.view()));
  } else if (d.action == cid_replace) {
    p->from = f.text("From");
    p->to = f.text("To");
  }
}

void soap_delete_call_port(str const& content) {
  soap_fields const f(content);
  if (!f.has("Index")) return;
  int const index = f.integer("Index", -1);
  if (index >= 0) standin_erase_port(index);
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
