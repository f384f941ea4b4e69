// Identification of an incoming call: caller (extension, trunk, loopback,
// inter-office trunk, hot desk, cell phone), numbers in global form, the
// destination account and URI, and the call's domain.

#include "call_control/incoming.h"

#include "call_control/calls.h"
#include "call_control/neighbours.h"
#include "call_control/ringing.h"
#include "config/schema.h"
#include "engine_control/dialog_policy.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/regex.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/caller_identity.h"

namespace vantrel {

namespace {

// A message of a call (or what writes it: see `call_log`).
template <typename message>
void line(int category, int level, int domain, message const& text) {
  call_log(category, level, domain, text);
}

int begins_with(str const& text, str const& prefix) {
  return !prefix.empty() && text.length() >= prefix.length() &&
         text.leftstr(prefix.length()) == prefix;
}

str to_global(str const& cc, str const& ac, str const& number) {
  return call_hook(provisioning_hook, &provisioning_hooks::to_global_number, cc, ac, number);
}

str global_of_domain(int domain, str const& number) {
  return call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, domain,
                   number);
}

str user_of_header(str const& text) { return from_to_spec(text).addr_spec().get_user(); }

int find_account_in(int domain, str const& name) {
  return call_hook(accounts_hook, &accounts_hooks::find_account, domain, name);
}

void account_of_header(str const& text, int& account, int& domain) {
  account = 0;
  domain = 0;
  (void)call_hook(accounts_hook, &accounts_hooks::find_account_by_header, text, account, domain);
}

str with_user(str const& uri_text, str const& user) {
  sip_uri uri(uri_text);
  uri.set_user(user);
  return uri.serialize();
}

// `find_account` with the trunk's `global` flag: any domain when set.
int find_account_for_trunk(int domain, str const& name, int global) {
  int const own = find_account_in(domain, name);
  if (own != 0 || !global) return own;
  return call_hook(call_admin_hook, &call_admin_hooks::find_global_alias_account, name);
}

int account_by_epid(str const& epid) {
  return epid.empty() ? 0 : tables::users.find("epid", epid);
}

void refuse_not_found(str const& dialog_id) {
  call_hook(call_engine_hook, &call_engine_hooks::post_set_dialog_state, 0, dialog_id, str(), 0,
            0, 0, str(), 404, str("Not Found"), str(), 0);
}

// ---- the trunk destination search ---------------------------------------------------------

// A `dial_extension` word that is a rule: not a plain account name, at least
// four characters, pattern and replacement present.
int is_rule(str const& word, str& pattern, str& replacement, str& flags, str& fallback,
            str& rule) {
  if (word.length() < 4) return 0;
  int plain = 1;
  for (int i = 0; i < word.length(); ++i) {
    int const c = word[i];
    int const ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
                   c == '-' || c == '.';
    if (!ok) plain = 0;
  }
  if (plain) return 0;
  // Fields may be empty ("!p!r!!default"), so they are cut one by one.
  int const sep = word[0];
  str fields[4];
  int n = 0;
  for (int i = 1; i < word.length() && n < 4; ++i) {
    if (word[i] == sep) {
      ++n;
    } else {
      fields[n] += static_cast<char>(word[i]);
    }
  }
  pattern = fields[0];
  replacement = fields[1];
  flags = fields[2].to_lower();
  fallback = fields[3];
  // The matcher's rule: the three first fields, without the default account.
  str const d(static_cast<char>(sep), 1);
  rule = d + pattern + d + replacement + d + fields[2];
  return !pattern.empty() && !replacement.empty();
}

void trunk_destination_search(get_dialog_state_input const& input, incoming_call& c) {
  int const trunk = c.trunk;
  int const tdomain = tables::trunks.get(trunk, "domain").to_int();
  str const tname = tables::trunks.get(trunk, "name");
  str const dname = get_domain_name(tdomain);
  int const global = tables::trunks.get(trunk, "global") == "true";
  int const use_epid = tables::trunks.get(trunk, "use_epid") == "true";
  str const words = tables::trunks.get(trunk, "dial_extension");
  str const kind = global ? "Global" : "Domain";
  sip_uri dest(c.destination);
  int account = 0;
  int secure = 0;
  if (words.trim(' ').empty()) {
    str const n = dest.get_user();
    str const g = global_of_domain(tdomain, n);
    line(log_trunk, 8, tdomain, [&] {
      return str_format(
          "Send call to extension is not set. Route the call based on global number %s",
          str::arg_str(g));
    });
    dest.set_user(g);
    if (use_epid) {
      line(log_trunk, 8, tdomain,
           [&] { return str_format("Looking for EPID %s", str::arg_str(n)); });
      account = account_by_epid(n);
    }
    if (account == 0) account = find_account_for_trunk(tdomain, g, global);
  } else {
    for (int i = 0;; ++i) {
      str const word = words.word(i, ' ');
      if (word.empty()) {
        if (words.words_from(i, ' ').trim(' ').empty()) break;
        continue;
      }
      str pattern, replacement, flags, fallback, result, subject, rule;
      int counted = 0;
      if (is_rule(word, pattern, replacement, flags, fallback, rule)) {
        counted = flags.contains('c') && !flags.contains('t') && !flags.contains('f');
        str matched;
        if (counted) {
          subject = decimal_text(tables::legs.count("trunk", decimal_text(trunk)));
          matched = subject;
        } else {
          subject = dest.get_user();
          if (flags.contains('t') || flags.contains('f')) {
            from_to_spec const party(flags.contains('t') ? input.to : input.from);
            subject = flags.contains('n')   ? party.display_name()
                      : flags.contains('d') ? party.addr_spec().get_host()
                                            : party.addr_spec().get_user();
          }
          matched = global_of_domain(tdomain, subject);
        }
        line(log_trunk, 8, tdomain, [&] {
          return str_format("Trying to match number %s with ERE %s", str::arg_str(matched),
                            str::arg_str(pattern));
        });
        result = regex_replace(matched, rule);
        secure = flags.contains('s');
      } else {
        result = word;
        subject = word;
        secure = 0;
      }
      if (result.empty()) continue;
      line(log_trunk, 8, tdomain, [&] {
        return str_format("Send call to extension ERE returned %s", str::arg_str(result));
      });
      if (use_epid && !counted) {
        line(log_trunk, 8, tdomain,
             [&] { return str_format("Looking for EPID %s", str::arg_str(subject)); });
        account = account_by_epid(subject);
      } else {
        account = find_account_for_trunk(tdomain, result, global);
      }
      if (account == 0 && !fallback.empty()) {
        line(log_trunk, 8, tdomain, [&] {
          return str_format(
              "User not found for account %s in domain %s, trying to send the call to "
              "default account %s",
              str::arg_str(result), str::arg_str(dname), str::arg_str(fallback));
        });
        account = find_account_for_trunk(tdomain, fallback, global);
      }
      if (account != 0) break;
      line(log_trunk, 8, tdomain, [&] {
        return str_format("User %s not found in domain %s", str::arg_str(result),
                          str::arg_str(dname));
      });
    }
  }
  if (account != 0) {
    sip_uri uri(get_user_uri(account, 0));
    if (secure) uri.set_scheme("sips");
    c.destination = uri.serialize();
    c.destination_account = account;
    c.destination_domain = get_user_domain(account);
    line(log_trunk, 5, tdomain, [&] {
      return str_format("%s trunk %s@%s sends call to %s in domain %s", str::arg_str(kind),
                        str::arg_str(tname), str::arg_str(dname), str::arg_str(uri.get_user()),
                        str::arg_str(get_domain_name(c.destination_domain)));
    });
    c.from = find_caller_name(c.from, c.destination_domain, account, c.cmc);
    return;
  }
  line(log_trunk, 4, tdomain, [&] {
    return str_format("%s trunk %s in domain %s could not identify user for %s", str::arg_str(kind),
                      str::arg_str(tname), str::arg_str(dname), str::arg_str(dest.get_user()));
  });
  c.destination_account = 0;
  c.destination_domain = 0;
  c.destination.clear();
}

// ---- caller by kind ------------------------------------------------------------------------

void loopback_caller(incoming_call& c) {
  c.caller_number = user_of_header(c.from);
  int const domain =
      call_hook(accounts_hook, &accounts_hooks::find_domain, sip_uri(c.request_uri).get_host());
  line(log_app, 8, domain, "Call from a loopback trunk");
  if (!tables::domains.has_row(domain)) return;
  str const cc = tables::domains.get(domain, "country_code");
  str const ac = tables::domains.get(domain, "area_code");
  c.from = global_form_header(c.from, cc, ac, 1, 0);
  c.to = global_form_header(c.to, cc, ac, 1, 0);
  c.request_uri = global_form_uri(c.request_uri, cc, ac, 1);
  c.caller_number = user_of_header(c.from);
  line(log_general, 9, domain,
       [&] { return str_format("Incoming: formatted From is = %s", str::arg_str(c.from)); });
  line(log_general, 9, domain,
       [&] { return str_format("Incoming: formatted To is = %s", str::arg_str(c.to)); });
  line(log_general, 9, domain,
       [&] { return str_format("Incoming: formatted URI is = %s", str::arg_str(c.request_uri)); });
}

void trunk_caller(get_dialog_state_input const& input, incoming_call& c) {
  int const trunk = c.trunk;
  int const tdomain = tables::trunks.get(trunk, "domain").to_int();
  str const glob = tables::trunks.get(trunk, "glob");
  int const tel = tables::trunks.get(trunk, "tel") != "false";
  int const no_plus = glob == "noplus";
  str cc = tables::domains.get(tdomain, "country_code");
  str ac = tables::domains.get(tdomain, "area_code");
  if (glob == "nanpa" || glob == "nanpa2") {
    cc = "1";
    ac = str();
  }
  line(log_general, 8, tdomain, [&] {
    return str_format("Trunk %s@%s has country code %s, area code %s",
                      str::arg_str(tables::trunks.get(trunk, "name")),
                      str::arg_str(get_domain_name(tdomain)),
                      str::arg_str(cc.empty() ? str("not set") : cc),
                      str::arg_str(ac.empty() ? str("not set") : ac));
  });
  c.from = global_form_header(c.from, cc, ac, tel, no_plus);
  c.caller_number = user_of_header(c.from);
  line(log_general, 9, tdomain,
       [&] { return str_format("Incoming: formatted From is = %s", str::arg_str(c.from)); });
  c.to = global_form_header(c.to, cc, ac, tel, no_plus);
  line(log_general, 9, tdomain,
       [&] { return str_format("Incoming: formatted To is = %s", str::arg_str(c.to)); });
  {
    sip_uri uri(global_form_uri(c.request_uri, cc, ac, 1));
    str const host = get_domain_name(tdomain);
    if (!host.empty()) uri.set_host(host);
    c.request_uri = uri.serialize();
  }
  line(log_general, 9, tdomain,
       [&] { return str_format("Incoming: formatted URI is = %s", str::arg_str(c.request_uri)); });
  set_trunk_credentials(input.call_id, input.trunk);
  str const from_user = tables::trunks.get(trunk, "from_user");
  if (!from_user.empty()) {
    line(log_trunk, 8, tdomain,
         [&] { return str_format("Trunk: Changing the user to %s", str::arg_str(from_user)); });
    c.caller = find_account_in(tdomain, from_user);
    c.diversion_reason = "unconditional";
    return;
  }
  str const ruser = sip_uri(c.request_uri).get_user();
  if (!begins_with(ruser, "+")) return;
  line(log_trunk, 8, tdomain, [&] {
    return str_format("Trunk: Check if the call to %s comes from the cell phone %s",
                      str::arg_str(ruser), str::arg_str(c.caller_number));
  });
  if (c.caller_number.empty()) return;
  for (int row : tables::cells.search("number", c.caller_number, table_max_row_id, 0, false)) {
    int const account = tables::cells.get(row, "user").to_int();
    if (account == 0 || !tables::users.has_row(account)) continue;
    int const domain = get_user_domain(account);
    if (tables::domains.get(domain, "trust_callerid") != "true") continue;
    c.caller = account;
    c.diversion_reason = "unconditional";
    c.cell_phone = 1;
    line(log_trunk, 5, domain, [&] {
      return str_format("Trunk: Cell phone %s associated with user %s",
                        str::arg_str(c.caller_number), str::arg_str(get_user_name(account)));
    });
    return;
  }
}

// The domain the call belongs to (limits, the call object, logs).
void choose_call_domain(incoming_call& c) {
  if (c.caller != 0) {
    c.domain = get_user_domain(c.caller);
    line(log_sip, 8, c.domain, [&] {
      return str_format("Set the To domain based on From user %s",
                        str::arg_str(get_user_address(c.caller)));
    });
  } else if (c.loopback) {
    c.domain = call_hook(accounts_hook, &accounts_hooks::find_domain,
                         sip_uri(c.destination).get_host());
    line(log_sip, 8, c.domain, [&] {
      return str_format("Loopback: Set the To domain to %s",
                        str::arg_str(get_domain_name(c.domain)));
    });
  } else if (c.trunk != 0 && c.destination_account != 0) {
    c.domain = get_user_domain(c.destination_account);
    line(log_sip, 8, c.domain, [&] {
      return str_format("Set the To domain based on To user %s",
                        str::arg_str(get_user_address(c.destination_account)));
    });
  } else if (c.trunk != 0) {
    c.domain = tables::trunks.get(c.trunk, "domain").to_int();
    line(log_sip, 8, c.domain, [&] {
      return str_format("Set the To domain based on trunk %s",
                        str::arg_str(tables::trunks.get(c.trunk, "name")));
    });
  } else {
    int const alias = tables::domain_alias.find("name", "localhost");
    c.domain = alias ? tables::domain_alias.get(alias, "domain").to_int() : 0;
    line(log_sip, 8, c.domain, "Set the To domain based on if localhost is present");
  }
}

}  // namespace

