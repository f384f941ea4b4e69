#include "apps/group/booked_conference.h"

#include <map>
#include <vector>

#include "apps/group/conference.h"
#include "apps/group/conference_mail.h"
#include "apps/group/neighbours.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "config/table.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

int os_digit() { return static_cast<int>(random_below(10)); }

constexpr int pin_tries = 20;

int64_t now_seconds() { return static_cast<int64_t>(call_time_now().get_time()); }

void app_log(int domain, str const& message) {
  log_line(log_app, 5, message);
  if (domain != 0) log_line_domain(log_app, 5, domain, message);
}

str seconds_text(int64_t value) {
  return str_format("%s", str::arg_str(str(std::to_string(value))));
}

// The leading digits of a field ("30PM" reads 30); 0 without any.
int leading_number(str const& field) {
  int value = 0;
  for (int i = 0; i < field.length() && field[i] >= '0' && field[i] <= '9'; ++i) {
    if (value > 100000) return -1;
    value = value * 10 + (field[i] - '0');
  }
  return value;
}

bool pin_taken(str const& pin, str const& room) {
  return tables::schedules.find2("id", room, "upin", pin) != 0 ||
         tables::schedules.find2("id", room, "mpin", pin) != 0 ||
         tables::schedules.find("mpin", pin) != 0;
}

int room_conference_row(int room) { return tables::users.get(room, "id").to_int(); }

bool is_booked_room(int room) {
  return tables::users.get(room, "type") == "conferences" &&
         tables::conferences.get(room_conference_row(room), "type") == "scheduled";
}

}  // namespace

int (*conference_pin_digit)() = os_digit;

uint32_t parse_conference_time(str const& zone, str const& date_text, str const& time) {
  time_date_struct const today = get_localtime3(now_seconds(), zone);
  str date = date_text;
  if (date.empty()) {
    date = str_format("%d/%d/%d", str::arg_int(today.month), str::arg_int(today.day),
                      str::arg_int(today.year));
  }
  if (date.empty() || time.empty()) {
    log_line(log_app, 5,
             str_format("Invalid time %s %s", str::arg_str(date_text), str::arg_str(time)));
    return 0;
  }
  int month = 0;
  int day = 0;
  int year = 0;
  if (!date.word(1, '/').empty()) {
    month = leading_number(date.word(0, '/'));
    day = leading_number(date.word(1, '/'));
    year = leading_number(date.word(2, '/'));
  }
  if (year == 0) year = today.year;
  if (year >= 1 && year <= 99) year += 2000;
  int hour = leading_number(time.word(0, ':'));
  int const minute = leading_number(time.word(1, ':'));
  int const second = leading_number(time.word(2, ':'));
  // The half of the day: 12 AM is midnight, 12 PM noon, 1..11 PM the
  // afternoon.
  str const mark = time.trim(" \t").to_lower();
  bool const pm = mark.rightstr(2) == "pm" || mark.rightstr(1) == "p";
  bool const am = mark.rightstr(2) == "am" || mark.rightstr(1) == "a";
  if (pm && hour >= 1 && hour <= 11) hour += 12;
  if (am && hour == 12) hour = 0;
  if (month < 0 || day < 0 || year < 0 || hour < 0 || minute < 0 || second < 0) return 0;
  int64_t const utc = get_time(zone, year, month, day, hour, minute, second);
  return utc > 0 && utc <= 0xffffffffLL ? static_cast<uint32_t>(utc) : 0;
}

str generate_conference_pin(int length, int room) {
  str const room_text = decimal_text(room);
  for (int attempt = 0; attempt < pin_tries; ++attempt) {
    str pin;
    for (int i = 0; i < length; ++i) pin += static_cast<char>('0' + conference_pin_digit() % 10);
    if (!pin_taken(pin, room_text)) return pin;
  }
  log_line(log_app, 5,
           str_format("Conference PIN: no free PIN in %d tries", str::arg_int(pin_tries)));
  return str();
}

