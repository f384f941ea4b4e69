// Configuration load, upgrade of older configurations, database sanity and
// the reset of run-time state.
#include "server/upgrade.h"

#include <dirent.h>
#include <errno.h>

#include <set>
#include <vector>

#include "config/config_document.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "net/address_list.h"
#include "net/syslog.h"
#include "server/hooks.h"
#include "server/internal/accounts.h"
#include "server/key_profiles.h"
#include "server/service_ports.h"
#include "server/startup.h"

namespace vantrel {

namespace {

using namespace server_internal;

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

// Ids of a table, taken before the walk so that deletions are safe.
std::vector<int> ids_of(table const& t) {
  std::vector<int> ids;
  for (int id = t.first_id(); id != 0; id = t.next_id(id)) ids.push_back(id);
  return ids;
}

// The category of each log_event_ setting.
struct log_setting {
  int category;
  int setting;
};
log_setting const log_settings[] = {
    {log_general, setting::log_event_general}, {log_sip, setting::log_event_sip},
    {log_media, setting::log_event_media},     {log_app, setting::log_event_app},
    {log_email, setting::log_event_email},     {log_webserver, setting::log_event_webserver},
    {log_register, setting::log_event_register}, {log_snmp, setting::log_event_snmp},
    {log_trunk, setting::log_event_trunk},     {log_soap, setting::log_event_soap},
    {log_tftp, setting::log_event_tftp},       {log_webclient, setting::log_event_webclient},
    {log_pstn, setting::log_event_pstn},       {log_tls, setting::log_event_tls},
    {log_ldap, setting::log_event_ldap},       {log_config, setting::log_event_config},
    {log_lync, setting::log_event_lync},
};

void apply_log_settings() {
  set_log_file(ctrl_read_registry(setting::log_filename));
  set_log_size(ctrl_read_registry(setting::log_length).to_int());
  for (log_setting const& l : log_settings) set_log_level(l.category, ctrl_read_registry(l.setting));
  set_log_level(log_packet_trace, "5");
  set_syslog_server(ctrl_read_registry(setting::syslog_server_ip));
}

// Drops the call objects and legs of the previous run and frees the CO
// lines they held.
void drop_call_state() {
  std::vector<int> const legs = ids_of(tables::legs);
  tables::legs.clear();
  tables::cobjs.clear();
  for (int leg : legs) call_hook(call_control_hook, &call_control_hooks::release_co_line, leg);
}

// Folders whose reading decides whether referring rows may be deleted.
struct read_state {
  bool users = true;
  bool user_alias = true;
  bool domains = true;
  bool extensions = true;
  bool colines = true;
  bool trunks = true;
};

// Whether no row file of the table was damaged; otherwise the rows that
// refer to it are kept (a damaged row may be the one they refer to, and
// putting its file back must repair the account).
bool table_rows_whole(table const& t) {
  if (t.damaged_row_count() == 0) return true;
  log_line(log_general, 0,
           str_format("Database sanity check: table %s has %d damaged row files, rows referring "
                      "to it are kept",
                      str::arg_str(t.get_name()), str::arg_int(t.damaged_row_count())));
  return false;
}

read_state check_folders() {
  read_state r;
  r.users = table_folder_read("users") && table_rows_whole(tables::users);
  r.user_alias = table_folder_read("user_alias") && table_rows_whole(tables::user_alias);
  r.domains = table_folder_read("domains") && table_rows_whole(tables::domains);
  r.extensions = table_folder_read("extensions") && table_rows_whole(tables::extensions);
  r.colines = table_folder_read("colines") && table_rows_whole(tables::colines);
  r.trunks = table_folder_read("trunks") && table_rows_whole(tables::trunks);
  return r;
}

void upgrade_domains() {
  struct code_default {
    char const* column;
    char const* value;
  };
  static code_default const codes[] = {{"code_connect", "*601"}, {"code_seize", "*602"},
                                       {"code_unseize", "*603"}, {"code_readvm", "*604"},
                                       {"code_cm", "*54"},       {"prov_user", "admin"}};
  for (int id : ids_of(tables::domains)) {
    for (code_default const& c : codes) {
      if (tables::domains.get(id, c.column).empty()) tables::domains.set(id, c.column, c.value, true, true);
    }
    if (tables::domains.get(id, "prov_pass").empty()) {
      tables::domains.set(id, "prov_pass", random_password(), true, true);
    }
    if (tables::domains.get(id, "prov_pin").empty()) {
      tables::domains.set(id, "prov_pin", random_pin(), true, true);
    }
    call_hook(accounts_hook, &accounts_hooks::reformat_domain_numbers, id, 0);
    call_hook(accounts_hook, &accounts_hooks::parse_log_levels, id,
              tables::domains.get(id, "log_level"));
  }
}

void upgrade_aliases(read_state const& r) {
  for (int id : ids_of(tables::user_alias)) {
    str const name = tables::user_alias.get(id, "name");
    int const user = tables::user_alias.get(id, "user").to_int();
    int const domain = tables::user_alias.get(id, "domain").to_int();
    bool valid = true;
    if (!tables::users.has_row(user) && r.users) {
      log_line(log_general, 0,
               str_format("User alias %s points to non-existing user %d: Removing alias.",
                          str::arg_str(name), str::arg_int(user)));
      valid = false;
    }
    if (!tables::domains.has_row(domain) && r.domains) {
      log_line(log_general, 0,
               str_format("User alias %s points to non-existing domain %d: Removing alias.",
                          str::arg_str(name), str::arg_int(domain)));
      valid = false;
    }
    if (!valid) {
      call_hook(accounts_hook, &accounts_hooks::remove_account_alias, id);
      continue;
    }
    str n = name;
    if (n.leftstr(4) == "tel:") {
      n = str("+") + n.midstr(4);
      tables::user_alias.set(id, "name", n, true, true);
    }
    if (tables::user_alias.get(id, "display").empty()) {
      tables::user_alias.set(
          id, "display",
          call_hook(provisioning_hook, &provisioning_hooks::format_number_for_display, domain, n),
          true, true);
    }
  }
}

// Moves a personal greeting of an older version to its new file name; the
// old file is removed only once the new one is written.
void upgrade_personal_greeting(int account) {
  auto set = [account](char const* column, str const& v) {
    call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, column, v);
  };
  log_line(
      log_general, 5,
      str_format("Upgrade personal greeting for user %s", str::arg_str(account_address(account))));
  str const old_file = str_format("recordings/personal%d.wav", str::arg_int(account));
  str const data = load_file(old_file, 1);
  if (!data.empty()) {
    set("personal_greetings", "1");
    str const new_file =
        call_hook(voicemail_hook, &voicemail_hooks::personal_greeting_file, account, "1");
    set("personal", new_file);
    if (save_file(data, new_file)) remove_file(old_file);
  }
  str const name = load_file(str_format("recordings/name%d.wav", str::arg_int(account)), 1);
  set("name_use", name.empty() ? "false" : "true");
}

void upgrade_extension(int account, int version) {
  int const ext = tables::users.get(account, "id").to_int();
  auto value = [ext](char const* column) { return tables::extensions.get(ext, column); };
  auto set = [account](char const* column, str const& v) {
    call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, column, v);
  };
  set("active_calls", str());
  set("pnp_open", str());
  if (value("lastcall").empty()) set("lastcall", atimestamp::now().to_str());
  str const dial_plan = value("dial_plan");
  if (!dial_plan.empty()) {
    tables::users.set(account, "dial_plan", dial_plan, true, true);
    set("dial_plan", str());
  }
  set("mac", value("mac").to_upper());
  set("cell_dis", value("cell_dis"));
  if (version <= 203 && value("web_pass").empty()) set("web_pass", value("password"));
  if (value("web_pass") == "*") set("web_pass", random_password());
  if (value("password") == "*") set("password", random_password());
  if (value("mb_pin") == "*") set("mb_pin", random_pin());
  if (value("mwi") == "em_att") {
    set("mwi", "false");
    set("email_vmail", "attach");
    set("vmail_option", "delete");
  } else if (value("mwi") == "mwi") {
    set("mwi", "true");
  }
  if (value("name_use") == "personal") upgrade_personal_greeting(account);
  str const admin = value("admin");
  if (admin == "system" || admin == "true") {
    set("admin", str());
    str const domain = decimal(account_domain(account));
    if (tables::admins.find2("name", account_address(account), "domain", domain) == 0) {
      int const row = tables::admins.create_row(false);
      if (row != 0) {
        tables::admins.set(row, "domain", admin == "system" ? str() : domain);
        tables::admins.set(row, "password", value("web_pass"));
        tables::admins.set(row, "name", account_name(account), true, true);
      }
    }
  }
}