// ---- shared operations -------------------------------------------------------------------------

void resolve_trunk_or_account(int& trunk, int& account) {
  if (trunk == 0 || account == 0) return;
  if (!tables::trunks.get(trunk, "aadr").empty()) {
    account = 0;
  } else {
    trunk = 0;
  }
}

void set_trunk_credentials(str const& dialog_id, str const& trunk) {
  int const id = trunk.to_int();
  if (trunk.empty() || id == 0) return;
  str user = tables::trunks.get(id, "reg_user");
  if (user.empty()) user = tables::trunks.get(id, "reg_account");
  post_set_dialog_credentials(dialog_id, user, tables::trunks.get(id, "reg_pass"));
}

int is_emergency_number(int domain, str const& number) {
  if (number.empty()) return 0;
  str const list = tables::domains.get(domain, "e911");
  for (int i = 0;; ++i) {
    str const word = list.word(i, ' ');
    if (word.empty()) {
      if (list.words_from(i, ' ').trim(' ').empty()) return 0;
      continue;
    }
    if (word == number) return 1;
  }
}

int is_emergency_call(int domain, str const& number) {
  return number == "911" || is_emergency_number(domain, number);
}

str global_form_uri(str const& text, str const& cc, str const& ac, int add_user_phone) {
  sip_uri uri(text);
  int changed = 0;
  if (add_user_phone && !uri.has_parameter("user")) {
    uri.set_parameter("user", "phone");
    changed = 1;
  }
  str const user = uri.get_user();
  str const global = to_global(cc, ac, user);
  if (global != user) {
    uri.set_user(global);
    changed = 1;
  }
  return changed ? uri.serialize() : text;
}