int create_scheduled_conference(str const& moderator_text, str const& room_name,
                                str const& date, str const& start_text, str const& end_text,
                                str const& name, str const& emails, str const& record,
                                str const& mod_enter, str const& mod_exit,
                                str const& initiate_call) {
  int const moderator = moderator_text.to_int();
  if (moderator <= 0) {
    app_log(0, str("Creating conference: User not found"));
    return 0;
  }
  int const domain = get_user_domain(moderator);
  int const room = call_hook(accounts_hook, &accounts_hooks::find_account, domain, room_name);
  if (room == 0) {
    app_log(domain, str_format("Conference room %s not found", str::arg_str(room_name)));
    return 0;
  }
  if (tables::users.get(room, "type") != "conferences") {
    app_log(domain, str_format("Account %s is not a conference", str::arg_str(room_name)));
    return 0;
  }
  int length = tables::conferences.get(room_conference_row(room), "length").to_int();
  if (length < 4) length = 6;
  if (length > 16) length = 16;
  str const mpin = generate_conference_pin(length, room);
  str upin;
  // The participant PIN differs from the moderator PIN, or nobody is chair.
  for (int attempt = 0; attempt < pin_tries && !mpin.empty(); ++attempt) {
    upin = generate_conference_pin(length, room);
    if (upin != mpin) break;
    upin = str();
  }
  if (mpin.empty() || upin.empty()) {
    app_log(domain, str("Setup conference: No free PIN"));
    return 0;
  }
  str const zone = get_user_timezone(moderator);
  uint32_t const start = parse_conference_time(zone, date, start_text);
  uint32_t const end = parse_conference_time(zone, date, end_text);
  if (start == 0 || end == 0) {
    app_log(domain, str("Setup conference: Time specification not okay"));
    return 0;
  }
  int const booking = tables::schedules.create_row(false);
  if (booking == 0) return 0;
  auto& t = tables::schedules;
  t.set(booking, "id", decimal_text(room));
  t.set(booking, "name", name);
  t.set(booking, "upin", upin);
  t.set(booking, "mpin", mpin);
  t.set(booking, "start", seconds_text(start));
  t.set(booking, "end", seconds_text(end));
  t.set(booking, "moderator", decimal_text(moderator));
  t.set(booking, "emails", emails);
  t.set(booking, "record", record);
  t.set(booking, "mod_enter", mod_enter);
  t.set(booking, "mod_exit", mod_exit);
  t.set(booking, "initiate_call", initiate_call);
  t.set(booking, "status", "pending", true);
  send_conference_invitations(booking);
  if (initiate_call == "true") {
    for (str const& entry : split_list(emails, ';')) {
      if (!entry.is_number()) continue;
      str const digits = entry.trim(" \t");
      str number = call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain,
                             domain, digits);
      if (number.empty()) number = digits;
      call_hook(group_app_features_hook, &group_app_features_hooks::add_wakeup_element,
                static_cast<int64_t>(start) * 1000, moderator, str("conf_join"), number,
                decimal_text(booking));
    }
  }
  return booking;
}

void delete_scheduled_conference(int booking) {
  if (!tables::schedules.has_row(booking)) return;
  str const mpin = tables::schedules.get(booking, "mpin");
  if (!mpin.empty()) remove_file(conference_recording_path(mpin), 1);
  if (tables::schedules.get(booking, "initiate_call") == "true") {
    call_hook(group_app_features_hook, &group_app_features_hooks::remove_wakeup_elements,
              tables::schedules.get(booking, "moderator").to_int(), str("conf_join"), booking);
  }
  tables::schedules.delete_row(booking);
}

void conference_schedule_tick() {
  uint32_t const now = static_cast<uint32_t>(now_seconds());
  // The rows that change reach the disk together, with one flush.
  row_batch batch;
  for (int booking = tables::schedules.first_id(); booking != 0;
       booking = tables::schedules.next_id(booking)) {
    str const start_text = tables::schedules.get(booking, "start");
    str const end_text = tables::schedules.get(booking, "end");
    if (start_text.empty() || end_text.empty()) continue;
    uint32_t const start = start_text.to_unsigned();
    uint32_t const end = end_text.to_unsigned();
    if (now > start && now < end) {
      tables::schedules.set(booking, "status", "underway", true);
    } else if (now >= start && now > end) {
      tables::schedules.set(booking, "status", "expired", true);
    }
  }
}

