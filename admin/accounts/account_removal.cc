// delete_account, the removal of names, and the account actions of the
// administration pages.
#include "admin/accounts/account_removal.h"

#include <set>

#include "admin/accounts/account_files.h"
#include "admin/directory/account_directory.h"
#include "admin/directory/account_types.h"
#include "admin/internal/rows.h"
#include "admin/neighbours.h"
#include "apps/group/booked_conference.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/neighbours.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

using admin_internal::decimal;
using admin_internal::lowest_row;

namespace {

// The columns of a type's row that name audio files.
char const* const attendant_files[] = {"wavfile", "wf1", "wf2", "wf3", "wf4", "wf5"};
char const* const ivrnode_files[] = {"wavfile"};
char const* const acd_files[] = {"wavfile0", "wavfile1", "wavfile2", "wavfile3", "wavfile4",
                                 "wavfile5", "wavfile6", "wavfile7", "wavfile8", "wavfile9"};

template <size_t n>
void remove_row_files(table const& t, int row, int account, int domain,
                      char const* const (&columns)[n]) {
  for (char const* column : columns) remove_account_file(account, domain, t.get(row, column));
}

// The row of the account's type table with what its columns name.
void delete_type_row(int account, int domain, str const& type) {
  int const row = tables::users.get(account, "id").to_int();
  if (type == "extensions") {
    remove_extension_recordings(account);
  } else if (type == "attendants") {
    remove_row_files(tables::attendants, row, account, domain, attendant_files);
  } else if (type == "ivrnodes") {
    remove_row_files(tables::ivrnodes, row, account, domain, ivrnode_files);
  } else if (type == "acds") {
    remove_row_files(tables::acds, row, account, domain, acd_files);
  } else if (type == "conferences") {
    for (int schedule :
         tables::schedules.search("id", decimal(account), table_max_row_id, 0, false)) {
      delete_scheduled_conference(schedule);
    }
  } else if (type != "colines" && type != "callingcards" && type != "hunts" && type != "hoots" &&
             type != "srvflags" && type != "orbits") {
    return;
  }
  if (row > 0) table_by_name(type).delete_row(row);
}

void action_log(int account, char const* format) {
  log_line_domain(log_general, 1, get_user_domain(account), str_format(format, account));
}

}  // namespace

void delete_account(int account) {
  row_batch batch;
  if (account <= 0) return;
  str const user = decimal(account);
  int const domain = get_user_domain(account);
  str const type = tables::users.get(account, "type");
  delete_registrations_where("tuser", user);
  delete_registrations_where("fuser", user);
  int const profile = lowest_row(tables::button_lists, "user", user);
  if (profile != 0) {
    call_hook(admin_features_hook, &admin_features_hooks::delete_button_profile, profile);
  }
  tables::login.delete_rows("e", user);
  tables::login.delete_rows("g", user);
  if (type == "extensions") {
    call_hook(admin_provisioning_hook, &admin_provisioning_hooks::deregister_redirect_macs,
              account);
  }
  tables::macs.delete_rows("user", user);
  tables::adrbook.delete_rows("user", user);
  // A cell number left behind would route its calls to a dead account.
  tables::cells.delete_rows("user", user);
  if (type == "extensions") {
    call_hook(admin_features_hook, &admin_features_hooks::remove_wakeup_elements, account,
              str("wakeup"));
  }
  delete_type_row(account, domain, type);
  for (int message : tables::messages.search("user", user, table_max_row_id, 0, false)) {
    call_hook(admin_voicemail_hook, &admin_voicemail_hooks::remove_message, message);
  }
  tables::users.delete_row(account);
  tables::user_alias.delete_rows("user", user);
  call_hook(admin_forms_hook, &admin_forms_hooks::relink_domain_buttons, domain);
  log_line_domain(log_config, 1, domain,
                  str_format("Deleted user with id %d", str::arg_int(account)));
}

void remove_account_alias(int alias) {
  row_batch batch;
  if (!tables::user_alias.has_row(alias)) return;
  int const account = tables::user_alias.get(alias, "user").to_int();
  int const primary = tables::users.get(account, "alias").to_int();
  int const domain = tables::users.get(account, "domain").to_int();
  log_line_domain(log_config, 1, domain,
                  str_format("Deleting user with alias %s",
                             str::arg_str(get_user_address(account))));
  tables::user_alias.delete_row(alias);
  if (account > 0 && tables::users.has_row(account)) {
    int const next = lowest_row(tables::user_alias, "user", decimal(account));
    if (next == 0) {
      delete_account(account);
    } else if (alias == primary) {
      tables::users.set(account, "alias", decimal(next));
      tables::users.set(account, "domain", tables::user_alias.get(next, "domain"), true);
    }
  }
  call_hook(admin_forms_hook, &admin_forms_hooks::relink_domain_buttons, domain);
}

void delete_account_aliases(int account) {
  if (account <= 0) return;
  for (int alias :
       tables::user_alias.search("user", decimal(account), table_max_row_id, 0, false)) {
    remove_account_alias(alias);
  }
}

void delete_registrations_where(str const& column, str const& value) {
  for (int row : tables::registrations.search(column, value, table_max_row_id, 0, false)) {
    delete_registration(row);
  }
}

void disable_account(int account) {
  if (account <= 0 || !tables::users.has_row(account)) return;
  action_log(account, "Disable user initiated from the web interface on user id %d");
  tables::users.set(account, "disabled", "true", true, true);
  if (!is_extension(account)) return;
  delete_registrations_where("tuser", decimal(account));
  delete_registrations_where("fuser", decimal(account));
}

void enable_account(int account) {
  if (account <= 0 || !tables::users.has_row(account)) return;
  action_log(account, "Enable user initiated from the web interface on user id %d");
  tables::users.set(account, "disabled", "false", true, true);
}

void reboot_account_phones(int account) {
  if (account <= 0 || !is_extension(account)) return;
  action_log(account, "Reboot accounts initiated from the web interface on user id %d");
  call_hook(registrar_voicemail_hook, &registrar_voicemail_hooks::send_account_notify, account, 0,
            str("check-sync;reboot=true"), str(), str());
}

void resync_account_phones(int account) {
  if (account <= 0 || !is_extension(account)) return;
  action_log(account, "Resync accounts initiated from the web interface on user id %d");
  send_check_sync(account, 0);
}

}  // namespace vantrel