str global_form_header(str const& text, str const& cc, str const& ac, int add_user_phone,
                       int no_plus) {
  from_to_spec header(text);
  sip_uri uri = header.addr_spec();
  int changed = 0;
  if (add_user_phone && !uri.has_parameter("user")) {
    uri.set_parameter("user", "phone");
    changed = 1;
  }
  str user = uri.get_user();
  if (no_plus && !user.empty() && !begins_with(user, "+")) {
    user = str("+") + user;
    uri.set_user(user);
    changed = 1;
  }
  str const global = to_global(cc, ac, user);
  if (global != user) {
    uri.set_user(global);
    changed = 1;
  }
  if (!changed) return text;
  header.set_addr_spec(uri);
  return header.serialize();
}

// ---- identification --------------------------------------------------------------------------

int identify_incoming_call(get_dialog_state_input const& input, incoming_call& c) {
  c = incoming_call();
  c.from = input.from;
  c.to = input.to;
  c.request_uri = input.uri;
  c.loopback = input.trunk == "lo";
  c.trunk = c.loopback ? 0 : input.trunk.to_int();

  // A. The caller.
  str const address = input.identity.empty() ? input.from : input.identity;
  int account = 0;
  account_of_header(address, account, c.caller_domain);
  line(log_sip, 8, c.caller_domain, [&] {
    return str_format("Incoming call: Request URI %s, To is %s", str::arg_str(input.uri),
                      str::arg_str(input.to));
  });
  if (account != 0 && tables::users.get(account, "type") != "extensions") {
    line(log_app, 4, c.caller_domain, [&] {
      return str_format("Call from account %s: Not an extension",
                        str::arg_str(get_user_name(account)));
    });
    account = 0;
  }
  if (c.loopback) {
    account = 0;
  } else {
    resolve_trunk_or_account(c.trunk, account);
  }
  if (account != 0) {
    line(log_app, 8, c.caller_domain,
         [&] { return str_format("Call from an user %s", str::arg_str(get_user_name(account))); });
  }
  if (c.trunk != 0) {
    line(log_app, 8, tables::trunks.get(c.trunk, "domain").to_int(),
         [&] { return str_format("Call from a trunk %d", str::arg_int(c.trunk)); });
  }
  if (account != 0) {
    // Hot desking: an extension whose `cfr` names this phone's account calls
    // from it under its own identity, except for emergency numbers and the
    // hot-desking code itself.
    int const desk = find_extension_by_cfr(c.caller_domain, get_user_name(account));
    if (desk != 0) {
      from_to_spec const to(c.to);
      str const to_user = to.addr_spec().get_user();
      int const to_domain =
          call_hook(accounts_hook, &accounts_hooks::find_domain, to.addr_spec().get_host());
      int const emergency = to_domain == c.caller_domain && is_emergency_number(to_domain, to_user);
      str const code = tables::domains.get(to_domain, "code_cfr");
      if (!emergency && !(to_user == code && !code.empty())) {
        line(log_app, 8, to_domain, [&] {
          return str_format("Calling from Hot Desking extension %s",
                            str::arg_str(get_user_name(account)));
        });
        account = desk;
      }
    }
    c.caller = account;
    c.from = get_user_from_header(account, c.from);
    c.dial_plan = dial_plan_of_account(account);
  } else if (c.loopback) {
    loopback_caller(c);
  } else if (c.trunk == 0) {
    line(log_general, 5, 0,
         "Received incoming call without trunk information and user has not been found");
    refuse_not_found(input.call_id);
    return 0;
  } else if (tables::trunks.get(c.trunk, "interoffice") == "true") {
    c.caller_domain = tables::trunks.get(c.trunk, "domain").to_int();
    line(log_general, 5, c.caller_domain, "Received incoming call from inter-office trunk");
    c.inter_office = 1;
    int const plan = tables::trunks.get(c.trunk, "dialplan").to_int();
    c.dial_plan = tables::dial_plan.has_row(plan)
                      ? plan
                      : tables::domains.get(c.caller_domain, "default_dialplan").to_int();
  } else {
    trunk_caller(input, c);
  }

  // D. The destination.
  from_to_spec const to(c.to);
  str const to_user = to.addr_spec().get_user();
  account_of_header(c.to, c.destination_account, c.destination_domain);
  if (c.destination_account == 0 && (c.caller == 0 || c.cell_phone) && begins_with(to_user, "+") &&
      to.addr_spec().get_parameter("user") == "phone") {
    c.destination_account =
        call_hook(call_admin_hook, &call_admin_hooks::find_global_alias_account, to_user);
    c.destination_domain = get_user_domain(c.destination_account);
  }
  line(log_trunk, 8, c.destination_domain, [&] {
    return str_format("To is %s, user %d, domain %d", str::arg_str(c.to),
                      str::arg_int(c.destination_account), str::arg_int(c.destination_domain));
  });
  int const caller_domain = c.caller != 0 ? get_user_domain(c.caller) : c.caller_domain;
  if (c.destination_account != 0 && is_emergency_number(caller_domain, to_user)) {
    line(log_app, 3, caller_domain, [&] {
      return str_format("Calling user %s conflicts with emergency number", str::arg_str(to_user));
    });
    c.destination_account = 0;
  }
  c.destination = c.request_uri;
  if (c.destination_account != 0) {
    c.to = get_user_from_header(c.destination_account, c.to);
    c.from = find_caller_name(c.from, c.destination_domain, c.destination_account, c.cmc);
    str const user = sip_uri(c.destination).get_user();
    str const global = global_of_domain(c.destination_domain, user);
    if (global != user) c.destination = with_user(c.destination, global);
    line(log_app, 8, c.destination_domain, [&] {
      return str_format("To user %s", str::arg_str(get_user_name(c.destination_account)));
    });
  } else if (c.caller != 0 && !c.cell_phone) {
    c.to = find_caller_name(c.to, caller_domain, c.caller, c.cmc);
    str const user = sip_uri(c.destination).get_user();
    str const global = global_of_domain(caller_domain, user);
    if (global != user) c.destination = with_user(c.destination, global);
    line(log_app, 8, caller_domain,
         [&] { return str_format("From user %s", str::arg_str(get_user_name(c.caller))); });
  }
  if (c.inter_office) {
    str const user = sip_uri(c.destination).get_user();
    str const global = global_of_domain(c.caller_domain, user);
    if (global != user) c.destination = with_user(c.destination, global);
  } else if ((c.caller == 0 || c.cell_phone) && c.trunk != 0) {
    trunk_destination_search(input, c);
  }

  // F. The call's domain.
  choose_call_domain(c);
  return 1;
}

}  // namespace vantrel
