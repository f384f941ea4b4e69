// Hunt groups: the stage machine, ringing a stage's members, the answer,
// failures, cell-phone confirmation, hold and hang-up.
#include "apps/group/hunt_group.h"

#include <charconv>
#include <limits>
#include <set>
#include <string_view>

#include "apps/acd/group_identity.h"
#include "apps/attendant/entry.h"
#include "apps/attendant/cell_phones.h"
#include "apps/voicemail/notices.h"
#include "apps/group/neighbours.h"
#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/dispatch.h"
#include "call_control/event_handlers.h"
#include "call_control/hangup.h"
#include "call_control/responses.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/config_document.h"
#include "config/schema.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "routing/outbound/failover.h"
#include "routing/outbound/number_forms.h"
#include "routing/outbound/place_call.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

void hunt_log(hunt const& h, int level, str const& message) {
  call_log(log_app, level, h.domain, message);
}

int hunt_find_account(int domain, str const& name) {
  return call_hook(accounts_hook, &accounts_hooks::find_account, domain, name);
}

str hunt_extension_value(int account, char const* column) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}

str hunt_clean_number(int domain, str const& number) {
  return call_hook(web_hook, &web_hooks::clean_phone_number, domain, number);
}

void hunt_notify_watchers(int account) {
  call_hook(group_app_features_hook, &group_app_features_hooks::notify_account_watchers, account);
}

int is_stage(str const& state) {
  return state == "stage1" || state == "stage2" || state == "stage3";
}

str first_word(str const& text) {
  std::vector<str> const words = split_list(text, ' ');
  return words.empty() ? str() : words.front();
}

// The ring time in seconds as milliseconds, kept inside the int range.
str stage_timeout_ms(str const& seconds) {
  int64_t value = 0;
  std::string_view const text = seconds.view();
  auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || value < 0) value = std::numeric_limits<int>::max();
  int64_t const ms = value > std::numeric_limits<int>::max() / 1000
                         ? std::numeric_limits<int>::max()
                         : value * 1000;
  return decimal_text(static_cast<int>(ms));
}

// The caller's number (user part of From) in the domain's global form.
str caller_number(hunt const& h) {
  from_to_spec const from(tables::cobjs.get(h.call, "from"));
  return call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, h.domain,
                   from.addr_spec().get_user());
}

// Hands the call to a destination of the group's domain; the call object
// belongs to call control from now on.
void hunt_hand_on(hunt& h, str const& destination) {
  route_call_to_account(h.account, dial_plan_of_account(h.account), h.call,
                        make_domain_uri(destination, h.domain).serialize(),
                        tables::cobjs.get(h.call, "to"));
  h.call = 0;
}

// The night destination chosen by the first flag that holds; empty when
// the day service applies.
str night_destination(hunt const& h) {
  std::vector<str> const flags = split_list(h.setting("flag"), ' ');
  std::vector<str> const nights = split_list(h.setting("night"), ' ');
  for (size_t i = 0; i < flags.size() && i < nights.size(); ++i) {
    str const destination = hunt_clean_number(h.domain, nights[i]);
    if (destination.empty()) return str();
    if (flags[i].to_lower() == "#t") return destination;
    int const flag = hunt_find_account(h.domain, flags[i]);
    if (flag == 0 || tables::users.get(flag, "type") != "srvflags") {
      hunt_log(h, 3, str_format("Account %s is not a Service Flag", str::arg_str(flags[i])));
      continue;
    }
    if (call_hook(group_app_features_hook, &group_app_features_hooks::srvflag_state, flag) ==
        "true") {
      return destination;
    }
  }
  return str();
}

// Marks the leg as a member's and counts it.
void mark_member_leg(int leg, str const& member) { tables::legs.set(leg, "party", member, true); }

// The cell phones of the member, each as its own leg; the number started.
int ring_cell_phones(hunt const& h, int member, str const& member_text) {
  int started = 0;
  for (int row : tables::cells.search("user", decimal_text(member), table_max_row_id, 0, false)) {
    int leg = 0;
    if (place_outbound_call(leg, h.call, h.leg, h.account, tables::cells.get(row, "number"),
                            std::numeric_limits<int>::min(), 1) != placed ||
        leg == 0) {
      continue;
    }
    tables::legs.set(leg, "ext", decimal_text(member));
    mark_member_leg(leg, member_text);
    started++;
  }
  if (started > 0) hunt_notify_watchers(member);
  return started;
}

struct stage_caller {
  str from;
  str to;
  int secure = 0;
  int no_cell_forking = 0;
  str number;
};

