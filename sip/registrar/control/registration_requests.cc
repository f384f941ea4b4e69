// RegisterRequest, RRU, RegisterExpires and GetRegisterPolicy on the control
// half, with the checks, limits and notices of a registration.
#include "sip/registrar/control/registration_requests.h"

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/register_policy_cache.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "foundation/wildcard.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/feature_events.h"
#include "sip/registrar/control/internal/services.h"

namespace vantrel {

using namespace registrar_internal;

namespace {

// The limits of a granted expiry in seconds, read from the settings by every
// accepted request with an expiry. Guarded by ctrl_run_mutex.
int min_expires_cached = 0;
int max_expires_cached = 0;

void refresh_expiry_limits() {
  int low = ctrl_read_registry(setting::min_expires).to_int();
  if (low < 1) low = 1;
  int high = ctrl_read_registry(setting::max_expires).to_int();
  if (high < low) high = low;
  min_expires_cached = low;
  max_expires_cached = high;
}

// One RegisterRequest on its way through the checks.
struct request {
  registration_request_input const& in;
  str package;  // the Event text's package, decides the rules
  str event;    // the whole Event text lower-cased, the row key
  str to_user;  // the To account in decimal
  int from_account = 0;
  int from_domain = 0;
  int to_account = 0;
  int to_domain = 0;
  rtimestamp now;
};

// The package of an Event text: before its first ';', trimmed, lower-cased.
str event_package(str const& event) {
  int const semicolon = event.find(";");
  str const name = semicolon >= 0 ? event.leftstr(semicolon) : event;
  return name.trim(" \t\r\n").to_lower();
}

int package_accepted(str const& package) {
  return package.empty() || package == "message-summary" || package == "xml-message-summary" ||
         package == "dialog" || package == "as-feature-event" || package == "presence" ||
         package == "presence.winfo";
}

// The expiry granted for a requested value X (not 0).
int granted_expiry(str const& package, int requested) {
  if (package.empty()) {
    if (requested < min_expires_cached) return min_expires_cached;
    if (requested > max_expires_cached) return max_expires_cached;
    return requested;
  }
  // Message-waiting and feature subscriptions change rarely: ten times the
  // REGISTER limits.
  if (package == "as-feature-event" || package == "message-summary") {
    if (requested < min_expires_cached) return 10 * min_expires_cached;
    if (requested > max_expires_cached) return 10 * max_expires_cached;
    return requested;
  }
  return 3600;
}

// The comma-separated items of a list, up to the first empty one.
template <class visit>
void for_each_item(str const& list, visit&& f) {
  int start = 0;
  int const n = list.length();
  while (start <= n) {
    int end = start;
    while (end < n && list[end] != ',') end++;
    str const item = list.midstr(start, end - start);
    if (item.empty()) return;
    if (f(item)) return;
    start = end + 1;
  }
}

// The number of REGISTER bindings the account may hold: the setting
// max_regs, replaced by the domain's and then the extension's own value
// where those are numbers.
int registration_limit(int account, int domain) {
  str limit = ctrl_read_registry(setting::max_regs);
  str const own_domain = tables::domains.get(domain, "max_regs");
  if (own_domain.is_number()) limit = own_domain;
  str const own = get_extension_value(account, "max_regs");
  if (own.is_number()) limit = own;
  return limit.to_int();
}

// Whether two From/To texts name the same URI user and host: a REGISTER's
// To is mostly its From, whose account is then not looked up twice.
// The URI between '<' and '>' of a name-addr text; empty when there is
// none, or when a quoted display name comes first (it may hold either).
str bracketed_uri(str const& text) {
  int const open = text.find("<");
  if (open < 0 || text.leftstr(open).contains('"')) return str();
  int const close = text.find(">");
  return close > open ? text.midstr(open + 1, close - open - 1) : str();
}

bool same_account_address(str const& a, str const& b) {
  // Mostly the very same URI text (only the tags differ): no parsing.
  str const uri = bracketed_uri(a);
  if (!uri.empty() && uri == bracketed_uri(b)) return true;
  from_to_spec const x(a);
  from_to_spec const y(b);
  return x.addr_spec().get_user() == y.addr_spec().get_user() &&
         x.addr_spec().get_host() == y.addr_spec().get_host();
}

// Stores a value only where it differs: storing an equal value still moves
// the row's entry in the column's index. A refresh mostly changes only the
// expiry.
void set_changed(table& t, int row, char const* column, str const& value) {
  if (t.get(row, column) != value) t.set(row, column, value);
}

void answer(registration_request_input const& in, int code, char const* explanation, int expires) {
  post_register_response(in.call_id, in.cseq, code, explanation, expires);
}

void register_line(int level, int domain, str const& message) {
  log_line_domain(log_register, level, domain, message);
}

// The Supported and Proxy-Require items "buttons-<profile>": the row keeps
// the button profile of the phone and the phone gets its button states.
void attach_buttons(registration_request_input const& in, int from_account, int row) {
  str options = in.proxy_require;
  if (!options.empty() && !in.supported.empty()) options += ",";
  options += in.supported;
  for_each_item(options, [&](str const& raw) {
    str const item = raw.trim(" \t\r\n").to_lower();
    if (item.empty()) return 1;
    if (item.word(0, '-') == "buttons") {
      int const profile =
          call_hook(registrar_features_hook, &registrar_features_hooks::find_button_profile,
                    from_account, item.word(1, '-'));
      tables::registrations.set(row, "buttons", profile != 0 ? decimal(profile) : str());
      call_hook(registrar_features_hook, &registrar_features_hooks::send_button_states, row);
    }
    return 0;
  });
}

void first_notification(request const& r, int row) {
  str const& package = r.package;
  int const event_list = has_option_tag(r.in.supported, "eventlist");
  if (package == "message-summary") {
    call_hook(registrar_voicemail_hook, &registrar_voicemail_hooks::notify_message_summary,
              r.to_account, row);
  } else if (package == "xml-message-summary") {
    call_hook(registrar_voicemail_hook, &registrar_voicemail_hooks::notify_xml_message_summary,
              r.to_account, row);
  } else if (package == "dialog" || package == "presence") {
    if (!event_list) {
      call_hook(registrar_features_hook, &registrar_features_hooks::notify_account_watchers,
                r.to_account, row);
    } else if (package == "dialog") {
      call_hook(registrar_features_hook, &registrar_features_hooks::notify_dialog_list,
                r.from_account, row);
    } else {
      call_hook(registrar_features_hook, &registrar_features_hooks::notify_presence_list,
                r.from_account, row);
    }
  } else if (package == "as-feature-event") {
    call_hook(registrar_voicemail_hook, &registrar_voicemail_hooks::notify_feature_event,
              r.to_account, 1, 1, 1, 1, row);
  } else if (package.empty()) {
    attach_buttons(r.in, r.from_account, row);
  }
}

// The To account of a request; a subscription to the park code followed by
// an orbit's number names that orbit.
int find_to_account(str const& to, int& domain) {
  int account = 0;
  find_account_by_header(to, account, domain);
  if (account != 0 || domain == 0) return account;
  str const park = tables::domains.get(domain, "code_park");
  if (park.empty()) return 0;
  str const user = from_to_spec(to).addr_spec().get_user();
  if (user.length() < park.length() || user.leftstr(park.length()) != park) return 0;
  return find_account(domain, user.midstr(park.length()));
}

// Contact "*": with expiry 0 every row of the To account for the event goes.
void clear_bindings(request const& r, int requested) {
  if (requested != 0) {
    register_line(3, r.to_domain,
                  str("Registration: Cannot remove all registrations after a duration"));
    return;
  }
  if (r.event.empty()) {
    registration_notice(r.to_account, str("Account ") + get_user_from_header(r.to_account, str()) +
                                          " requested clearing of registration database");
  }
  for (int row : tables::registrations.search2("tuser", r.to_user, "event", r.event,
                                               table_max_row_id, 0, false)) {
    delete_registration(row);
  }
}

// The row of this binding: by instance (of the To account), by Call-ID, by
// contact; 0 for a new one.
int find_binding(request const& r) {
  table const& t = tables::registrations;
  int row = 0;
  if (!r.in.instance.empty()) {
    row = t.find2("instance", r.in.instance, "event", r.event);
    if (row != 0 && t.get(row, "tuser") != r.to_user) row = 0;
  }
  if (row == 0) row = t.find2("callid", r.in.call_id, "event", r.event);
  if (row == 0) row = t.find3("tuser", r.to_user, "contact", r.in.contact, "event", r.event);
  return row;
}

// A request with an expiry: the granted expiry after writing the row (made
// when `row` is 0, then `created` is set), or -1 when it was refused (the
// refusal is answered).
int accept(request const& r, int requested, int& row, int& created) {
  registration_request_input const& in = r.in;
  if (r.event.empty()) {
    str const use = get_extension_value(r.to_account, "euse");
    if (use == "noreg" || use == "none" || use == "mailbox") {
      answer(in, 403, "Forbidden", requested);
      return -1;
    }
  }
  int new_contact = 0;
  if (row == 0) {
    if (r.event.empty()) {
      int const bindings = tables::registrations.count("tuser", r.to_user, "event", str());
      if (bindings >= registration_limit(r.to_account, r.to_domain)) {
        answer(in, 403, "Too Many Registrations", requested);
        return -1;
      }
      new_contact = 1;
    }
    row = tables::registrations.create_row(false);
    if (row == 0) {
      answer(in, 500, "Server Internal Error", 0);
      return -1;
    }
    created = 1;
    if (r.event.empty()) {
      call_hook(registrar_cti_hook, &registrar_cti_hooks::csta_notify_settings, r.to_account,
                "REGISTER", "true");
      call_hook(registrar_records_hook, &registrar_records_hooks::touch_last_call, r.to_account);
    }
  }
  refresh_expiry_limits();
  int const granted = granted_expiry(r.package, requested);
  table& t = tables::registrations;
  set_changed(t, row, "domain", decimal(r.from_domain));
  set_changed(t, row, "from", in.from);
  set_changed(t, row, "to", in.to);
  set_changed(t, row, "fuser", decimal(r.from_account));
  set_changed(t, row, "tuser", r.to_user);
  set_changed(t, row, "event", r.event);
  set_changed(t, row, "callid", in.call_id);
  set_changed(t, row, "instance", in.instance);
  set_changed(t, row, "contact", in.contact);
  set_changed(t, row, "www", in.www);
  set_changed(t, row, "user_agent", in.user_agent);
  set_changed(t, row, "adr", in.transport);
  t.set(row, "date", (r.now + sec_to_ns(granted + 15)).to_hex());
  if (created) {
    // The creation time goes in before the row may be written below.
    t.set(row, "start", r.now.to_hex());
    // Sampled once the new row holds its event, so that a subscription does
    // not count as a REGISTER row. Counting those walks the event index:
    // only for a statistics service that takes the sample.
    if (auto const sample = hook_function(statistics_hook, &statistics_hooks::stat_set_max)) {
      sample(static_cast<int64_t>(atimestamp::now().get_time()), t.size(), t.count("event", str()));
    }
  }
  if (ctrl_read_registry(setting::save_registration) == "true") {
    atimestamp until = atimestamp::now();
    until.add_seconds(granted + 15);
    t.set(row, "ad", until.to_str(), true);
  }
  if (new_contact) {
    registration_notice(r.to_account,
                        str_format("Account %s is registering a new contact (%s)",
                                   str::arg_str(get_user_from_header(r.to_account, str())),
                                   str::arg_str(in.contact)));
  }
  return granted;
}

// Expiry 0 for a known row.
void remove_binding(request const& r, int row) {
  delete_registration(row);
  call_hook(registrar_cti_hook, &registrar_cti_hooks::csta_notify_settings, r.to_account,
            "REGISTER", "false");
  if (r.event.empty()) {
    registration_notice(r.to_account, str("Account ") + get_user_from_header(r.to_account, str()) +
                                          " is removing a registration");
  }
}

}  // namespace

int registration_min_expires() { return min_expires_cached; }
int registration_max_expires() { return max_expires_cached; }

void registration_request(registration_request_input const& in) {
  ctrl_run_mutex.must_own("registration_request", __LINE__);
  request r{in};
  r.package = event_package(in.event);
  if (!package_accepted(r.package)) return answer(in, 489, "Bad Event", 0);
  if (!find_account_by_header(in.from, r.from_account, r.from_domain)) {
    if (tables::domains.size() == 1 && r.from_domain == 0) {
      log_line(log_register, 5,
               str_format("You have only one domain and the domain %s cannot be found, consider "
                          "using \"localhost\" as the domain name",
                          str::arg_str(from_to_spec(in.from).addr_spec().get_host())));
    }
    return answer(in, 404, "Not Found", 0);
  }
  if (is_account_disabled(r.from_account)) return answer(in, 404, "Not Found", 0);
  if (same_account_address(in.from, in.to)) {
    r.to_account = r.from_account;
    r.to_domain = r.from_domain;
  } else {
    r.to_account = find_to_account(in.to, r.to_domain);
  }
  if (r.to_account == 0 || r.to_domain == 0) return answer(in, 404, "Not Found", 0);
  if (r.from_domain != r.to_domain) return answer(in, 403, "Forbidden", 0);
  if (tables::users.get(r.from_account, "type") != "extensions") {
    return answer(in, 404, "Registration Not Possible", 0);
  }
  if (r.package == "dialog" && !may_subscribe_dialog(r.to_account, r.from_account)) {
    return answer(in, 403, "Forbidden", 0);
  }

  r.now = rtimestamp::now();
  if (!in.expires.is_number()) {
    register_line(
        3, r.to_domain,
        str_format("Registration: Cannot handle expiration %s", str::arg_str(in.expires)));
  }
  r.event = in.event.to_lower();
  r.to_user = decimal(r.to_account);
  int const requested = in.expires.to_int();
  int granted = 0;
  int row = 0;
  int created = 0;
  if (in.contact.trim(" \t") == "*") {
    clear_bindings(r, requested);
  } else {
    row = find_binding(r);
    if (requested != 0) {
      granted = accept(r, requested, row, created);
      if (granted < 0) return;
    } else if (row != 0) {
      remove_binding(r, row);
    }
  }
  answer(in, 200, "Ok", granted);
  if (!in.body.empty() && r.package == "as-feature-event") {
    apply_feature_event(r.from_account, in.body);
  }
  if (created) first_notification(r, row);
}

void registration_request_update(str const& call_id, unsigned /*cseq*/, str const& expires,
                                 str const& body) {
  ctrl_run_mutex.must_own("registration_request_update", __LINE__);
  int granted = expires.to_int();
  if (granted < min_expires_cached) {
    granted = min_expires_cached;
  } else if (granted > max_expires_cached) {
    granted = max_expires_cached;
  }
  int const row = tables::registrations.find("callid", call_id);
  if (row == 0) return;
  int const lifetime = granted > 0 ? granted + 15 : granted;
  tables::registrations.set(row, "date", (rtimestamp::now() + sec_to_ns(lifetime)).to_hex());
  if (ctrl_read_registry(setting::save_registration) == "true") {
    atimestamp until = atimestamp::now();
    until.add_seconds(lifetime);
    tables::registrations.set(row, "ad", until.to_str(), true);
  }
  int const from_account = tables::registrations.get(row, "fuser").to_int();
  call_hook(registrar_records_hook, &registrar_records_hooks::touch_last_call, from_account);
  if (!body.empty() &&
      event_package(tables::registrations.get(row, "event")) == "as-feature-event") {
    apply_feature_event(from_account, body);
  }
}

void registration_expired(str const& call_id) {
  int const row = tables::registrations.find("callid", call_id);
  if (row == 0) return;
  if (tables::registrations.get(row, "event").empty()) {
    int const account = tables::registrations.get(row, "tuser").to_int();
    registration_notice(
        account, str("Registration for account ") + get_user_from_header(account, str()) +
                     " expired, removing contact " + tables::registrations.get(row, "contact"));
    call_hook(registrar_records_hook, &registrar_records_hooks::touch_last_call, account);
  }
  delete_registration(row);
}

void register_policy_request(get_register_policy_input const& in) {
  uint64_t const stamp = account_tables_stamp();
  int to_account = 0;
  int to_domain = 0;
  find_account_by_header(in.to, to_account, to_domain);
  int from_account = 0;
  int from_domain = 0;
  find_account_by_header(in.from, from_account, from_domain);
  str trusted, realm, username, password;
  if (to_account != 0 && from_account != 0 && to_domain == from_domain &&
      is_extension(from_account)) {
    from_to_spec const from(in.from);
    sip_uri const& uri = from.addr_spec();
    trusted = get_extension_value(from_account, "auth_adr");
    realm = uri.get_host();
    username = uri.get_user();
    password = get_extension_value(from_account, "password");
    // The phone's next REGISTER is answered by the engine itself while the
    // account tables stay as they are.
    if (!password.empty()) {
      remember_register_policy(in.from, in.to, stamp, to_domain, trusted, realm, username,
                               password);
    }
  }
  post_set_register_policy(to_account != 0, to_domain, in, trusted, realm, username, password);
}

int may_subscribe_dialog(int watched, int watcher) {
  if (watched == watcher) return 1;
  str const patterns = tables::users.get(watched, "dialog_subscribe");
  if (patterns.empty()) return 1;
  str const name = get_user_name(watcher);
  for (int i = 0;; i++) {
    str const pattern = patterns.word(i, ' ');
    if (pattern.empty()) return 0;
    if (wildcard_match(name, pattern)) return 1;
  }
}

int has_option_tag(str const& list, str const& tag) {
  int found = 0;
  for_each_item(list, [&](str const& item) {
    int const semicolon = item.find(";");
    str const name = (semicolon >= 0 ? item.leftstr(semicolon) : item).trim(" \t\r\n");
    found = name.equal_nocase(tag);
    return found;
  });
  return found;
}

void registration_notice(int account, str const& message) {
  str const mode = get_extension_value(account, "log_register");
  if (mode.is_number()) register_line(mode.to_int(), get_user_domain(account), message);
  if (mode == "email_admin" || mode == "email_both") {
    call_hook(
        voicemail_hook, &voicemail_hooks::send_event_notification, get_user_domain(account),
        setting::email_regstatus,
        str_format("Registration status changed for %s", str::arg_str(get_user_address(account))),
        message, str());
  }
  call_hook(registrar_voicemail_hook, &registrar_voicemail_hooks::send_extension_status, account,
            mode == "email_user" || mode == "email_both");
}

}  // namespace vantrel
