#include "apps/attendant/digit_matching.h"

#include <algorithm>
#include <string_view>

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/direct_dial.h"
#include "call_control/calls.h"
#include "call_control/neighbours.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/schema.h"
#include "engine_control/media_messages.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "routing/outbound/dial_plan.h"
#include "server/hooks.h"
#include "sip/message/sip_uri.h"

namespace vantrel {

namespace {

int account_named(attendant const& a, str const& name) {
  if (name.empty()) return 0;
  return call_hook(accounts_hook, &accounts_hooks::find_account, a.domain, name);
}

bool is_mailbox_extension(int account) {
  return account != 0 && call_hook(accounts_hook, &accounts_hooks::is_extension, account) != 0;
}

// A number cleaned and in the domain's global form.
str global_form(attendant const& a, str const& number) {
  str const clean = call_hook(web_hook, &web_hooks::clean_phone_number, a.domain, number);
  str const global =
      call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, a.domain, clean);
  return global.empty() ? clean : global;
}

bool is_pattern(str const& entry, bool star_is_pattern) {
  for (char c : entry.view()) {
    if (c == 'x' || c == 'X' || c == '|' || c == '[' || c == ']') return true;
    if (c == '*' && star_is_pattern) return true;
  }
  return false;
}

bool begins_with(str const& text, str const& prefix) {
  return text.length() >= prefix.length() && text.leftstr(prefix.length()) == prefix;
}

// Some account name of the domain begins with the text.
bool alias_begins_with(attendant const& a, str const& text) {
  return tables::user_alias.exists_prefix(str("domain"), str_format("%d", a.domain), str("name"),
                                          text) != 0;
}

void switch_language(attendant const& a) {
  str const first = a.setting("first_lang");
  str const second = a.setting("second_lang");
  str const current = tables::cobjs.get(a.cobj, "lang");
  tables::cobjs.set(a.cobj, "lang", current == second ? first : second, true);
}

}  // namespace

bool attendant_not_excluded(attendant const& a, str const& text) {
  std::string_view const excluded = a.setting("excluded").view();
  size_t pos = 0;
  while (pos < excluded.size()) {
    size_t const end = std::min(excluded.find(' ', pos), excluded.size());
    if (end > pos && excluded.substr(pos, end - pos) == text.view()) return false;
    pos = end + 1;
  }
  return true;
}

bool attendant_match_input_entry(attendant& a, int n, str const& key, bool& more, str& result) {
  str const entry = a.setting(str_format("input_%d", n).c_str());
  if (entry.empty()) return false;
  str const code = a.setting(str_format("code_%d", n).c_str());
  str const prompt = a.setting(str_format("prompt_%d", n).c_str());
  str const& dialled = a.target_text;
  if (entry == dialled) {
    if (!code.empty()) {
      a.target_text = global_form(a, code);
      result = str("r");
      return true;
    }
    if (prompt == "lang") {
      switch_language(a);
      a.target_text = str();
      result = str("l");
      return true;
    }
  }
  if (!code.empty() && is_pattern(entry, a.setting("special_key") != "false")) {
    str template_uri = replacement_to_uri(code);
    if (template_uri.empty()) template_uri = str("*");
    regex_escapes const variables{{'r', str("localhost")}};
    str const replaced =
        dial_plan_substitute(str_format("%s@localhost", str::arg_str(dialled)), entry,
                             template_uri, variables);
    if (!replaced.empty()) {
      a.target_text = global_form(a, sip_uri(replaced).get_user());
      result = str("r");
      return true;
    }
  }
  if (key == "#" && !code.empty() && entry == str_format("%s#", str::arg_str(dialled))) {
    a.target_text = code;
    result = str("r");
    return true;
  }
  if (begins_with(entry, dialled)) more = true;
  return false;
}

str attendant_match_digits(attendant& a, str const& key) {
  a.target_account = 0;
  if (a.target_text.empty()) return str();
  str const trigger = a.setting("name_trigger");
  if (!trigger.empty() && a.target_text == trigger) return str("n");
  bool more = !trigger.empty() && begins_with(trigger, a.target_text);
  for (int n = 0; n < 10; ++n) {
    str result;
    if (attendant_match_input_entry(a, n, key, more, result)) return result;
  }
  str const& dialled = a.target_text;
  bool const allowed = attendant_not_excluded(a, dialled);
  str const prefix = tables::domains.get(a.domain, "mb_prefix");
  bool const has_prefix = !prefix.empty() && begins_with(dialled, prefix);
  str const after_prefix = has_prefix ? dialled.midstr(prefix.length()) : str();
  if (allowed && has_prefix) {
    if (!tables::domains.get(a.domain, "voicemail").empty()) {
      call_log(log_app, 7, a.domain, str("Mailbox prefix ignored because external voicemail in use"));
    } else {
      a.target_account = account_named(a, after_prefix);
      if (is_mailbox_extension(a.target_account)) return str("m");
    }
  }
  str const completion = a.setting("completion");
  if (!completion.empty() && is_digits(completion)) {
    int const digits = completion.to_int() + (has_prefix ? prefix.length() : 0);
    if (dialled.length() != digits) return str();
    if (allowed) a.target_account = account_named(a, dialled);
    return more ? str() : str("c");
  }
  if (completion == "pound") {
    if (key != "#") return str();
    if (allowed) a.target_account = account_named(a, dialled);
    return str("c");
  }
  if (allowed) {
    a.target_account = account_named(a, dialled);
    if (a.target_account != 0) return str("c");
  }
  if (has_prefix && alias_begins_with(a, after_prefix)) return str();
  if (more) return str();
  if (alias_begins_with(a, dialled)) return str();
  return str("c");
}

void attendant_route_dialled(attendant& a) {
  attendant_stop_fax_detection(a);
  str const uri = call_hook(call_routing_hook, &call_routing_hooks::make_domain_uri, a.target_text,
                            a.domain);
  int const extension = tables::legs.get(a.leg, "ext").to_int();
  int const owner = extension != 0 ? extension : a.account;
  int const call = a.cobj;
  a.cobj = 0;
  route_call_to_account(owner, dial_plan_of_account(owner), call, uri, str());
}

void attendant_arm_fax_detection(attendant const& a) {
  if (a.attendant_row == 0 || a.call_id.empty()) return;
  for (int n = 0; n < 10; ++n) {
    if (a.setting(str_format("input_%d", n).c_str()).to_lower().contains('f')) {
      post_fax_detection(a.call_id, true);
      return;
    }
  }
}

}  // namespace vantrel
