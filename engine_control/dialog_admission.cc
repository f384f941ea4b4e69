// The engine's side of admitting an incoming dialog.
#include "engine_control/dialog_admission.h"

#include "engine_control/dialog_policy.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "net/ip_port.h"
#include "sip/message/from_to_spec.h"

namespace vantrel {

char const* const completed_elsewhere_reason = "SIP;cause=200;text=\"Call completed elsewhere\"";

void dialog_admission::clear() { *this = dialog_admission{}; }

namespace {

// Appends to a held list; a list past the limit logs and drops its oldest.
void hold(std::deque<sip_message>& list, sip_message const& request, int domain) {
  list.push_back(request);
  if (static_cast<int>(list.size()) > held_request_limit) {
    log_line_domain(log_sip, 4, domain,
                    str_format("Security has %d pending packets",
                               str::arg_int(static_cast<int>(list.size()))));
    list.pop_front();
  }
}

void trying_once(dialog_admission& admission, int& answer_trying) {
  answer_trying = 0;
  if (!admission.trying_sent) {
    admission.trying_sent = 1;
    answer_trying = 1;
  }
}

str request_transport(sip_message const& request) {
  return transport_adr_to_str(request.transport, request.address);
}

}  // namespace

int hold_for_policy(dialog_admission& admission, sip_message const& request, int index,
                    int domain, str const& trunk, int& answer_trying) {
  answer_trying = 0;
  if (admission.policy_received) return 0;
  if (!admission.policy_requested) {
    str const identity = request.get_other_header("P-Preferred-Identity", "");
    str const from = identity.empty() ? request.from.format() : identity;
    out_get_dialog_policy(index, request_transport(request), from, request.to.format(), trunk);
    admission.policy_requested = 1;
  }
  hold(admission.policy_held, request, domain);
  trying_once(admission, answer_trying);
  return 1;
}

int hold_for_state(dialog_admission& admission, sip_message const& request, int index,
                   int domain, dialog_state_question const& question, int& answer_trying) {
  answer_trying = 0;
  if (admission.state_received) return 0;
  if (static_cast<int>(admission.state_held.size()) >= held_request_limit) {
    // The held INVITE stays; a flood of further requests is not kept.
    log_line_domain(log_sip, 4, domain,
                    str_format("Security has %d pending packets",
                               str::arg_int(static_cast<int>(admission.state_held.size()) + 1)));
    return 1;
  }
  if (!admission.state_requested) {
    invite_dialog_values const v = invite_values(request);
    out_get_dialog_state(index, question.sip_call_id, v.from, v.to, v.uri, question.trunk,
                         v.replaces, question.codec, v.identity, question.registration_id,
                         v.privacy, request_transport(request), v.auto_answer);
    admission.state_requested = 1;
  }
  admission.state_held.push_back(request);
  trying_once(admission, answer_trying);
  return 1;
}

int parameter_is_zero(str const& value) {
  str t = value.trim(" \t");
  if (!t.empty() && t[0] == '-') t = t.midstr(1).trim(" \t");
  if (t.empty() || !t.is_number()) return 0;
  for (int i = 0; i < t.length(); ++i) {
    if (t[i] != '0') return 0;
  }
  return 1;
}

namespace {

str name_addr_only(from_to_spec const& spec) {
  from_to_spec plain;
  plain.set_display_name(spec.display_name());
  plain.set_addr_spec(spec.addr_spec());
  return plain.format();
}

int privacy_id(str const& header) {
  for (int i = 0;; ++i) {
    str const word = header.word(i, ' ');
    if (word.empty()) return 0;
    int const semi = word.find(";");
    str const token = (semi < 0 ? word : word.leftstr(semi)).trim(" \t\r\n");
    if (token.empty()) return 0;
    if (token == "id") return 1;
  }
}

int asks_auto_answer(sip_message const& invite) {
  std::vector<from_to_spec> list;
  for (str const& value : invite.get_header_values("Alert-Info")) {
    list.clear();
    parse_from_to_spec_list(list, value);
    for (from_to_spec const& v : list) {
      if (v.get_parameter("info").equal_nocase("alert-autoanswer") &&
          parameter_is_zero(v.get_parameter("delay"))) {
        return 1;
      }
      if (parameter_is_zero(v.get_parameter("auto-answer")) ||
          parameter_is_zero(v.get_parameter("answer-after"))) {
        return 1;
      }
    }
  }
  for (str const& value : invite.get_header_values("Call-Info")) {
    list.clear();
    parse_from_to_spec_list(list, value);
    for (from_to_spec const& v : list) {
      if (parameter_is_zero(v.get_parameter("auto-answer")) ||
          parameter_is_zero(v.get_parameter("answer-after"))) {
        return 1;
      }
    }
  }
  str const mode = invite.get_other_header("Answer-Mode", "");
  return mode.word(0, ';').trim(" \t\r\n").to_lower() == "auto";
}

}  // namespace

invite_dialog_values invite_values(sip_message const& invite) {
  invite_dialog_values v;
  v.from = name_addr_only(invite.from);
  v.to = name_addr_only(invite.to);
  str const called = invite.get_other_header("P-Called-Party-ID", "");
  v.uri = called.empty() ? invite.uri.serialize() : from_to_spec(called).addr_spec().serialize();
  v.identity = invite.get_other_header("P-Preferred-Identity", "");
  v.replaces = invite.get_other_header("Replaces", "");
  v.privacy = privacy_id(invite.get_other_header("Privacy", ""));
  v.auto_answer = asks_auto_answer(invite) ? "true" : "";
  return v;
}

state_code_change decide_state_code(leg_state_facts const& leg, int new_code) {
  state_code_change c;
  c.completed_elsewhere = new_code > 1000;
  int const code = c.completed_elsewhere ? new_code - 1000 : new_code;
  c.code = leg.current_code;
  if (!((leg.current_code < 200 || code >= 200) && leg.current_code < 300)) return c;
  c.applied = 1;
  c.code = code;
  if (leg.incoming) {
    if (code < 200) {
      c.recompute_codecs = 1;
      if (code >= 180 && leg.ring_180) {
        c.send = state_send_ringing;
      } else if (code >= 101) {
        c.send = state_send_provisional;
      }
    } else if (code < 300) {
      c.send = state_send_answer;
    } else {
      c.send = leg.answered ? state_send_bye : state_send_final;
    }
  } else {
    if (code < 200) {
      if (!leg.invite_sent) {
        c.recompute_codecs = 1;
        c.send = state_send_invite;
      }
    } else if (code >= 300) {
      c.send = leg.answered ? state_send_bye : state_send_cancel;
    }
  }
  return c;
}

}  // namespace vantrel