void upgrade_accounts(read_state const& r, int version) {
  for (int account : ids_of(tables::users)) {
    if (!tables::users.has_row(account)) continue;  // removed with an alias
    str const type = tables::users.get(account, "type");
    int const id = tables::users.get(account, "id").to_int();
    if (type == "extensions" && tables::extensions.has_row(id)) upgrade_extension(account, version);
    if (type == "acds") {
      str const limit = tables::acds.get(id, "speed_limit");
      if (limit.contains('/') && !limit.word(1, '/').empty()) {
        tables::acds.set(id, "speed_limit", limit.word(0, '/'), true, true);
        tables::acds.set(id, "delay", limit.word(1, '/'), true, true);
      }
    }
    bool invalid = (r.user_alias && !tables::user_alias.has_row(tables::users.get(account, "alias").to_int())) ||
                   (type == "extensions" && r.extensions && !tables::extensions.has_row(id)) ||
                   (type == "colines" && r.colines && !tables::colines.has_row(id));
    if (!invalid) continue;
    log_line(log_general, 0,
             str_format("Database sanity check: Deleting user %d (%s)", str::arg_int(account),
                        str::arg_str(tables::users.get(account, "alias"))));
    call_hook(accounts_hook, &accounts_hooks::delete_account, account);
    tables::users.delete_row(account);
    tables::user_alias.delete_rows("user", decimal(account));
  }
}

