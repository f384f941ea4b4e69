// The star-code interpreter: the 41 tests in their fixed order.
#include "apps/features/star_code_interpreter.h"

#include <utility>

#include "apps/acd/agent_login.h"
#include "apps/attendant/camp_on.h"
#include "apps/features/internal/lookups.h"
#include "apps/features/permissions.h"
#include "apps/features/star_code_call.h"
#include "apps/features/star_code_helpers.h"
#include "apps/features/star_code_operations.h"
#include "apps/group/park_orbit.h"
#include "apps/voicemail/extension_state.h"
#include "apps/voicemail/mwi.h"
#include "apps/voicemail/notices.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

using namespace features_internal;

str const unavail("unavail");
str const not_allowed("not_allowed");

// One run of the interpreter: the call, the dialled text and the domain's
// codes, each read when its test comes.
struct interpretation {
  starcode& call;
  str const& text;
  int account;
  int domain;
  int pin_checked;

  str code(char const* column) const { return tables::domains.get(domain, column); }
  bool exactly(str const& c) const { return !c.empty() && text == c; }
  bool exactly(char const* column) const { return exactly(code(column)); }
  // Begins with the code: the rest goes to `rest`.
  bool begins(str const& c, str& rest) const {
    if (c.empty() || text.length() < c.length() || text.leftstr(c.length()) != c) return false;
    rest = text.midstr(c.length());
    return true;
  }
  bool begins(char const* column, str& rest) const { return begins(code(column), rest); }
  str setting(char const* column) const { return extension_value(account, column); }
  str address() const { return get_user_address(account); }
  void log(str const& line) const { app_log(5, domain, line); }
};

// Do-not-disturb, with equal codes as a toggle.
str do_not_disturb(interpretation const& in) {
  bool off = in.exactly("code_dndd");
  bool on = in.exactly("code_dnde");
  if (!off && !on) return str();
  if (off && on) {
    if (in.setting("dnd") == "true") {
      on = false;
    } else {
      off = false;
    }
  }
  if (off) {
    set_setting_reported(in.account, "dnd", "false");
    // A camp-on callback may have waited for this extension to be free.
    if (tables::legs.count("ext", decimal_text(in.account)) == 0) check_camp_on(in.account);
    return "dndd";
  }
  set_setting_reported(in.account, "dnd", "true");
  return "dnde";
}

str agent_everywhere(interpretation const& in) {
  bool in_ = in.exactly("code_agent_login");
  bool out = in.exactly("code_agent_logout");
  if (!in_ && !out) return str();
  if (in_ && out) {
    if (find_agent_acd(in.account) != 0) {
      in_ = false;
    } else {
      out = false;
    }
  }
  if (in_) {
    if (!acd_login_agent_everywhere(in.account)) return unavail;
    send_extension_status(in.account);
    in.log(str_format("Agent %s logged in", str::arg_str(in.address())));
    return "agent_login";
  }
  if (!acd_logout_agent_everywhere(in.account)) return unavail;
  send_extension_status(in.account);
  in.log(str_format("Agent %s logged out", str::arg_str(in.address())));
  return "agent_logout";
}

// One queue named after the code; empty (go on) when it names no account.
str agent_one_queue(interpretation const& in) {
  str rest_in, rest_out;
  bool in_ = in.begins("code_agent_login", rest_in);
  bool out = in.begins("code_agent_logout", rest_out);
  if (!in_ && !out) return str();
  int const queue = find_account(in.domain, in_ ? rest_in : rest_out);
  if (queue == 0) return str();
  if (in_ && out) {
    if (agent_in_acd(in.account, queue)) {
      in_ = false;
    } else {
      out = false;
    }
  }
  str const agent = in.address();
  str const group = get_user_address(queue);
  if (in_) {
    in.log(str_format("Agent %s trying to log in to %s", str::arg_str(agent), str::arg_str(group)));
    if (acd_login_agent(in.account, queue)) {
      send_extension_status(in.account);
      return "agent_login";
    }
    in.log(str_format("Agent %s could not log into %s", str::arg_str(agent), str::arg_str(group)));
    return unavail;
  }
  in.log(str_format("Agent %s trying to log out of %s", str::arg_str(agent), str::arg_str(group)));
  if (acd_logout_agent(in.account, queue)) {
    send_extension_status(in.account);
    return "agent_logout";
  }
  in.log(str_format("Agent %s could not log out of %s", str::arg_str(agent), str::arg_str(group)));
  return unavail;
}