str scheduled_conferences_html(str const& page, str const& account) {
  int const id = account.to_int();
  str const zone = get_user_timezone(id);
  int64_t const cutoff = now_seconds() - ctrl_read_registry(setting::conf_expiry).to_int();
  str link = page.word(0, '?').trim_left('/');
  std::map<str, str> entries;
  for (int booking : tables::schedules.search("moderator", account, table_max_row_id, 0, false)) {
    auto const& t = tables::schedules;
    str const start = t.get(booking, "start");
    str const name = t.get(booking, "name");
    bool const recorded = t.get(booking, "record") == "true";
    if (!start.empty() && static_cast<int64_t>(t.get(booking, "end").to_unsigned()) < cutoff &&
        !recorded) {
      log_line(log_app, 6,
               str_format("Deleting expired conference %s", str::arg_str(name)));
      delete_scheduled_conference(booking);
      continue;
    }
    str const d = format_date(start.to_unsigned(), zone);  // "YYYY MM DD hh:mm:ss W"
    str const date = str_format("%s/%s/%s %s", str::arg_str(d.word(1, ' ')),
                                str::arg_str(d.word(2, ' ')), str::arg_str(d.word(0, ' ')),
                                str::arg_str(d.word(3, ' ')));
    str const room = get_user_name(t.get(booking, "id").to_int());
    str const mpin = t.get(booking, "mpin");
    str links = str_format(
        " <a href=\"%s?delete_conf=%d\" onclick=\"return confirm_delete();\">"
        "<img src=\"img/delete.gif\"></a>"
        " <a href=\"%s?sched_conf=%d\"><img src=\"img/calendar.gif\"></a>",
        str::arg_str(link), str::arg_int(booking), str::arg_str(link), str::arg_int(booking));
    if (!mpin.empty() && file_size(conference_recording_path(mpin)) > 0) {
      links += str_format(" <a href=\"%s?load_conf=%d\"><img src=\"img/speaker.png\"></a>",
                          str::arg_str(link), str::arg_int(booking));
    }
    links += str_format(
        " <img src=\"img/down_arrow.png\" onclick=\"return show_details('conf_%d');\" />",
        str::arg_int(booking));
    str const mod_enter = html_escape(t.get(booking, "mod_enter"));
    str const mod_exit = html_escape(t.get(booking, "mod_exit"));
    str row = str_format(
        "<tr><td>%s%s%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>\r\n"
        "<tr id=conf_%d style=\"display:none\"><td colspan=\"3\">%s</td>"
        "<td colspan=\"3\">%s</td></tr>\r\n",
        str::arg_str(html_escape(name)), str::arg_str(str(recorded ? " (R)" : "")),
        str::arg_str(str(t.get(booking, "initiate_call") == "true" ? " (A)" : "")),
        str::arg_str(date), str::arg_str(html_escape(room)), str::arg_str(html_escape(mpin)),
        str::arg_str(html_escape(t.get(booking, "upin"))), str::arg_str(links),
        str::arg_int(booking), str::arg_str(mod_enter), str::arg_str(mod_exit));
    // Start, room and booking: two bookings of a room at one start both show.
    str key = str_format("%s%s %010d", str::arg_str(start), str::arg_str(room),
                         str::arg_int(booking));
    entries[key] = row;
  }
  str out;
  for (auto const& [key, row] : entries) {
    out += row;
    out += "\r\n";
  }
  return out;
}

str conference_room_select(int account, str const& field, str const& empty_text) {
  str out = str_format("<select id=\"%s\" name=\"%s\" class=\"cCombo\">\r\n",
                       str::arg_str(field), str::arg_str(field));
  int const domain = get_user_domain(account);
  bool any = false;
  for (int room : tables::users.search("type", "conferences", table_max_row_id, 0, false)) {
    if (get_user_domain(room) != domain || !is_booked_room(room)) continue;
    if (tables::users.get(room, "disabled") == "true") continue;
    str const user = get_user_name(room);
    str const title = tables::conferences.get(room_conference_row(room), "name");
    str const label = title.empty() ? user
                                    : str_format("%s (%s)", str::arg_str(html_escape(title)),
                                                 str::arg_str(user));
    out += str_format("<option value=\"%s\">%s</option>\r\n", str::arg_str(user),
                      str::arg_str(label));
    any = true;
  }
  if (!any) {
    out += str_format("<option value=\"-\">%s</option>\r\n",
                      str::arg_str(html_escape(empty_text)));
  }
  out += "</select>\r\n";
  return out;
}

}  // namespace vantrel
