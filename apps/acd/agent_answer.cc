// The agents' side of a queue call: answer, failure, hang-up and the keys
// of a cell-phone agent.
#include "apps/acd/agent_answer.h"

#include <map>

#include "apps/acd/internal/lookups.h"
#include "apps/acd/neighbours.h"
#include "apps/acd/waiting_loop.h"
#include "apps/acd/welcome_request.h"
#include "call_control/calls.h"
#include "call_control/dispatch.h"
#include "call_control/hangup.h"
#include "call_control/responses.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "foundation/email_text.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "routing/outbound/failover.h"
#include "routing/outbound/place_call.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// Marks the outbound-list row of the call done ("Ok") or failed ("Error").
void mark_outbound_row(acd const& q, char const* status) {
  if (q.i5 == 0 || !tables::outbounds.has_row(q.i5)) return;
  tables::outbounds.set(q.i5, "time", call_time_now().to_str());
  tables::outbounds.set(q.i5, "status", status, true);
}

// A cell-phone leg of an agent who must confirm: answered with the
// announcement instead of being connected.
bool held_for_confirmation(acd const& q, int leg) {
  if (tables::legs.get(leg, "cell_leg") != "alerting") return false;
  int const agent = tables::legs.get(leg, "ext").to_int();
  if (agent == 0) return false;
  if (acd_lookup::extension_value(agent, "cell_conn").empty()) {
    tables::legs.set(leg, "cell_leg", "connected", true);
    return false;
  }
  acd_answer_leg(q, leg, acd_agent_announcement());
  return true;
}

// The agent who answered: serving account, usage order, the caller's
// address-book entry, the e-mail notice and the progress report.
void record_agent(acd& q, int agent) {
  tables::cobjs.set(q.call, "ia", decimal_text(agent));
  call_log(log_app, 8, q.domain,
           str_format("ACD: Connected agent %s", str::arg_str(get_user_name(agent))));
  acd_record_agent_usage(q, q.settings_row(), agent);
  if (q.i4 != 0 && tables::adrbook.has_row(q.i4)) {
    tables::adrbook.set(q.i4, "agent", get_user_from_header(agent, str()), true);
  }
  if (q.setting("ecf") == "true" && !q.setting("ecc").empty()) {
    str const address = acd_lookup::extension_value(agent, "email_address");
    if (!address.empty()) acd_send_agent_email(q, agent, address);
  }
  q.write_back();
  acd_send_welcome_request(q.account, q.call, q.is, str());
}

str hangup_reason(str const& state) {
  if (state == "waiting" || state == "next" || state == "init") return "hw";
  if (state == "ringing") return "hr";
  return "normal";
}

}  // namespace

str acd_agent_announcement() { return " $a/aa_connect_call.wav space50"; }

int acd_on_answer(acd& q, dialog_response_input const& response, int internal) {
  if (q.is == "connected") {
    call_log(log_app, 3, q.domain, str("ACD: Call already connected"));
    return 0;
  }
  int const leg = leg_of_dialog(response.call_id);
  post_clear_dialog_timeout(response.call_id);
  if (leg != 0 && !internal && held_for_confirmation(q, leg)) return 0;
  if (q.is == "obs") {
    acd_set_state(q, "obc");
    mark_outbound_row(q, "Ok");
  } else {
    acd_set_state(q, "connected");
  }
  str const contyp = q.setting("contyp");
  if (contyp == "pickup" || contyp == "ivr" || contyp == "always") {
    set_call_state(q.call, "connected");
  }
  q.i3 = leg != 0 ? tables::legs.get(leg, "ext") : str();
  if (q.i3.is_number() && q.i3.to_int() != 0) record_agent(q, q.i3.to_int());
  // The next caller is chosen over the rows: this call must read as taken.
  q.write_back();
  acd_serve_next_call(q.account, q.call);
  return 1;
}

void acd_on_failure(acd& q, int code, dialog_response_input const& response) {
  if (q.is == "obs") {
    mark_outbound_row(q, "Error");
    acd_set_state(q, "obc");
  }
  int const leg = leg_of_dialog(response.call_id);
  if (leg == 0) return;
  int const trunk = tables::legs.get(leg, "trunk").to_int();
  if (trunk == 0) return;
  str const number = tables::legs.get(leg, "number");
  if (!failover_applies(trunk, code, number)) return;
  int next = 0;
  int const cell = tables::legs.get(leg, "cell_leg").empty() ? 0 : 1;
  if (place_outbound_call(next, q.call, q.leg, q.account, number,
                          tables::legs.get(leg, "prio").to_int(), cell) != placed ||
      next == 0) {
    return;
  }
  int const agent = tables::legs.get(leg, "ext").to_int();
  if (agent != 0 && acd_lookup::is_extension(agent)) {
    tables::legs.set(next, "ext", decimal_text(agent));
  }
  tables::legs.set(next, "party", tables::legs.get(leg, "party"), true);
  if (agent != 0) {
    call_hook(acd_features_hook, &acd_features_hooks::notify_account_watchers, agent);
  }
}