// Rings one available extension member; the number of calls started.
int ring_extension(hunt const& h, stage_caller const& c, int member, str const& member_text,
                   str const& melody) {
  str const group_name = get_user_name(h.account);
  std::set<int> const registrations = get_user_registrations(get_cfr_account(member), str());
  int started = 0;
  if (!registrations.empty()) {
    for (int leg : call_registrations(registrations, h.call, h.leg, c.from, c.to, member, c.secure,
                                      melody, str())) {
      mark_member_leg(leg, member_text);
      started++;
    }
  }
  if (c.no_cell_forking) {
    hunt_log(h, 8,
             str_format("Hunt %s: Cell phone forking is turned off. So no need to even check the "
                        "extension's cell phone settings",
                        str::arg_str(group_name)));
    return started;
  }
  str const cell_hunt = hunt_extension_value(member, "cell_hunt");
  int const regs = static_cast<int>(registrations.size());
  if (!(cell_hunt == "true" || (cell_hunt == "unreg" && registrations.empty()))) {
    hunt_log(h, 8,
             str_format("Hunt %s: Do not include the cell phone for member %s, regs %d",
                        str::arg_str(group_name), str::arg_str(get_user_name(member)),
                        str::arg_int(regs)));
    return started;
  }
  if (!cell_phone_included(member, c.number)) {
    hunt_log(h, 8,
             str_format("Hunt %s: Do not call the cell phone of member %s at this time, reg %d",
                        str::arg_str(group_name), str::arg_str(get_user_name(member)),
                        str::arg_int(regs)));
    return started;
  }
  return started + ring_cell_phones(h, member, member_text);
}

}  // namespace

// ---- the call object ----

hunt::hunt(int call_row, int primary) : call(call_row), leg(primary) {
  if (leg == 0) leg = tables::cobjs.get(call, "leg").to_int();
  dialog = tables::legs.get(leg, "id");
  account = tables::cobjs.get(call, "iu").to_int();
  domain = get_user_domain(account);
  state = loaded_state_ = tables::cobjs.get(call, "is");
  if_ = loaded_if_ = tables::cobjs.get(call, "if");
  i1 = loaded_i1_ = tables::cobjs.get(call, "i1");
}

hunt::~hunt() {
  if (call == 0 || !tables::cobjs.has_row(call)) return;
  int changed = 0;
  auto put = [this, &changed](char const* column, str const& value, str const& loaded) {
    if (value == loaded) return;
    tables::cobjs.set(call, column, value);
    changed = 1;
  };
  put("is", state, loaded_state_);
  put("if", if_, loaded_if_);
  put("i1", i1, loaded_i1_);
  if (changed) tables::cobjs.write_row(call, true);
}

str hunt::setting(char const* column) const {
  return tables::hunts.get(tables::users.get(account, "id").to_int(), column);
}

// ---- stages ----

str hunt_stage_duration(str const& text) {
  if (text.empty() || text.is_number()) return text;
  return "10";
}

void hunt_send_ringing(hunt const& h, str const& file) {
  int code = 183;
  if (hook_present(call_event_hook, &call_event_hooks::use_180_ringing)) {
    code = call_hook(call_event_hook, &call_event_hooks::use_180_ringing, h.leg);
  }
  post_set_dialog_state(h.leg, h.dialog, file, 1, 0, 0, str(), code,
                        code == 180 ? "Ringing" : "Session Progress", str(), 0);
}

void hunt_give_up(hunt& h) { hangup_call(h.call, 486, "Busy Here"); }

int hunt_member_available(int extension) {
  if (hunt_extension_value(extension, "dnd") == "true") return 0;
  if (!hunt_extension_value(extension, "cfa").empty()) return 0;
  return 1;
}

