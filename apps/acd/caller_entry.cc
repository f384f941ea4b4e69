// A caller entering a queue.
#include "apps/acd/caller_entry.h"

#include <cstdio>

#include "apps/acd/acd_call.h"
#include "apps/acd/agent_selection.h"
#include "apps/acd/neighbours.h"
#include "apps/acd/welcome_request.h"
#include "call_control/call_records.h"
#include "call_control/caller_entries.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/recording.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "routing/outbound/number_forms.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "apps/acd/internal/lookups.h"
#include "apps/attendant/entry.h"
#include "apps/voicemail/notices.h"

namespace vantrel {

namespace {

void entry_log(acd const& q, int level, str const& message) {
  call_log(log_app, level, q.domain, message);
}

void store_is(acd const& q) { tables::cobjs.set(q.call, "is", q.is, true); }

void music_full(acd const& q) {
  post_set_moh_file(q.dialog, acd_music_on_hold(q), acd_music_full, acd_music_full_step);
}

// The destination of the first redirection on arrival that holds, with its
// log line; empty when none.
str arrival_destination(acd const& q) {
  struct agent_test {
    char const* column;
    char const* message;
    bool (*holds)(acd const&);
  };
  static agent_test const tests[] = {
      {"primary_logged_out", "ACD: primary agents are logged out. Send calls to %s",
       [](acd const& c) { return acd_check_agents_dnd(c, 0); }},
      {"all_logged_out", "ACD: All agents are logged out. Send calls to %s",
       [](acd const& c) { return acd_check_agents_dnd(c, 1); }},
      {"all_unregistered", "ACD: All agents are unregistered. Send calls to %s",
       [](acd const& c) { return acd_check_agents_registered(c, 1); }},
  };
  for (agent_test const& t : tests) {
    str const destination = q.setting(t.column);
    if (!destination.empty() && t.holds(q)) {
      entry_log(q, 8, str_format(t.message, str::arg_str(destination)));
      return destination;
    }
  }
  std::vector<str> const flags = acd_agent_words(q.setting("flag"));
  std::vector<str> const nights = acd_agent_words(q.setting("night"));
  for (size_t i = 0; i < flags.size() && i < nights.size(); i++) {
    str const destination = acd_lookup::clean_number(q.domain, nights[i]);
    if (destination.empty()) break;
    str const condition = flags[i].to_lower();
    char const* message = nullptr;
    if (condition == "#l") {
      if (acd_check_agents_dnd(q, 0)) message = tests[0].message;
    } else if (condition == "#e") {
      if (acd_check_agents_dnd(q, 1)) message = tests[1].message;
    } else if (condition == "#r") {
      if (acd_check_agents_registered(q, 1)) message = tests[2].message;
    } else if (condition == "#t") {
      message = "ACD: Night service always is set. Send calls to %s";
    } else {
      int const flag = acd_lookup::find_account(q.domain, flags[i]);
      if (flag == 0 || tables::users.get(flag, "type") != "srvflags") {
        entry_log(q, 3, str_format("ACD: Account %s is not a Service Flag", str::arg_str(flags[i])));
        continue;
      }
      if (call_hook(acd_features_hook, &acd_features_hooks::srvflag_state, flag) == "true") {
        message = "ACD: Night service is active. Send calls to %s";
      }
    }
    if (message != nullptr) {
      entry_log(q, 8, str_format(message, str::arg_str(destination)));
      return destination;
    }
  }
  return str();
}

str welcome_prompt(acd const& q) {
  str prompt = q.setting("wavfile0");
  str const readrec = q.setting("readrec");
  bool const notice =
      readrec == "always" ||
      (readrec != "never" && account_call_flag(q.account, "rec", q.domain, "rec_acd"));
  if (!notice) return prompt;
  if (!prompt.empty()) prompt = prompt + " space10 ";
  return prompt + "$a/bi_recording2.wav space10 $a/bi_recording3.wav";
}

// `add_adr` and `add_cmc`: the caller's address-book entry in `i4` and the
// call's client matter code.
void caller_entry_and_code(acd& q) {
  q.i4 = 0;
  str code;
  str const add_adr = q.setting("add_adr");
  if (add_adr.is_signed_number()) {
    q.i4 = caller_address_book_entry(q.call, 0, q.domain, add_adr.to_int());
    if (q.i4 != 0) code = tables::adrbook.get(q.i4, "cmc");
  }
  if (!code.empty()) {
    set_call_cmc(q.call, code);
    return;
  }
  str const pattern = q.setting("add_cmc");
  if (pattern.empty()) return;
  str const generated = generate_call_cmc(q.call, q.domain, pattern);
  if (q.i4 != 0 && !generated.empty()) tables::adrbook.set(q.i4, "cmc", generated, true);
}

}  // namespace

int acd_gap(str const& gap_time) {
  int const gap = gap_time.word(0, ' ').to_int();
  return gap > 0 ? gap : 30;
}

int acd_first_gap(str const& gap_time) {
  int first = gap_time.word(1, ' ').to_int();
  if (first <= 0) first = gap_time.word(0, ' ').to_int() / 2;
  return first > 0 ? first : 15;
}

void acd_redirect(acd& q, str const& destination, str const& reason) {
  if (destination.empty()) return;
  str const uri = make_domain_uri(destination, q.domain).serialize();
  tables::cobjs.set(q.call, "tr", reason, true);
  // Closing the phase can serve another call of this queue now, which
  // reads this call's state from the row.
  if (tables::cobjs.get(q.call, "is") != q.is) tables::cobjs.set(q.call, "is", q.is, true);
  set_call_phase(q.call, str());
  route_call_to_account(q.account, dial_plan_of_account(q.account), q.call, uri, str());
  q.detach();
}

void acd_new_call(int call) {
  acd q(call, 0);
  hangup_other_legs(q.call, q.leg, 486, "Busy Here");
  post_clear_dialog_timeout(q.dialog);
  set_call_state(q.call, "idle");
  tables::cobjs.set(q.call, "dialplan", decimal_text(dial_plan_of_account(q.account)), true);

  from_to_spec const from(tables::cobjs.get(q.call, "from"));
  str const number = call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain,
                               q.domain, from.addr_spec().get_user());
  if (caller_list_type(0, number, q.domain) == "black") {
    entry_log(q, 5, str_format("ACD: Caller %s is on black list, dropping the call",
                               str::arg_str(number)));
    email_domain_black_call(q.call, number, q.domain);
    hangup_call(q.call, 486, "Black listed Number");
    q.detach();
    return;
  }

