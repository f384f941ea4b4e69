#include "clients/calendar_import.h"

#include <map>

#include "admin/directory/account_directory.h"
#include "apps/group/booked_conference.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/xml.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {
namespace {

// The e-mail address of an account's extension.
str account_email(int account) {
  int const extension = tables::users.get(account, "id").to_int();
  return tables::extensions.get(extension, "email_address");
}

// Appends "name;" of every enabled extension of the domain whose address is
// `email` (row-id order, not deduplicated).
void add_participants(str& list, str const& domain, str const& email) {
  for (int account : domain_accounts_of_type("domain", domain, "type", "extensions")) {
    if (account_email(account) != email) continue;
    if (!list.empty()) list += " ";
    list += str_format("%s;", str::arg_str(get_user_name(account)));
  }
}

// UTC seconds of an ActiveSync time "YYYYMMDDTHHMMSSZ": the date of `day`,
// the clock time of `clock`; 0 when out of range.
int64_t meeting_time(str const& day, str const& clock) {
  str const date = day.word(0, 'T');
  str const time = clock.word(1, 'T');
  return get_time(str(), date.midstr(0, 4).to_int(), date.midstr(4, 2).to_int(),
                  date.midstr(6, 2).to_int(), time.midstr(0, 2).to_int(),
                  time.midstr(2, 2).to_int(), 0);
}

str clock_of(str const& formatted) {
  str const time = formatted.word(3, ' ');
  return str_format("%s:%s", str::arg_str(time.word(0, ':')), str::arg_str(time.word(1, ':')));
}

}  // namespace

void activesync_import_calendar(activesync const& record, str items) {
  str const own_email = account_email(record.account.to_int());
  str const zone = get_domain_timezone(record.get_domain());
  std::map<str, str> f;
  while (activesync_next_item(items, f)) {
    str const& start_time = f["StartTime"];
    str const& end_time = f["EndTime"];
    str const& subject = f["Subject"];
    str const& organizer_email = f["OrganizerEmail"];
    str const& location = f["Location"];
    str attendees = f["Attendees"];
    if (location.word(0, ' ') != "PBX") continue;
    if (organizer_email != own_email) continue;
    str const initiate = location.word(1, ' ') == "AUTOCALL" ? "true" : "false";
    str const name = str_format("%s %S", str::arg_str(subject), str::arg_cstr("(Synched)"));
    str participants;
    add_participants(participants, record.domain, organizer_email);
    xml_tree attendee;
    while (xml_next_child(attendees, attendee)) {
      str email;
      attendee.get_texts("Email", email);
      add_participants(participants, record.domain, email);
      attendee = xml_tree();
    }
    str const from = format_date(meeting_time(start_time, start_time), zone);
    str const to = format_date(meeting_time(start_time, end_time), zone);
    str const date = str_format("%s/%s/%s", str::arg_str(from.word(1, ' ')),
                                str::arg_str(from.word(2, ' ')), str::arg_str(from.word(0, ' ')));
    str const start = clock_of(from);
    if (record.room.empty() || !record.room.is_number() || start.empty() || name.empty() ||
        participants.empty())
      continue;
    activesync_schedule_meeting(record, record.account, record.room, date, start, clock_of(to),
                                name, participants, "false", "no_mod", "no_change", initiate);
  }
}

void activesync_schedule_meeting(activesync const&, str const& account, str const& room,
                                 str const& date, str const& start, str const& end,
                                 str const& name, str const& participants, str const& record_flag,
                                 str const& mod_enter, str const& mod_exit,
                                 str const& initiate_call) {
  table& schedules = tables::schedules;
  int const moderator = account.to_int();
  if (name.word(0, ' ') == "Canceled:") {
    str const conference = name.words_from(1, ' ');
    for (int row : schedules.search("moderator", account, table_max_row_id, 0, false)) {
      if (schedules.get(row, "name") != conference) continue;
      // Its recording and call-outs go with it.
      delete_scheduled_conference(row);
    }
    return;
  }
  int const room_account = find_account(get_user_domain(moderator), room, false, false);
  str const room_id(room_account, 0);
  str const zone = get_user_timezone(moderator);
  str const from(parse_conference_time(zone, date, start), 0);
  str const to(parse_conference_time(zone, date, end), 0);
  for (int row : schedules.search("moderator", account, table_max_row_id, 0, false)) {
    if (schedules.get(row, "id") == room_id && schedules.get(row, "name") == name &&
        schedules.get(row, "start") == from && schedules.get(row, "end") == to)
      return;
  }
  (void)create_scheduled_conference(account, room, date, start, end, name, participants,
                                    record_flag, mod_enter, mod_exit, initiate_call);
}

}  // namespace vantrel