int hunt_call_members(hunt& h, str const& members, str const& previous, str const& ring_time,
                      str const& melody) {
  post_clear_dialog_timeout(h.dialog);
  std::set<str> fresh = split_set(members, ' ');
  std::set<str> leaving = split_set(previous, ' ');
  for (auto it = fresh.begin(); it != fresh.end();) {
    if (leaving.erase(*it) != 0) {
      it = fresh.erase(it);
    } else {
      ++it;
    }
  }
  int live = 0;
  for (int leg : tables::legs.search("ref", decimal_text(h.call), table_max_row_id, 0, false)) {
    if (leg == h.leg) continue;
    if (leaving.count(tables::legs.get(leg, "party")) != 0) {
      hangup_leg(h.call, leg, 1487, "Request Terminated");
    } else if (tables::legs.get(leg, "state") != "terminated") {
      live = 1;
    }
  }
  str const group_name = get_user_name(h.account);
  if (fresh.size() > 3) {
    hunt_log(h, 3,
             str_format("Hunt group %s wants to add %d members", str::arg_str(group_name),
                        str::arg_int(static_cast<int>(fresh.size()))));
  }
  stage_caller c;
  c.from = group_call_from_header(h.call, h.setting("display"), h.setting("from_header"));
  c.to = tables::cobjs.get(h.call, "to");
  c.secure = tables::legs.get(h.leg, "sec") == "true";
  c.no_cell_forking = h.setting("ncf") == "true";
  c.number = caller_number(h);
  int started = 0;
  for (str const& member_text : fresh) {
    int const member = hunt_find_account(h.domain, member_text);
    if (member == 0) {
      int leg = 0;
      if (place_outbound_call(leg, h.call, h.leg, h.account, member_text,
                              std::numeric_limits<int>::min(), 0) == placed &&
          leg != 0) {
        mark_member_leg(leg, member_text);
        started++;
      }
      continue;
    }
    if (!call_hook(accounts_hook, &accounts_hooks::is_extension, member)) {
      hunt_log(h, 5,
               str_format("Hunt %s: Account %s cannot be included in hunt group in domain %s",
                          str::arg_str(group_name), str::arg_str(member_text),
                          str::arg_str(get_domain_name(h.domain))));
      continue;
    }
    if (!hunt_member_available(member) || !account_has_free_line(member, 1, 0)) continue;
    started += ring_extension(h, c, member, member_text, melody);
  }
  hunt_log(
      h, 7,
      str_format("Hunt %s: started %d calls", str::arg_str(group_name), str::arg_int(started)));
  if (ring_time.is_number()) {
    post_set_dialog_timeout(h.dialog, stage_timeout_ms(ring_time), "next_hunt", str());
  }
  return started > 0 || live ? 1 : 0;
}

void hunt_next_stage(hunt& h) {
  if (check_redirection_loop(h.call)) {
    hangup_call(h.call, 482, "Loop Detected");
    return;
  }
  hunt_log(
      h, 7,
      str_format("Hunt Group %s: Moving to next stage", str::arg_str(get_user_name(h.account))));
  str const melody = h.setting("melody");
  struct stage_row {
    char const* from;
    char const* members;
    char const* previous;
    char const* duration;
    char const* to;
  };
  static stage_row const stages[] = {
      {"stage0", "st1_ext", nullptr, "st1_dur", "stage1"},
      {"stage1", "st2_ext", "st1_ext", "st2_dur", "stage2"},
      {"stage2", "st3_ext", "st2_ext", "st3_dur", "stage3"},
  };
  for (auto const& row : stages) {
    if (h.state != row.from) continue;
    int const rings =
        hunt_call_members(h, h.setting(row.members), row.previous ? h.setting(row.previous) : str(),
                          hunt_stage_duration(h.setting(row.duration)), melody);
    h.state = row.to;
    if (rings != 1) hunt_next_stage(h);
    return;
  }
  if (h.state == "stage3") {
    str const destination = hunt_clean_number(h.domain, first_word(h.setting("st4_ext")));
    if (destination.empty()) {
      hunt_log(h, 6, "Hunt: Last stage, no destination");
      if (tables::cobjs.get(h.call, "state").empty()) set_call_state(h.call, "idle");
      hunt_give_up(h);
      return;
    }
    hunt_hand_on(h, destination);
    return;
  }
  hunt_log(h, 6, str_format("Hunt: Unknown state %s", str::arg_str(h.state)));
}

// ---- events ----

void hunt_new_call(int call) {
  hunt h(call, 0);
  hangup_other_legs(h.call, h.leg, 486, "Busy Here");
  post_clear_dialog_timeout(h.dialog);
  set_call_state(h.call, "idle");
  hunt_send_ringing(h, "$m/noise.wav");
  tables::cobjs.set(h.call, "dialplan", decimal_text(dial_plan_of_account(h.account)), true);
  str const number = caller_number(h);
  if (caller_list_type(0, number, h.domain) == "black") {
    hunt_log(
        h, 5,
        str_format("Hunt: Caller %s is on black list, dropping the call", str::arg_str(number)));
    email_domain_black_call(h.call, number, h.domain);
    set_call_state(h.call, "idle");
    hangup_call(h.call, 486, "Black listed Number");
    return;
  }
  str const night = night_destination(h);
  if (!night.empty()) {
    hunt_log(h, 8, "Hunt group: Night service");
    hunt_hand_on(h, night);
    return;
  }
  h.state = "stage0";
  hunt_next_stage(h);
}

void hunt_event_on_eof(int) {}

void hunt_event_on_dtmf(int, str const&) {}

void hunt_event_on_member_eof(int call, dialog_eof_input const& event) {
  hunt const h(call, 0);
  int const leg = leg_of_dialog(event.call_id);
  if (leg != 0 && is_stage(h.state)) hunt_answer_member_leg(leg, hunt_connect_prompt());
}

void hunt_event_on_timeout(int call, str const& name, str const&) {
  hunt h(call, 0);
  if (name == "next_hunt" && h.state != "connected") hunt_next_stage(h);
}