str redirect_groups(interpretation const& in, str const& rest) {
  if (in.setting("predir").empty()) return not_allowed;
  in.call.i2 = rest;
  if (rest.empty()) return "cfaa";
  int const group = find_account(in.domain, rest);
  if (group == 0) return "not_exist";
  str const type = tables::users.get(group, "type");
  if (type == "attendants" || type == "acds" || type == "hunts") return "cfaa";
  return not_allowed;
}

str forward_all(interpretation const& in, str const& rest) {
  if (rest.empty()) return "cfae";
  in.call.i1 = rest.leftstr(1) == "-" ? rest.midstr(1) : rest;
  if (find_account(in.domain, in.call.i1) == in.account) {
    set_setting_reported(in.account, "cfa", str());
    return "cfad";
  }
  set_setting_reported(in.account, "cfa", in.call.i1);
  return "cfae2";
}

str forward_other(interpretation const& in, str const& rest, char const* column, char const* asking,
                  char const* stored) {
  if (rest.empty()) return asking;
  in.call.i1 = rest;
  set_setting_reported(in.account, column, rest);
  return stored;
}

str park(interpretation const& in, str const& rest) {
  if (rest.empty() && in.setting("orbits") == "*") return "pe";
  int const orbit = park_call(in.account, in.call.leg, rest);
  if (orbit == 0) return "park_failed";
  in.call.i1 = get_user_name(orbit);
  return "park";
}

bool may_clean_up(interpretation const& in, int target) {
  return has_permission(in.account, target, "cleanup", false);
}

str wakeup(interpretation const& in, str const& rest) {
  if (rest.empty()) return "wkw";
  int const target = find_account(in.domain, rest);
  if (!is_extension(target) || !may_clean_up(in, target)) return unavail;
  in.call.iu = target;
  if (in.call.id != 0) tables::cobjs.set(in.call.id, "iu", decimal(target), true);
  return "wkw";
}

str clean_up(interpretation const& in, str const& rest) {
  int const target = rest.empty() ? 0 : find_account(in.domain, rest);
  if (is_extension(target)) {
    if (may_clean_up(in, target)) {
      in.call.i1 = decimal(target);
      return "cleanup";
    }
    in.log(str_format("Cleaning up of extension %s failed, permission denied", str::arg_str(rest)));
    return not_allowed;
  }
  in.call.i1 = decimal(in.account);
  return "cleanup";
}

// Exact codes that write one setting with report (none: only the result).
struct setting_code {
  char const* code;
  char const* setting;
  char const* value;
  char const* result;
};
setting_code const caller_id_and_clearing[] = {
    {"code_bcide", "block_cid", "true", "bcide"},
    {"code_bcidd", "block_cid", "false", "bcidd"},
    {"code_cfr", nullptr, nullptr, "cfr1"},
    {"code_cfad", "cfa", "", "cfad"},
    {"code_cfbd", "cfb", "", "cfbd"},
    {"code_cfnd", "cfn", "", "cfnd"},
};
setting_code const anonymous_calls[] = {
    {"code_banoe", "anonymous", "true", "banoe"},
    {"code_banod", "anonymous", "false", "banod"},
};

template <size_t n>
str switch_setting(interpretation const& in, setting_code const (&codes)[n]) {
  for (setting_code const& c : codes) {
    if (!in.exactly(c.code)) continue;
    if (c.setting != nullptr) set_setting_reported(in.account, c.setting, c.value);
    return c.result;
  }
  return str();
}

