#include "routing/outbound/dial_plan.h"

#include <algorithm>
#include <vector>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/regex.h"
#include "routing/outbound/co_lines.h"
#include "sip/registrar/control/caller_identity.h"
#include "routing/outbound/internal/log_line.h"
#include "routing/outbound/internal/number_match.h"
#include "routing/outbound/neighbours.h"
#include "routing/outbound/number_forms.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

int ends_with_star(str const& text) { return text.length() > 0 && text[text.length() - 1] == '*'; }

// One alternative of the general rule converted; 0 when it holds a character
// outside the notation.
int convert_alternative(str const& alt, str& out) {
  int i = 0;
  int const n = alt.length();
  while (i < n) {
    int const c = alt[i];
    if (c == 'x' || c == 'X') {
      int run = 0;
      while (i < n && (alt[i] == 'x' || alt[i] == 'X')) {
        ++run;
        ++i;
      }
      out += "[0-9]";
      if (run > 1) out += str_format("{%d}", str::arg_int(run));
    } else if (c >= '0' && c <= '9') {
      out += static_cast<char>(c);
      ++i;
    } else if (c == '[') {
      int close = i + 1;
      while (close < n && alt[close] != ']') ++close;
      if (close >= n) return 1;  // no ']': the rest of the alternative is dropped
      out += alt.midstr(i, close - i + 1);
      i = close + 1;
    } else {
      return 0;
    }
  }
  return 1;
}

// Cuts "|"-separated alternatives off the front of a pattern, one at a time.
str next_alternative(str const& pattern, int& pos) {
  int const from = pos;
  while (pos < pattern.length() && pattern[pos] != '|') ++pos;
  str const alt = pattern.midstr(from, pos - from);
  if (pos < pattern.length()) ++pos;
  return alt;
}

struct entry {
  int row;
  int preference;
};

// The plan's entries that are not disabled, by preference, then by row id.
std::vector<entry> ordered_entries(int plan) {
  std::vector<entry> entries;
  for (int row : tables::dial_plan_entry.search("id", decimal(plan), 2147483647, 0, false)) {
    if (tables::dial_plan_entry.get(row, "dis") == "true") continue;
    str const pref = tables::dial_plan_entry.get(row, "preference");
    entries.push_back({row, pref.is_number() ? pref.to_int() : 0});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](entry const& a, entry const& b) { return a.preference < b.preference; });
  return entries;
}

// The trunk id of a trunk cell; 0 for "-", "+", "*" and any other text.
int trunk_of_cell(str const& cell) { return !cell.empty() && is_digits(cell) ? cell.to_int() : 0; }

// The pattern and the replacement text of an entry's rule.
struct entry_rule {
  str pattern;
  str replacement;
  str text() const {
    return str_format("!%s!%s!i", str::arg_str(pattern_to_regex(pattern)),
                      str::arg_str(replacement));
  }
};

entry_rule rule_of(int row) {
  str const cell = tables::dial_plan_entry.get(row, "trunk");
  str const replacement = tables::dial_plan_entry.get(row, "replacement");
  entry_rule r;
  r.pattern = tables::dial_plan_entry.get(row, "pattern");
  r.replacement = (cell == "*" || (!cell.empty() && is_digits(cell)))
                      ? replacement_to_uri(replacement)
                      : replacement;
  if (r.replacement.empty()) r.replacement = "*";
  return r;
}

int service_flag_on(int row) {
  int const flag = tables::dial_plan_entry.get(row, "sf").to_int();
  return flag != 0 &&
         call_hook(outbound_features_hook, &outbound_features_hooks::srvflag_state, flag) == "true";
}

// The substitution variables: registrar, caller number, CO-line name and the
// account's three parameters.
regex_escapes entry_variables(int account, str const& registrar, str const& ani,
                              str const& co_line_name) {
  regex_escapes v;
  v['r'] = registrar;
  v['a'] = ani;
  v['c'] = co_line_name;
  v['x'] = tables::users.get(account, "param1");
  v['y'] = tables::users.get(account, "param2");
  v['z'] = tables::users.get(account, "param3");
  return v;
}

str trunk_registrar(int trunk) {
  str const registrar = tables::trunks.get(trunk, "reg_registrar");
  return registrar.empty() ? tables::trunks.get(trunk, "outbound_proxy") : registrar;
}