void upgrade_colines(read_state const& r) {
  for (int id : ids_of(tables::colines)) {
    tables::colines.set(id, "user", str());
    tables::colines.set(id, "ts", str());
    tables::colines.set(id, "leg", str(), true, true);
    int const account = tables::users.find2("id", decimal(id), "type", "colines");
    bool const no_account = account == 0 && r.users;
    bool const no_trunk = !tables::trunks.has_row(tables::colines.get(id, "trunk").to_int()) && r.trunks;
    if (!no_account && !no_trunk) continue;
    log_line(log_general, 0,
             str_format("Database sanity check: Deleting coline %d", str::arg_int(id)));
    if (account != 0) call_hook(accounts_hook, &accounts_hooks::delete_account, account);
    tables::colines.delete_row(id);
  }
}

void upgrade_messages() {
  if (tables::messages.size() == 0) return;
  // Without a readable recordings folder every file would look missing.
  DIR* d = opendir("recordings");
  if (!d) {
    log_line(log_general, 0,
             "Database sanity check: the folder recordings cannot be read, no message is deleted");
    return;
  }
  closedir(d);
  for (int id : ids_of(tables::messages)) {
    str const file = tables::messages.get(id, "filename");
    if (file.empty() || file_exists(file)) continue;
    log_line(log_general, 2,
             str_format("Deleting message %d because the associated file %s is not present",
                        str::arg_int(id), str::arg_str(file)));
    tables::messages.delete_row(id);
  }
}

void upgrade_footer() {
  // The stored text: reading the setting answers the built-in branding.
  str const footer = setting_stored_value(setting::app_footer);
  str const year = footer.word(2, ' ');
  char const* middle = nullptr;
  if (year == "2007" || year == "2006") middle = " 2010 ";
  if (year == "2005-2006" || year == "2005-2007" || year == "2005-2008" || year == "2005-2009") {
    middle = " 2005-2010 ";
  }
  if (!middle) return;
  str const rebuilt = footer.word(0, ' ') + " " + footer.word(1, ' ') + middle + footer.words_from(3, ' ');
  ctrl_write_registry(setting::app_footer, rebuilt, true);
}

