// set_account_setting with the rows it keeps in step (macs, cells, the
// wake-up call) and the notices of each setting; the credential and
// clean-up operations built on it.
#include "admin/accounts/account_settings.h"

#include <map>
#include <vector>

#include "admin/accounts/account_files.h"
#include "admin/accounts/password_rules.h"
#include "admin/directory/account_records.h"
#include "admin/internal/rows.h"
#include "admin/neighbours.h"
#include "config/hooks.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"
#include "server/startup.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/neighbours.h"
#include "sip/registrar/control/registration_store.h"
#include "web/server/text_helpers.h"

namespace vantrel {

using admin_internal::decimal;
using admin_internal::lowest_row2;

namespace {

// The password a phone with a bound MAC address fetches its files with.
constexpr int mac_password_length = 16;

int settings_row(int account) { return tables::users.get(account, "id").to_int(); }

// True (after the two log lines) when a `macs` row of the address belongs
// to an account of another domain. A row whose account is gone binds
// nothing.
bool mac_held_by_other_domain(str const& address, int domain) {
  for (int row : tables::macs.search("adr", address, table_max_row_id, 0, false)) {
    int const owner = tables::macs.get(row, "user").to_int();
    if (!tables::users.has_row(owner)) continue;
    int const owner_domain = get_user_domain(owner);
    if (owner_domain == domain) continue;
    log_line(log_general, 3,
             str_format("MAC %s already used in domain %s", str::arg_str(address),
                        str::arg_str(get_domain_name(owner_domain))));
    if (domain >= 1 && log_domain_enabled(log_general, 3, domain)) {
      log_add_message(log_general, 3, domain,
                      str_format("MAC %s already used in different domain", str::arg_str(address)));
    }
    return true;
  }
  return false;
}

// Replaces the account's `macs` rows by one per address; an address the
// account had keeps its password.
void bind_macs(int account, std::vector<str> const& addresses) {
  str const user = decimal(account);
  std::map<str, str> passwords;
  for (int row : tables::macs.search("user", user, table_max_row_id, 0, false)) {
    passwords[tables::macs.get(row, "adr")] = tables::macs.get(row, "pass");
    tables::macs.delete_row(row);
  }
  for (str const& address : addresses) {
    int const row = tables::macs.create_row(false);
    if (row == 0) return;
    auto const kept = passwords.find(address);
    tables::macs.set(row, "adr", address);
    tables::macs.set(row, "pass",
                     kept != passwords.end() ? kept->second : random_string(mac_password_length));
    tables::macs.set(row, "user", user, true);
  }
}

// The `mac` value as stored, or false when another domain holds one of its
// addresses. "*", "?", "$" and the empty text unbind every address.
bool rebind_mac_value(int account, str& value) {
  std::vector<str> addresses;
  if (!value.empty() && value != "*" && value != "?" && value != "$") {
    int const domain = get_user_domain(account);
    for (str const& item : split_list(value, ' ')) {
      str const address = clean_mac_address(item);
      if (address.empty()) continue;
      if (mac_held_by_other_domain(address, domain)) return false;
      addresses.push_back(address);
    }
    value = join_words(addresses);
  }
  bind_macs(account, addresses);
  return true;
}

void rebuild_cells(int account, str const& value) {
  str const user = decimal(account);
  tables::cells.delete_rows("user", user);
  int const domain = get_user_domain(account);
  for (str const& item : split_list(value, ' ')) {
    int const row = tables::cells.create_row(false);
    if (row == 0) return;
    tables::cells.set(row, "number", clean_phone_number(domain, item));
    tables::cells.set(row, "user", user, true);
  }
}

void reschedule_wakeup(int account, str const& old_value, str const& value) {
  if (!old_value.empty()) {
    call_hook(admin_features_hook, &admin_features_hooks::remove_wakeup_elements, account,
              str("wakeup"));
  }
  if (value.empty()) return;
  int64_t const when = call_hook(admin_features_hook, &admin_features_hooks::next_time_of_day,
                                 value, get_user_timezone(account));
  call_hook(admin_features_hook, &admin_features_hooks::add_wakeup_element, account,
            str("wakeup"), when, str(), str());
}

void feature_event(int account, int dnd, int cfa, int cfb, int cfn) {
  call_hook(registrar_voicemail_hook, &registrar_voicemail_hooks::notify_feature_event, account,
            dnd, cfa, cfb, cfn, 0);
}

void account_state(int account) {
  call_hook(admin_features_hook, &admin_features_hooks::notify_account_state, account);
}

void csta_settings(int account, str const& name, str const& value) {
  call_hook(registrar_cti_hook, &registrar_cti_hooks::csta_notify_settings, account, name, value);
}

// The notices of a stored change.
void announce_setting(int account, str const& name, str const& value) {
  if (name == "password") {
    update_registration_passwords(account);
  } else if (name == "web_pass" || name == "first_name" || name == "display_name") {
    send_check_sync(account, 0);
  } else if (name == "cfr") {
    call_hook(registrar_voicemail_hook, &registrar_voicemail_hooks::send_extension_status, account,
              1);
  } else if (name == "vm_indicator") {
    call_hook(registrar_voicemail_hook, &registrar_voicemail_hooks::notify_message_summary,
              account, 0);
    call_hook(registrar_voicemail_hook, &registrar_voicemail_hooks::notify_xml_message_summary,
              account, 0);
  } else if (name == "cfa") {
    account_state(account);
    feature_event(account, 0, 1, 0, 0);
    csta_settings(account, name, value);
  } else if (name == "cfb") {
    account_state(account);
    feature_event(account, 0, 0, 1, 0);
    csta_settings(account, name, value);
  } else if (name == "cfn" || name == "cfn_timeout") {
    account_state(account);
    feature_event(account, 0, 0, 0, 1);
    csta_settings(account, name, value);
  } else if (name == "dnd") {
    account_state(account);
    feature_event(account, 1, 0, 0, 0);
    call_hook(admin_acd_hook, &admin_acd_hooks::track_availability_all, account, str("dnd"),
              str(value == "false" ? "login" : "logout"));
    csta_settings(account, name, value);
  }
}

}  // namespace

str clean_mac_address(str const& item) {
  str out;
  for (int i = 0; i < item.length(); i++) {
    int c = item[i];
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) out += static_cast<char>(c);
  }
  return out;
}

