#include "clients/internal/conference_standins.h"

#include "admin/directory/account_directory.h"
#include "clients/neighbours.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

hook_set<clients_conference_hooks> clients_conference_hook({
    .create_scheduled_conference = clients_standin_create_scheduled_conference,
    .parse_conference_time = clients_standin_parse_conference_time,
    .remove_wakeup_elements = clients_standin_remove_wakeup_elements,
});

uint32_t clients_standin_parse_conference_time(str const& zone, str const& date, str const& time) {
  if (date.empty() || time.empty()) {
    log_line(log_general, 4,
             str_format("Invalid time %s %s", str::arg_str(date), str::arg_str(time)));
    return 0;
  }
  int const month = date.word(0, '/').to_int();
  int const day = date.word(1, '/').to_int();
  int year = date.word(2, '/').to_int();
  if (year >= 1 && year <= 99) year += 2000;
  int hour = time.word(0, ':').to_int();
  int const minute = time.word(1, ':').to_int();
  int const second = time.word(2, ':').to_int();
  str const tail = time.rightstr(2).to_upper();
  if (tail == "PM" || time.rightstr(1).to_upper() == "P") hour += 12;
  int64_t const t = get_time(zone, year, month, day, hour, minute, second);
  return t > 0 ? static_cast<uint32_t>(t) : 0;
}

int clients_standin_create_scheduled_conference(str const& moderator, str const& room,
                                                str const& date, str const& start, str const& end,
                                                str const& name, str const& emails,
                                                str const& record, str const& mod_enter,
                                                str const& mod_exit, str const& initiate_call) {
  int const owner = moderator.to_int();
  if (owner == 0) {
    log_line(log_general, 3, "Creating conference: User not found");
    return 0;
  }
  int const domain = get_user_domain(owner);
  int const room_account = find_account(domain, room, false, false);
  if (room_account == 0) {
    log_line(log_general, 3, str_format("Conference room %s not found", str::arg_str(room)));
    return 0;
  }
  if (tables::users.get(room_account, "type") != "conferences") {
    log_line(log_general, 3, str_format("Account %s is not a conference", str::arg_str(room)));
    return 0;
  }
  str const zone = get_user_timezone(owner);
  uint32_t const from = call_hook(clients_conference_hook,
                                  &clients_conference_hooks::parse_conference_time, zone, date, start);
  uint32_t const to = call_hook(clients_conference_hook,
                                &clients_conference_hooks::parse_conference_time, zone, date, end);
  if (from == 0 || to == 0) {
    log_line(log_general, 3, "Setup conference: Time specification not okay");
    return 0;
  }
  table& t = tables::schedules;
  int const row = t.create_row(false);
  if (row == 0) return 0;
  t.set(row, "id", str(room_account, 0));
  t.set(row, "name", name);
  t.set(row, "start", str(from, 0));
  t.set(row, "end", str(to, 0));
  t.set(row, "moderator", str(owner, 0));
  t.set(row, "emails", emails);
  t.set(row, "record", record);
  t.set(row, "mod_enter", mod_enter);
  t.set(row, "mod_exit", mod_exit);
  t.set(row, "initiate_call", initiate_call);
  t.set(row, "status", "pending", true);
  log_line(log_general, 5,
           str_format("Schedule Conf: conference %d of room %s kept without PINs or invitations",
                      str::arg_int(row), str::arg_str(room)));
  return row;
}

void clients_standin_remove_wakeup_elements(int account, str const& kind, int reference) {
  (void)account;
  (void)kind;
  (void)reference;
}

}  // namespace vantrel
