// The stand-in call legs.
#include "engine_control/engine/port_standin.h"

#include "engine_control/dialog_events.h"
#include "engine_control/engine/outgoing_invite.h"

namespace vantrel {

namespace {

port_standin ports[call_port_count];
int last_allocated = call_port_count - 1;

void record(port_standin& p, std::string const& line) { p.actions.push_back(line); }

std::string text(str const& s) { return std::string(s.view()); }

}  // namespace

void standin_take_slot(int on, int source, int stream);
void standin_free_slot(int on, int source, int stream);

port_standin& standin_port(int index) { return ports[index]; }

outgoing_invite_values standin_invite_values(port_standin const& p) {
  outgoing_invite_values v;
  v.trunk = p.trunk;
  v.accept_redirect = p.accept_redirect;
  v.diversion = p.diversion;
  v.related = p.related;
  v.picture = p.picture;
  v.ppi = p.ppi;
  v.pai = p.pai;
  v.rpi = p.rpi;
  v.privacy = p.privacy;
  v.pcv = p.pcv;
  v.user_header = p.user_header;
  return v;
}

int standin_allocate_port(str const& call_id, str const& tag) {
  for (int n = 1; n <= call_port_count; ++n) {
    int const i = (last_allocated + n) % call_port_count;
    if (ports[i].index >= 0) continue;
    last_allocated = i;
    ports[i] = port_standin{};
    ports[i].index = i;
    ports[i].sip_call_id = call_id;
    ports[i].tag = tag;
    call_id_map_set(call_id, i);
    return i;
  }
  return -1;
}

void standin_erase_port(int index) {
  if (index < 0 || index >= call_port_count || ports[index].index < 0) return;
  call_id_map_erase(ports[index].sip_call_id);
  // Its media leaves every other leg: slots it fed, sets that name it.
  for (int d : ports[index].destinations) standin_free_slot(d, index, 0);
  for (int l : ports[index].listeners) standin_free_slot(l, index, 1);
  for (auto& other : ports) {
    if (other.destinations.erase(index)) standin_free_slot(index, static_cast<int>(&other - ports), 0);
    other.listeners.erase(index);
  }
  ports[index] = port_standin{};
  out_dialog_end(index);
}

void standin_reset_ports() {
  for (auto& p : ports) p = port_standin{};
  standin_conference_mutes().clear();
  call_id_map_clear();
  last_allocated = call_port_count - 1;
}

void standin_take_slot(int on, int source, int stream) {
  for (auto& s : ports[on].slots) {
    if (s.source < 0) {
      s.source = source;
      s.stream = stream;
      return;
    }
  }
}

void standin_free_slot(int on, int source, int stream) {
  for (auto& s : ports[on].slots) {
    if (s.source == source && s.stream == stream) {
      s.source = -1;
      return;
    }
  }
}

namespace {

bool in_range(int n) { return n >= 0 && n < call_port_count; }

}  // namespace

void standin_add_rtp_dest(int leg, int other) {
  if (!in_range(other) || ports[leg].destinations.count(other)) return;
  standin_take_slot(other, leg, 0);
  ports[leg].destinations.insert(other);
}

void standin_remove_rtp_dest(int leg, int other) {
  if (!ports[leg].destinations.count(other)) return;
  standin_free_slot(other, leg, 0);
  ports[leg].destinations.erase(other);
}

void standin_add_listener(int leg, int other) {
  if (!in_range(other) || ports[leg].listeners.count(other)) return;
  standin_take_slot(other, leg, 1);
  ports[leg].listeners.insert(other);
  record(ports[leg], "update_pass_through");
}

void standin_remove_listener(int leg, int other) {
  if (!ports[leg].listeners.count(other)) return;
  standin_free_slot(other, leg, 1);
  ports[leg].listeners.erase(other);
  record(ports[leg], "update_pass_through");
}

void standin_set_rtp_dests(int leg, std::set<int> const& others) {
  std::set<int> const old = ports[leg].destinations;
  for (int o : old) {
    if (!others.count(o)) standin_remove_rtp_dest(leg, o);
  }
  for (int o : others) standin_add_rtp_dest(leg, o);
}

std::map<int, int>& standin_conference_mutes() {
  static std::map<int, int> mutes;
  return mutes;
}

void standin_port_request(int index, sip_message const& request) {
  port_standin& p = ports[index];
  int trying = 0;
  if (p.incoming && hold_for_policy(p.admission, request, index, p.domain, p.trunk, trying)) {
    if (trying) record(p, "100 Trying");
    return;
  }
  // Authentication of the request with the leg's policy is the registrar's.
  dialog_state_question const q{p.sip_call_id, p.trunk, p.codec, str()};
  if (p.incoming && hold_for_state(p.admission, request, index, p.domain, q, trying)) {
    if (trying) record(p, "100 Trying");
    return;
  }
  record(p, "handle " + text(request.method));
}

void standin_set_state_code(int index, int code, str const& reason) {
  port_standin& p = ports[index];
  leg_state_facts const facts{p.state_code, p.incoming, p.ring_180, p.answered, p.invite_sent};
  state_code_change const c = decide_state_code(facts, code);
  if (c.applied) {
    p.state_code = c.code;
    p.state_reason = reason;
    bool const needs_codec = c.send == state_send_provisional || c.send == state_send_ringing ||
                             c.send == state_send_answer;
    if (p.incoming && needs_codec && !p.usable_codecs) {
      p.state_code = 415;
      p.state_reason = "Unsupported Media Type";
      record(p, "415 Unsupported Media Type");
    } else {
      switch (c.send) {
        case state_send_invite:
          p.invite_sent = 1;
          record(p, "INVITE");
          break;
        case state_send_ringing:
          record(p, "180 Ringing");
          break;
        case state_send_provisional:
          record(p, std::to_string(c.code) + " " + text(reason) + " with SDP");
          break;
        case state_send_answer:
          p.answered = 1;
          record(p, "200 " + text(reason) + " with SDP");
          break;
        case state_send_final:
          record(p, std::to_string(c.code) + " " + text(reason));
          break;
        case state_send_cancel:
          record(p, c.completed_elsewhere
                        ? std::string("CANCEL Reason: ") + completed_elsewhere_reason
                        : std::string("CANCEL"));
          break;
        case state_send_bye:
          record(p, "BYE");
          break;
        default:
          break;
      }
    }
  }
  std::deque<sip_message> held;
  held.swap(p.admission.state_held);
  for (sip_message const& r : held) standin_port_request(index, r);
}

}  // namespace vantrel