str normalise_wakeup_time(str const& value) {
  if (value.empty()) return value;
  str hour;
  str minutes;
  int const colon = value.find(":");
  if (colon >= 0) {
    hour = value.leftstr(colon);
    minutes = value.midstr(colon + 1);
  } else if (value.length() == 3) {
    hour = value.leftstr(1);
    minutes = value.rightstr(2);
  } else {
    hour = value.leftstr(2);
    minutes = value.rightstr(2);
  }
  return decimal(hour.to_int()) + ":" + str(minutes.to_int(), 2);
}

namespace {

void write_setting(int account, str const& name, str const& value) {
  if (name == "agent_login") {
    if (value.equal_nocase("true")) {
      call_hook(registrar_acd_hook, &registrar_acd_hooks::acd_login_agent_everywhere, account);
    } else {
      call_hook(registrar_acd_hook, &registrar_acd_hooks::acd_logout_agent_everywhere, account);
    }
    return;
  }
  int const row = settings_row(account);
  str const old_value = tables::extensions.get(row, name);
  str new_value = value;
  if (name == "mac") {
    if (!rebind_mac_value(account, new_value)) return;
  } else if (name == "cell_dis") {
    rebuild_cells(account, new_value);
  } else if (name == "wakeup") {
    new_value = normalise_wakeup_time(new_value);
    reschedule_wakeup(account, old_value, new_value);
  }
  if (new_value == old_value) return;
  tables::extensions.set(row, name, new_value, true, true);
  announce_setting(account, name, new_value);
}

}  // namespace

void set_account_setting(int account, str const& name, str const& value) {
  if (name == "mac" || name == "cell_dis") {
    // The rebuilt rows and the stored value land on disk together.
    row_batch batch;
    write_setting(account, name, value);
  } else {
    write_setting(account, name, value);
  }
}

void secure_account_credentials(int account) {
  int const domain = get_user_domain(account);
  int const row = settings_row(account);
  bool const password = is_secure_password(tables::extensions.get(row, "password"));
  bool const web_pass = is_secure_password(tables::extensions.get(row, "web_pass"));
  bool const pin = is_secure_pin(tables::extensions.get(row, "mb_pin"));
  if (password && web_pass && pin) {
    log_line_domain(log_app, 5, domain,
                    str_format("User %s already has secure password and PIN",
                               str::arg_str(get_user_address(account))));
    return;
  }
  if (!password) set_account_setting(account, "password", random_password());
  if (!web_pass) set_account_setting(account, "web_pass", random_password());
  if (!pin) set_account_setting(account, "mb_pin", random_pin());
}

namespace {

enum class emptying { clear, reset };

void empty_extension(int account, bool keep, emptying kind) {
  row_batch batch;
  int const row = settings_row(account);
  str const user = decimal(account);
  char const* const kept_columns[] = {"password", "web_pass", "mb_pin", "mac", "profile"};
  int const kept_count = kind == emptying::reset ? 5 : 4;
  std::vector<str> kept;
  for (int i = 0; i < kept_count; i++) kept.push_back(tables::extensions.get(row, kept_columns[i]));
  str const wakeup = tables::extensions.get(row, "wakeup");

  remove_extension_recordings(account);
  delete_account_messages(account);
  if (kind == emptying::reset) tables::cdre.delete_rows("u", user);
  tables::adrbook.delete_rows("user", user);
  if (kind == emptying::clear) {
    int const profile = lowest_row2(tables::button_lists, "user", user, "name", str());
    if (profile != 0) {
      tables::buttons.delete_rows("profile", decimal(profile));
      tables::button_lists.delete_row(profile);
    }
  }
  if (tables::extensions.has_row(row)) tables::extensions.clear_row(row);
  // What hangs on the emptied columns goes with them: the cell numbers, the
  // pending wake-up call and, unless written back below, the MAC bindings.
  tables::cells.delete_rows("user", user);
  if (!wakeup.empty()) {
    call_hook(admin_features_hook, &admin_features_hooks::remove_wakeup_elements, account,
              str("wakeup"));
  }
  if (!keep) {
    tables::macs.delete_rows("user", user);
    return;
  }
  for (int i = 0; i < kept_count; i++) set_account_setting(account, kept_columns[i], kept[i]);
  set_account_setting(account, "name_use", "false");
}

}  // namespace

void clear_extension_data(int account, bool keep) { empty_extension(account, keep, emptying::clear); }

void reset_extension(int account, bool keep) { empty_extension(account, keep, emptying::reset); }

}  // namespace vantrel
