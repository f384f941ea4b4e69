// Live test, queries and maintenance of the registrations rows.
#include "sip/registrar/control/registration_store.h"

#include "config/schema.h"
#include "engine_control/security.h"
#include "sip/registrar/control/internal/services.h"

namespace vantrel {

using namespace registrar_internal;

int registration_alive(int row, rtimestamp now) {
  str const date = tables::registrations.get(row, "date");
  if (date.empty()) return 1;
  // Rounded to whole seconds: a row lapses once its date lies 1.5 s back.
  if (rtimestamp_diff_s(rtimestamp::from_hex(date), now) >= 0) return 1;
  delete_registration(row);
  return 0;
}

std::set<int> get_user_registrations(int account, str const& event) {
  rtimestamp const now = rtimestamp::now();
  str const user = decimal(account);
  std::set<int> live;
  for (int row :
       tables::registrations.search2("tuser", user, "event", event, table_max_row_id, 0, false)) {
    if (registration_alive(row, now)) live.insert(row);
  }
  for (int index :
       tables::regidx.search2("user", user, "event", event, table_max_row_id, 0, false)) {
    int const row = tables::regidx.get(index, "reg").to_int();
    // A `regidx` row may outlive its subscription (rows on disk after a
    // crash); a row id that is gone is no registration.
    if (!tables::registrations.has_row(row) || live.count(row)) continue;
    if (registration_alive(row, now)) live.insert(row);
  }
  return live;
}

void delete_user_registrations(int account) {
  delete_registrations_where("tuser", decimal(account));
}

void send_check_sync(int account, int reboot) {
  str const event = reboot ? "check-sync;reboot=true" : "check-sync;reboot=false";
  for (int row : tables::registrations.search2("tuser", decimal(account), "event", str(),
                                               table_max_row_id, 0, false)) {
    call_hook(registrar_voicemail_hook, &registrar_voicemail_hooks::send_account_notify, account,
              row, event, str(), str());
  }
}

void update_registration_passwords(int account) {
  str const password = get_extension_value(account, "password");
  rtimestamp const now = rtimestamp::now();
  for (int row :
       tables::registrations.search("tuser", decimal(account), table_max_row_id, 0, false)) {
    if (registration_alive(row, now)) {
      post_set_password(tables::registrations.get(row, "callid"), password);
    }
  }
}

}  // namespace vantrel