void acd_on_hangup(acd& q, int leg, int primary) {
  if (leg == primary || q.is == "connected") {
    str const reason = hangup_reason(q.is);
    if (reason != "normal") tables::cobjs.set(q.call, "tr", reason, true);
    acd_send_welcome_request(q.account, q.call, "terminated", reason);
    hangup_call(q.call, 486, "Busy Here");
    return;
  }
  if (q.is == "obc") {
    acd_answer_call(q, "$a/pb_call_next.wav", 0);
    acd_set_state(q, "obp");
  }
}

void acd_on_agent_leg_eof(acd& q, str const& dialog) {
  int const leg = leg_of_dialog(dialog);
  if (leg != 0 && q.is == "ringing") acd_answer_leg(q, leg, acd_agent_announcement());
}

void acd_on_agent_dtmf(acd& q, str const& dialog, str const& digits) {
  int const leg = leg_of_dialog(dialog);
  if (leg == 0) return;
  if (digits.length() != 1) {
    call_log(log_app, 0, q.domain,
             str_format("ACD: Received unknown DTMF %s", str::arg_str(digits)));
    return;
  }
  if (q.is != "ringing" && q.is != "next") return;
  if (tables::legs.get(leg, "cell_leg") != "alerting") return;
  tables::legs.set(leg, "cell_leg", "confirmed", true);
  hangup_other_legs(q.call, leg, 1487, "Call Completed Elsewhere");
  if (digits == "1") acd_confirm_answer(q, leg, 200);
}

void acd_confirm_answer(acd& q, int leg, int code) {
  q.write_back();
  q.detach();
  dialog_response_input response;
  response.call_id = tables::legs.get(leg, "id");
  response.code = code;
  response.explanation = "Internally Generated";
  response.has_sdp = 0;
  response.synthetic = 1;
  handle_dialog_response(response);
}

void acd_record_agent_usage(acd const&, int row, int agent) {
  str const id = decimal_text(agent);
  std::vector<str> kept;
  for (str const& word : split_list(tables::acds.get(row, "usage"), ' ')) {
    if (word != id) kept.push_back(word);
  }
  kept.push_back(id);
  tables::acds.set(row, "usage", join_list(kept, ' '), true);
}

void acd_send_agent_email(acd const& q, int agent, str const& address) {
  std::map<str, str> values;
  values["from"] = tables::cobjs.get(q.call, "from");
  values["to"] = tables::cobjs.get(q.call, "to");
  values["cmc"] = tables::cobjs.get(q.call, "cmc");
  values["name"] = q.setting("display");
  call_hook(clients_hook, &clients_hooks::set_email_source, q.domain, values);
  email_headers headers;
  str const body = call_hook(clients_hook, &clients_hooks::render_email_template, q.setting("ecc"),
                             values, str("email_acd_connect.htm"), headers);
  str const plain_subject =
      str_format("%s: %s", str::arg_str(values["name"]), str::arg_str(values["from"]));
  if (html_element_text(body, "html").empty()) {
    email_set_header("Subject", plain_subject, headers, 1);
    email_set_header("Content-Type", "text/plain", headers, 1);
  } else {
    str const title =
        html_element_text(body, "title").empty() ? str() : email_subject_from_title(body);
    email_set_header("Subject", title.empty() ? plain_subject : title, headers, 1);
    email_set_header("Content-Type", "text/html;charset=\"utf-8\"", headers, 1);
  }
  email_set_header("Content-Transfer-Encoding", "base64", headers, 1);
  int const sent = call_hook(clients_hook, &clients_hooks::send_email_to_address, q.domain,
                             address, base64_encode(body, 18), headers);
  if (sent == 0) {
    call_log(log_app, 5, q.domain,
             str_format("ACD: Could not send the connect e-mail to agent %s",
                        str::arg_str(get_user_name(agent))));
  }
}

int acd_event_on_answer(int call, dialog_response_input const& response, int internal) {
  acd q(call, 0);
  return acd_on_answer(q, response, internal);
}

void acd_event_on_failure(int call, int code, dialog_response_input const& response) {
  acd q(call, 0);
  acd_on_failure(q, code, response);
}

void acd_event_on_hangup(int call, int leg, int primary) {
  acd q(call, primary);
  acd_on_hangup(q, leg, primary);
}

void acd_event_on_agent_leg_eof(int call, dialog_eof_input const& event) {
  acd q(call, 0);
  acd_on_agent_leg_eof(q, event.call_id);
}

void acd_event_on_agent_dtmf(int call, str const& dialog, str const& digits) {
  acd q(call, 0);
  acd_on_agent_dtmf(q, dialog, digits);
}

}  // namespace vantrel