  str const action = q.setting("max_call_action");
  str const maxcall = q.setting("maxcall");
  if (!action.empty() && !maxcall.empty() &&
      tables::cobjs.count("iu", decimal_text(q.account)) > maxcall.to_int()) {
    entry_log(q, 7, str_format("ACD: cobj %d maximum calls %d reached, rejecting call",
                               str::arg_int(q.call), str::arg_int(maxcall.to_int())));
    if (action == "play_audio") {
      acd_answer_call(q, "$a/pb_busy_callback.wav", 0);
      acd_set_state(q, "rejecting");
    } else {
      // "reject", and any other value: a caller left unanswered would ring
      // for ever and hold the leg.
      hangup_leg(q.call, q.leg, 486, "Busy Here");
    }
    return;
  }

  str const contyp = q.setting("contyp");
  if (contyp.empty() || contyp == "always") set_call_state(q.call, "connected");
  q.i1 = str();
  q.i2 = str();
  int prio = q.setting("prio").to_int();
  if (!q.setting("prio").is_signed_number() || prio < 1) prio = 1;
  tables::cobjs.set(q.call, "priority", decimal_text(prio), true);
  entry_log(q, 6, str_format("ACD: Set priority to %s", str::arg_str(decimal_text(prio))));

  str const destination = arrival_destination(q);
  if (!destination.empty()) {
    entry_log(q, 8, "ACD: Night service");
    str const uri = make_domain_uri(destination, q.domain).serialize();
    route_call_to_account(q.account, dial_plan_of_account(q.account), q.call, uri,
                          tables::cobjs.get(q.call, "to"));
    acd_send_welcome_request(q.account, q.call, q.is, "redirected");
    q.detach();
    return;
  }

  caller_entry_and_code(q);
  tables::cobjs.set(q.call, "ss", call_time_now().to_str(), true);
  str const wait = q.setting("wait_time");
  if (!wait.empty()) {
    int const seconds = wait.to_int() > 0 ? wait.to_int() : 1;
    post_set_dialog_timeout(q.dialog, acd_seconds_to_ms_text(seconds), "wait", str());
  }
  str const prompt = welcome_prompt(q);
  if (prompt.empty()) {
    acd_answer_call(q, str(), 0);
    acd_set_state(q, "init");
    acd_on_eof(q);
    return;
  }
  acd_connect_on_ivr(q);
  post_set_moh_file(q.dialog, acd_music_on_hold(q), acd_muting_level(q), acd_welcome_mute_step);
  acd_answer_call(q, prompt, 0);
  acd_set_state(q, "init");
}

void acd_enter_queue(acd& q) {
  entry_log(q, 7, str_format("ACD: Entering queue %s", str::arg_str(get_user_name(q.account))));
  int const first = acd_first_gap(q.setting("gap_time"));
  acd_connect_on_ivr(q);
  music_full(q);
  post_set_dialog_timeout(q.dialog, acd_seconds_to_ms_text(first), "mute", str());
  acd_set_state(q, "waiting");
  store_is(q);
  acd_send_welcome_request(q.account, q.call, "waiting", str());
}

void acd_on_eof(acd& q) {
  if (q.is == "init") {
    acd_set_state(q, "waiting");
    store_is(q);
    acd_enter_queue(q);
    if (acd_select_policy(q.account, 0) == q.call) acd_next_stage(q);
    return;
  }
  if (q.is == "waiting" || q.is == "next" ||
      (q.is == "ringing" && q.setting("ringback") == "false")) {
    music_full(q);
    post_set_dialog_timeout(q.dialog, acd_seconds_to_ms_text(acd_gap(q.setting("gap_time"))),
                            "mute", str());
    return;
  }
  if (q.is == "rejecting") {
    hangup_leg(q.call, q.leg, 486, "Busy Here");
    return;
  }
  if (q.is == "obp") acd_set_state(q, "obc");
}

}  // namespace vantrel