void hunt_event_hangup(int call, int leg, int primary) {
  hunt const h(call, primary);
  if (leg == primary || h.state == "connected") hangup_call(call, 486, "Busy Here");
}

void hunt_clear_web_call(int call) {
  int const primary = primary_leg(call);
  hunt_event_hangup(call, primary, primary);
}

void hunt_event_on_ringing(int call, dialog_response_input const&) {
  hunt const h(call, 0);
  set_call_state(call, "alerting");
  hunt_send_ringing(h, ringback_file(h.account));
  set_call_phase(call, "dr");
}

str hunt_connect_prompt() { return " $a/aa_connect_call.wav space50"; }

void hunt_answer_member_leg(int leg, str const& prompt) {
  post_set_dialog_state(leg, tables::legs.get(leg, "id"), prompt, 0, 1, 0, str(), 200, "Ok", str(),
                        0);
}

void hunt_confirm_cell_member(int leg, int code) {
  dialog_response_input in;
  in.call_id = tables::legs.get(leg, "id");
  in.code = code;
  in.explanation = "Internally Generated";
  in.synthetic = 1;
  handle_dialog_response(in);
}

int hunt_event_on_answer(int call, dialog_response_input const& event, int internal) {
  hunt h(call, 0);
  if (h.state == "connected") {
    hunt_log(h, 3, str_format("Hunt: Call %s already connected", str::arg_str(event.call_id)));
    return 0;
  }
  post_clear_dialog_timeout(event.call_id);
  int const leg = leg_of_dialog(event.call_id);
  int const member = leg != 0 ? tables::legs.get(leg, "ext").to_int() : 0;
  if (!internal && leg != 0 && tables::legs.get(leg, "trunk").to_int() != 0 && member != 0 &&
      !hunt_extension_value(member, "cell_conn").empty()) {
    hunt_answer_member_leg(leg, hunt_connect_prompt());
    return 0;
  }
  tables::cobjs.set(call, "ia", decimal_text(member));
  h.state = "connected";
  set_call_state(call, "connected");
  set_call_phase(call, "dt");
  return 1;
}

void hunt_event_on_member_dtmf(int call, str const& dialog, str const& digits) {
  hunt const h(call, 0);
  if (digits.length() != 1) {
    hunt_log(h, 0, str_format("hunt: Received unknown DTMF %s", str::arg_str(digits)));
    return;
  }
  int const leg = leg_of_dialog(dialog);
  if (leg == 0 || !is_stage(h.state) || tables::legs.get(leg, "cell_leg") != "alerting") return;
  tables::legs.set(leg, "cell_leg", "confirmed", true);
  hangup_other_legs(call, leg, 1487, "Call Completed Elsewhere");
  if (digits == "1") hunt_confirm_cell_member(leg, 200);
}

void hunt_event_on_failure(int call, int code, dialog_response_input const& event) {
  hunt h(call, 0);
  int const leg = leg_of_dialog(event.call_id);
  if (leg == 0) return;
  int const trunk = tables::legs.get(leg, "trunk").to_int();
  str const number = tables::legs.get(leg, "number");
  if (trunk != 0 && failover_applies(trunk, code, number)) {
    int next = 0;
    int const cell = !tables::legs.get(leg, "cell_leg").empty();
    if (place_outbound_call(next, call, h.leg, h.account, number,
                            tables::legs.get(leg, "prio").to_int(), cell) == placed &&
        next != 0) {
      int const member = tables::legs.get(leg, "ext").to_int();
      if (member != 0 && call_hook(accounts_hook, &accounts_hooks::is_extension, member)) {
        tables::legs.set(next, "ext", decimal_text(member));
        hunt_notify_watchers(member);
      }
      tables::legs.set(next, "party", tables::legs.get(leg, "party"), true);
      return;
    }
  }
  // Legs ended at a stage change stay as "terminated" rows until the engine
  // reports them gone: only the legs still alive, and the failing one, count.
  int alive = 0;
  for (int other : tables::legs.search("ref", decimal_text(call), table_max_row_id, 0, false)) {
    if (other == leg || tables::legs.get(other, "state") != "terminated") alive++;
  }
  hunt_log(h, 6, str_format("Hunt member returns error code (%d members)", str::arg_int(alive)));
  if (alive == 2) hunt_next_stage(h);
}

int hunt_event_hold_allowed(int call) {
  hunt const h(call, 0);
  return h.state == "connected" ? 1 : 0;
}

str hunt_moh(hunt const& h) { return moh_choice_source(h.setting("moh").to_int(), h.domain); }

str hunt_event_music_on_hold(int call) {
  hunt const h(call, 0);
  return hunt_moh(h);
}

}  // namespace vantrel