str co_line_name(int line) {
  return get_user_name(co_line_account(line));
}

void app_log(int level, int domain, str const& message) {
  outbound_log(log_app, level, domain, message);
}

}  // namespace

int is_digits(str const& text) {
  for (int i = 0; i < text.length(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
  }
  return 1;
}

str pattern_to_regex(str const& p) {
  if (p == "*") return str("^(\\+?[0-9]*)@.*");
  int const star = ends_with_star(p);
  if (p.length() > 0 && p[0] == '+') {
    if (star && is_digits(p.midstr(1, p.length() - 2))) {
      return str_format("^\\%s([0-9]*)@.*", str::arg_str(p.leftstr(p.length() - 1)));
    }
    if (is_digits(p.midstr(1))) return str_format("^(\\%s)@.*", str::arg_str(p));
  } else {
    if (star && is_digits(p.leftstr(p.length() - 1))) {
      return str_format("^%s([0-9]*)@.*", str::arg_str(p.leftstr(p.length() - 1)));
    }
    if (is_digits(p)) return str_format("^(%s)@.*", str::arg_str(p));
  }
  str joined;
  int converted = 0;
  int pos = 0;
  while (pos < p.length()) {
    str const alt = next_alternative(p, pos);
    if (alt.empty()) break;
    str out;
    if (!convert_alternative(alt, out)) return p;
    if (converted) joined += "|";
    joined += out;
    converted = 1;
  }
  if (!converted) return p;
  return str_format("^(%s)@.*", str::arg_str(joined));
}

str replacement_to_uri(str const& r) {
  if (r.empty()) return str("sip:\\1@\\r;user=phone");
  int const star = ends_with_star(r);
  if (r[0] == '+') {
    if (star && is_digits(r.midstr(1, r.length() - 2))) {
      return str_format("sip:\\%s\\1@\\r;user=phone", str::arg_str(r.leftstr(r.length() - 1)));
    }
    if (is_digits(r.midstr(1))) return str_format("sip:\\%s@\\r;user=phone", str::arg_str(r));
    return r;
  }
  if (star && is_digits(r.leftstr(r.length() - 1))) {
    return str_format("sip:%s\\1@\\r;user=phone", str::arg_str(r.leftstr(r.length() - 1)));
  }
  if (is_digits(r)) return str_format("sip:%s@\\r;user=phone", str::arg_str(r));
  return r;
}

str dial_plan_substitute(str const& subject, str const& pattern, str const& replacement,
                         regex_escapes const& variables) {
  str const converted = pattern_to_regex(pattern);
  str const rule = str_format("!%s!%s!i", str::arg_str(converted), str::arg_str(replacement));
  str p, r, flags;
  split_substitution_rule(rule, p, r, flags);
  // Patterns written in the number notation are matched exactly (with
  // backtracking); regular expressions written as such go to the system's
  // matcher as they stand.
  if (converted != pattern && !r.empty() && p == converted) {
    return number_pattern_substitute(subject, p, r, flags.contains('i'), variables);
  }
  return regex_substitute(subject, rule, variables);
}

sip_uri dialled_destination(int domain, str const& destination, str& dialling, str& global) {
  sip_uri uri(destination);
  str const scheme = uri.get_scheme().to_lower();
  if (scheme == "sip" || scheme == "sips") {
    str const user = uri.get_user();
    dialling = call_hook(provisioning_hook,
                         &provisioning_hooks::global_to_dialable, domain, user);
    global = call_hook(provisioning_hook,
                       &provisioning_hooks::global_number_of_domain, domain, user);
    uri.set_user(dialling);
    return uri;
  }
  dialling = call_hook(provisioning_hook, &provisioning_hooks::global_to_dialable,
                       domain, destination);
  global = call_hook(provisioning_hook,
                     &provisioning_hooks::global_number_of_domain, domain, destination);
  return make_domain_uri(dialling, domain);
}

int co_line_free_on_trunk(int trunk, int co_line) {
  return tables::colines.has_row(co_line) &&
         tables::colines.get(co_line, "trunk").to_int() == trunk &&
         tables::colines.get(co_line, "leg").to_int() == 0;
}

int evaluate_dial_plan(int plan, int domain, int account, sip_uri const& destination, int co_line,
                       int start_preference, int& trunk, str& routed, int& preference,
                       int& loopback) {
  trunk = 0;
  preference = start_preference;
  loopback = 0;
  if (!tables::dial_plan.has_row(plan)) {
    app_log(
        5, domain,
        account != 0
            ? str_format("No dial plan for user %s available",
                         str::arg_str(get_user_name(account)))
            : str("No dial plan available"));
    return dial_plan_no_match;
  }
  str const plan_name = tables::dial_plan.get(plan, "name");
  str const subject = destination.get_user() + "@" + destination.get_host();
  str const plain_ani = get_trunk_ani(account, 0, 0, str());
  for (entry const& e : ordered_entries(plan)) {
    if (e.preference <= start_preference) continue;
    if (service_flag_on(e.row)) continue;
    entry_rule const er = rule_of(e.row);
    if (outbound_log_wanted(log_app, 9, domain)) {
      app_log(9, domain,
              str_format("Dialplan: Evaluating %s against %s", str::arg_str(er.text()),
                         str::arg_str(subject)));
    }
    str const cell = tables::dial_plan_entry.get(e.row, "trunk");
    trunk = trunk_of_cell(cell);
    if (cell == "-") {
      str const result = dial_plan_substitute(subject, er.pattern, er.replacement,
                                              entry_variables(account, str(), plain_ani, str()));
      if (result.empty()) continue;
      app_log(5, domain,
              str_format("Dialplan %s: %s is not allowed", str::arg_str(plan_name),
                         str::arg_str(subject)));
      trunk = 0;
      return dial_plan_forbidden;
    }
    if (cell == "+") {
      str const result = dial_plan_substitute(subject, er.pattern, er.replacement,
                                              entry_variables(account, str(), plain_ani, str()));
      if (result.empty()) continue;
      app_log(5, domain,
              str_format("Dialplan \"%s\": %s goes to extension", str::arg_str(plan_name),
                         str::arg_str(result)));
      if (call_hook(outbound_admin_hook, &outbound_admin_hooks::find_account, domain, result) !=
          0) {
        routed = result;
        return dial_plan_local;
      }
      app_log(
          5, domain,
          str_format("Dialplan \"%s\": %s is not a known user in domain %s",
                     str::arg_str(plan_name), str::arg_str(result),
                     str::arg_str(get_domain_name(domain))));
      continue;
    }
    if (cell == "*") {
      str const result = dial_plan_substitute(subject, er.pattern, er.replacement,
                                              entry_variables(account, "localhost", str(), str()));
      if (result.empty()) continue;
      str const number = call_hook(provisioning_hook,
                                   &provisioning_hooks::global_number_of_domain, domain,
                                   sip_uri(result).get_user());
      int const found = call_hook(outbound_admin_hook,
                                  &outbound_admin_hooks::find_account_in_domain, domain, number, 1);
      if (found == 0) {
        app_log(8, domain,
                str_format("Dialplan \"%s\": %s not found in the local system for the Try "
                           "Loopback",
                           str::arg_str(plan_name), str::arg_str(subject)));
        continue;
      }
      routed = str_format(
          "sip:%s@%s;user=phone", str::arg_str(number),
          str::arg_str(get_domain_name(get_user_domain(found))));
      preference = e.preference;
      loopback = 1;
      app_log(5, domain,
              str_format("Dialplan \"%s\": Match %s to %s on Try Loopback trunk",
                         str::arg_str(plan_name), str::arg_str(subject), str::arg_str(routed)));
      return dial_plan_routed;
    }
    if (trunk == 0) continue;
    str const trunk_name = tables::trunks.get(trunk, "name");
    if (tables::trunks.get(trunk, "dis") == "true") {
      outbound_log(
          log_trunk, 6, domain,
          str_format("The trunk %s is disabled. Skipping it...", str::arg_str(trunk_name)));
      continue;
    }
    // `status` holds what TrunkStatus reported: the code, a blank and the
    // reason phrase ("200 OK").
    if (tables::trunks.get(trunk, "type") == "register" &&
        tables::trunks.get(trunk, "status").to_int() != 200) {
      outbound_log(log_trunk, 6, domain,
                   str_format("The registration type trunk %s is not registered. Skipping it...",
                              str::arg_str(trunk_name)));
      continue;
    }
    if (co_line != 0 && !co_line_free_on_trunk(trunk, co_line)) {
      app_log(7, domain,
              str_format("Skipping pattern match because CO-line is not available for trunk %s",
                         str::arg_str(trunk_name)));
      continue;
    }
    // The variables only fill the replacement: an entry whose pattern does
    // not match is left before they are looked up.
    static regex_escapes const none;
    if (dial_plan_substitute(subject, er.pattern, er.replacement, none).empty()) continue;
    // The CO line is looked up only for a replacement that names it, so a
    // call with busy lines sends one busy notice, not one per entry tried.
    int line = co_line;
    if (line == 0 && er.replacement.find("\\c") >= 0) {
      int offered = 0;
      if (allocate_co_line(trunk, "i", account, str(), str(), offered)) line = offered;
    }
    str const result = dial_plan_substitute(
        subject, er.pattern, er.replacement,
        entry_variables(account, trunk_registrar(trunk),
                        get_trunk_ani(account, trunk, 0, str()),
                        line != 0 ? co_line_name(line) : str()));
    if (result.empty()) continue;
    routed = result;
    preference = e.preference;
    app_log(5, domain,
            str_format("Dialplan \"%s\": Match %s to %s on trunk %s", str::arg_str(plan_name),
                       str::arg_str(subject), str::arg_str(routed), str::arg_str(trunk_name)));
    return dial_plan_routed;
  }
  return dial_plan_no_match;
}

int acd_dial_plan(int agent, int acd, int domain) {
  if (acd == 0) return 0;
  str const own = tables::users.get(acd, "dial_plan");
  if (!own.empty()) {
    app_log(5, domain,
            str_format("Agent %s using ACD %s dialplan",
                       str::arg_str(get_user_name(agent)),
                       str::arg_str(get_user_name(acd))));
    return own.to_int();
  }
  app_log(5, domain,
          str_format("Agent %s on ACD %s trying to use domain default dialplan",
                     str::arg_str(get_user_name(agent)),
                     str::arg_str(get_user_name(acd))));
  int const fallback = tables::domains.get(domain, "default_dialplan").to_int();
  if (fallback == 0) {
    app_log(5, domain,
            str_format("Domain %s does not have dialplan set",
                       str::arg_str(get_domain_name(domain))));
  }
  return fallback;
}

str dial_plan_entry_cmc(int account, str const& destination, int co_line) {
  int const domain =
      get_user_domain(account);
  str dialling, global;
  sip_uri const uri = dialled_destination(domain, destination, dialling, global);
  int plan = 0;
  int const acd = call_hook(outbound_admin_hook, &outbound_admin_hooks::get_extension_value,
                            account, "use_acd_dp") == "true"
                      ? call_hook(outbound_acd_hook, &outbound_acd_hooks::find_agent_acd, account)
                      : 0;
  if (acd != 0) {
    plan = acd_dial_plan(account, acd, domain);
  } else {
    plan = tables::users.get(account, "dial_plan").to_int();
    if (!tables::dial_plan.has_row(plan) && tables::domains.has_row(domain)) {
      plan = tables::domains.get(domain, "default_dialplan").to_int();
    }
  }
  if (!tables::dial_plan.has_row(plan)) return str();
  int const line_trunk = co_line != 0 ? tables::colines.get(co_line, "trunk").to_int() : 0;
  str const subject = uri.get_user() + "@" + uri.get_host();
  for (entry const& e : ordered_entries(plan)) {
    int const cell_trunk = trunk_of_cell(tables::dial_plan_entry.get(e.row, "trunk"));
    if (co_line != 0 && cell_trunk != 0 && cell_trunk != line_trunk) continue;
    if (service_flag_on(e.row)) continue;
    entry_rule const er = rule_of(e.row);
    static regex_escapes const none;
    if (!dial_plan_substitute(subject, er.pattern, er.replacement, none).empty()) {
      return tables::dial_plan_entry.get(e.row, "cmc");
    }
  }
  return str();
}

}  // namespace vantrel