str tests_in_order(interpretation const& in) {
  starcode& call = in.call;
  int const account = in.account;
  str rest;
  str result;

  if (in.exactly("code_trace")) {
    // The newest call record of the account goes out by e-mail.
    return email_last_call_record(account) != 0 ? str("trace") : unavail;
  }
  if (in.exactly("code_white") && call.id != 0 && call_return_to_list(call, account, "white")) {
    return "white";
  }
  if (in.exactly("code_black") && call.id != 0 && call_return_to_list(call, account, "black")) {
    return "black";
  }
  if (!(result = switch_setting(in, caller_id_and_clearing)).empty()) return result;
  if (!(result = do_not_disturb(in)).empty()) return result;
  if (!(result = agent_everywhere(in)).empty()) return result;
  if (!(result = agent_one_queue(in)).empty()) return result;
  if (in.exactly("code_play_recs")) {
    if (in.setting("playrec").empty()) return not_allowed;
    call.i1.clear();
    call.i2.clear();
    call.i3.clear();
    return rec_play_step(call, -1);
  }
  if (in.begins("code_play_recs", rest)) return code_play_recs_of(call, rest);
  if (in.exactly("code_intercom")) return "ie";
  if (in.begins("code_intercom", rest)) return not_allowed;
  if (in.exactly("code_clrvm")) {
    set_setting(account, "vm_indicator", str());
    notify_message_summary(account, 0);
    notify_xml_message_summary(account, 0);
    return "clrvm";
  }
  if (in.exactly("code_govm")) return "mailbox";
  if (in.begins("code_readvm", rest)) {
    call.i1 = rest;
    return "readvm";
  }
  if (in.begins("code_rec", rest)) return code_rec(call, in.text, rest, in.pin_checked);
  if (!(result = switch_setting(in, anonymous_calls)).empty()) return result;
  if (in.exactly("code_vme")) {
    if (in.setting("email_address").empty()) return unavail;
    set_setting(account, "vmail_option", "read");
    set_setting(account, "email_vmail", "attach");
    return "vme";
  }
  if (in.exactly("code_vmd")) {
    set_setting(account, "vmail_option", "keep");
    set_setting(account, "email_vmail", "none");
    return "vmd";
  }
  if (in.begins("code_cfaa", rest)) return redirect_groups(in, rest);
  if (in.begins("code_cfae", rest)) return forward_all(in, rest);
  if (in.begins("code_cfbe", rest)) return forward_other(in, rest, "cfb", "cfbe", "cfbe2");
  if (in.begins("code_cfne", rest)) return forward_other(in, rest, "cfn", "cfne", "cfne2");
  if (in.begins("code_park", rest)) return park(in, rest);
  if (in.exactly("code_retrieve")) return "re";
  if (in.begins("code_conf", rest)) return code_conf(call, rest);
  if (in.begins("code_transfer", rest) && !(result = code_transfer(call, rest)).empty()) {
    return result;
  }
  if (in.exactly("code_c2")) return code_c2(call, str());
  for (auto const& [column, mode] : {std::pair{"code_barge", "barge"},
                                      std::pair{"code_teach", "teach"},
                                      std::pair{"code_listen", "listen"}}) {
    if (in.begins(column, rest) && !(result = code_tap(call, rest, mode)).empty()) return result;
  }
  if (in.begins("code_wakeup", rest)) return wakeup(in, rest);
  if (in.exactly("code_credit")) return "credit";
  if (in.begins("code_cleanup", rest)) return clean_up(in, rest);
  if (in.begins("code_cm", rest)) {
    call.i3.clear();
    return "cm";
  }
  if (in.begins("code_ob", rest)) {
    int const target = find_account(in.domain, rest);
    if (target == 0) return unavail;
    call.i1 = decimal(target);
    return "ob";
  }
  return unavail;
}

}  // namespace

str starcode_interpret(starcode& call, str const& dialled, int pin_checked) {
  if (dialled.empty()) return unavail;
  interpretation const in{call, dialled, call.iu, call.domain, pin_checked};
  return tests_in_order(in);
}

}  // namespace vantrel