void upgrade_old_settings() {
  bool save = false;
  if (legacy_record_codes_read) {
    for (int id : ids_of(tables::domains)) {
      tables::domains.set(id, "record_start", legacy_record_start, true, true);
      tables::domains.set(id, "record_end", legacy_record_end, true, true);
    }
    (void)save_config();
    save = true;
  }
  if (!legacy_mailbox_call.empty()) {
    for (int id : ids_of(tables::domains)) {
      tables::domains.set(id, "mailbox_call", legacy_mailbox_call, true, true);
    }
    save = true;
  }
  if (save) (void)save_config();
}

void upgrade_first_names() {
  if (tables::extensions.size() > 0) log_line(log_general, 0, "Upgrading from 1.x to 2.0");
  for (int id : ids_of(tables::extensions)) {
    if (!tables::extensions.get(id, "first_name").empty()) continue;
    str const display = tables::extensions.get(id, "display_name");
    tables::extensions.set(id, "first_name", display.word(0, ' '));
    tables::extensions.set(id, "display_name", display.words_from(1, ' '), true, true);
  }
  ctrl_write_registry(setting::version, "2.0.4", true);
}

}  // namespace

int config_version_number(str const& version) {
  return version.word(0, '.').to_int() * 100 + version.word(1, '.').to_int() * 10 +
         version.word(2, '.').to_int();
}

bool table_folder_read(str const& folder) {
  DIR* d = opendir(folder.c_str());
  if (d) {
    closedir(d);
    return true;
  }
  if (errno == ENOENT) return true;
  log_line(log_general, 0,
           str_format("Database sanity check: the folder %s cannot be read, rows referring to "
                      "it are kept",
                      str::arg_str(folder)));
  return false;
}

void delete_orphan_accounts(table& t, str const& type) {
  for (int id : ids_of(t)) {
    if (tables::users.find2("id", decimal(id), "type", type) != 0) continue;
    log_line(log_general, 0,
             str_format("Database sanity check: Deleting account %d (type %s)", str::arg_int(id),
                        str::arg_str(type)));
    t.delete_row(id);
  }
}

void set_trunk_header_defaults(int trunk) {
  tables::trunks.set(trunk, "hru", "{request-uri}", false, true);
  tables::trunks.set(trunk, "hf", "{from}", false, true);
  tables::trunks.set(trunk, "ht", "{to}", false, true);
  for (char const* c : {"hpai", "hppi", "hrpi", "hpr"}) tables::trunks.set(trunk, c, str(), false, true);
  tables::trunks.set(trunk, "hcv", str(), true, true);
  tables::trunks.set(trunk, "user_defined_hdr", str(), false, true);
}

void upgrade_configuration() {
  // Written at every start: a process stopped while writing it leaves its
  // temporary file in a folder that no table reads.
  remove_stale_temporaries("recordings");
  if (!save_file(" ", "recordings/index.txt"))
    log_line(log_general, 1, "Could not write recordings/index.txt");
  call_hook(accounts_hook, &accounts_hooks::remove_temporary_files);
  int const version = config_version_number(ctrl_read_registry(setting::version));
  read_state const folders = check_folders();
  upgrade_domains();
  upgrade_aliases(folders);
  upgrade_accounts(folders, version);
  if (folders.users) {
    static char const* const typed[] = {"extensions", "attendants", "callingcards", "hunts",
                                        "hoots",      "srvflags",   "ivrnodes",     "acds",
                                        "conferences", "orbits"};
    for (char const* type : typed) delete_orphan_accounts(table_by_name(type), type);
  }
  upgrade_colines(folders);
  for (int id : ids_of(tables::trunks)) {
    if (tables::trunks.get(id, "hf").empty()) set_trunk_header_defaults(id);
  }
  if (tables::mohs.size() == 0) {
    int const row = tables::mohs.create_row(false);
    if (row != 0) {
      tables::mohs.set(row, "name", "File moh.wav");
      tables::mohs.set(row, "type", "file");
      tables::mohs.set(row, "file", "moh.wav");
      tables::mohs.set(row, "string", make_source_spec("file", "moh.wav"), true, true);
    }
  }
  upgrade_messages();
  upgrade_footer();
  upgrade_old_settings();
  if (version <= 199) upgrade_first_names();
  if (version <= 499) ctrl_write_registry(setting::version, "5.1.0", true);
  create_key_profiles();
}

void reset_runtime_state() {
  atimestamp const now = atimestamp::now();
  for (int id : ids_of(tables::registrations)) {
    if (tables::registrations.get(id, "date").empty()) continue;
    str const ad = tables::registrations.get(id, "ad");
    if (ad.empty()) {
      call_hook(accounts_hook, &accounts_hooks::delete_registration, id);
      continue;
    }
    int const left = atimestamp_diff_s(atimestamp::from_str(ad), now);
    if (left <= 0) {
      call_hook(accounts_hook, &accounts_hooks::delete_registration, id);
      continue;
    }
    tables::registrations.set(id, "date", (rtimestamp::now() + sec_to_ns(left)).to_hex(), false, true);
  }
  tables::regidx.clear();
  for (int ext : ids_of(tables::extensions)) {
    tables::extensions.set(ext, "avail", str(), false, true);
    tables::extensions.set(ext, "extts", str(), true, true);
    str const mac = tables::extensions.get(ext, "mac");
    int const account = tables::users.find2("id", decimal(ext), "type", "extensions");
    bool missing = false;
    for (str const& entry : split_list(mac, ' ')) {
      if (entry == "*" || entry == "?" || entry == "$" || entry.length() != 12) continue;
      if (tables::macs.find("adr", entry) != 0) continue;
      missing = true;
      str const line =
          str_format("Re-writing MAC entry because MAC %s was not found for extension %s",
                     str::arg_str(entry), str::arg_str(account_from_header(account)));
      log_line(log_general, 5, line);
      int const domain = account_domain(account);
      if (domain > 0 && log_domain_enabled(log_general, 5, domain)) {
        log_add_message(log_general, 5, domain, line);
      }
    }
    if (missing && account != 0) {
      call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, "mac", str());
      call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, "mac", mac);
    }
  }
  for (int id : ids_of(tables::trunks)) tables::trunks.set(id, "status", str(), true, true);
  for (int id : ids_of(tables::accesslist)) {
    str const address = parse_ip_adr(tables::accesslist.get(id, "adr"));
    int const prefix = tables::accesslist.get(id, "mask").to_int();
    int const allowed = tables::accesslist.get(id, "type") == "true";
    str const reason = tables::accesslist.get(id, "reason");
    if (reason != "http") bw_add_source(address, prefix, allowed, bw_family_sip);
    if (reason != "sip") bw_add_source(address, prefix, allowed, bw_family_web);
  }
}

void load_configuration() {
  set_setting_defaults();
  // The log first: reading the tables reports damaged row files.
  apply_log_settings();
  if (!daemon_mode) set_log_to_stderr(1);
  for (str const& notice : take_settings_file_notices()) log_line(log_general, 0, notice);
  declare_tables();
  drop_call_state();
  // The upgrade may make or change thousands of rows (key profiles of every
  // domain, MAC rows): their files are written together at the end.
  row_batch batch;
  upgrade_configuration();
  reset_runtime_state();
}

void system_restart() {
  drop_call_state();
  call_hook(engine_control_hook, &engine_control_hooks::post_reset);
  load_configuration();
  http_set_port();
  call_hook(sip_transport_hook, &sip_transport_hooks::sip_set_port);
  call_hook(voicemail_hook, &voicemail_hooks::send_event_notification, -1,
            setting::email_restart_system, "Restart", "System restart", str());
  log_line(log_general, 0, "Restart");
}

}  // namespace vantrel
