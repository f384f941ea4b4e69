#include "apps/group/conference_mail.h"

#include <map>
#include <string>
#include <vector>

#include "apps/voicemail/mailbox_recording.h"
#include "apps/voicemail/notices.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "crypto/digest.h"
#include "foundation/email_text.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "routing/outbound/neighbours.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/caller_identity.h"

namespace vantrel {

namespace {

using mail_values = std::map<str, str>;

str const crlf = "\r\n";
str const line_trim = " \t\r\n";
constexpr int fold_width = 75;

void mail_log(int category, int domain, str const& message) {
  log_line(category, 5, message);
  if (domain != 0) log_line_domain(category, 5, domain, message);
}

// The address part of the first entry of the account's `email_address`;
// empty when there is none or it does not parse.
str first_address(int account) {
  str const list = call_hook(accounts_hook, &accounts_hooks::get_extension_value, account,
                             str("email_address"));
  str const first = list.word(0, ';').trim(line_trim);
  str display;
  str address;
  if (first.empty() || !parse_email_address(first, display, address)) return str();
  return address;
}

// A calendar address value without control characters, so that no value
// can open a line of its own.
str without_controls(str const& text) {
  str out;
  for (int i = 0; i < text.length(); ++i) {
    unsigned char const c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
  }
  return out;
}

void add_line(str& out, str const& line) {
  out += ical_fold_line(line);
  out += crlf;
}

// "NAME:" and the escaped value as one folded line.
void add_text_line(str& out, char const* name, str const& value) {
  add_line(out, str(name) + ":" + ical_escape_text(value));
}

str template_value(str const& rendered, char const* name) {
  return rendered.line_value(str(name), ':', line_trim);
}

// The parts of the object that do not depend on the recipient.
struct calendar_event {
  str method;
  str people;  // ORGANIZER and ATTENDEE lines, each ending in CR LF
  str start;
  str end;
  str uid;
};

// The whole object; the rendered template gives SUMMARY, DESCRIPTION and
// LOCATION.
str calendar_object(calendar_event const& e, str const& rendered) {
  str out;
  for (char const* line : {"BEGIN:VCALENDAR", "VERSION:2.0"}) add_line(out, str(line));
  add_line(out, str("METHOD:") + e.method);
  add_line(out, str("PRODID:-//ZUZ/5.1.1//EN"));
  add_line(out, str("BEGIN:VEVENT"));
  out += e.people;
  add_line(out, str("DTSTART:") + ical_utc_time(e.start));
  add_line(out, str("DTEND:") + ical_utc_time(e.end));
  add_line(out, str("DTSTAMP:") + ical_utc_time(str(std::to_string(call_time_now().get_time()))));
  add_text_line(out, "SUMMARY", template_value(rendered, "SUMMARY"));
  add_text_line(out, "DESCRIPTION", template_value(rendered, "DESCRIPTION"));
  add_text_line(out, "LOCATION", template_value(rendered, "LOCATION"));
  add_line(out, str("UID:") + e.uid + " ");
  for (char const* line :
       {"STATUS:CONFIRMED", "SEQUENCE:1", "TRANSP:OPAQUE", "CLASS:PUBLIC", "PRIORITY:5",
        "END:VEVENT", "BEGIN:VALARM", "TRIGGER:-PT15M", "ACTION:DISPLAY",
        "DESCRIPTION:Reminder", "END:VALARM", "END:VCALENDAR"}) {
    add_line(out, str(line));
  }
  return out;
}

// The booking's fields every text of it shares.
struct booking_view {
  int moderator = 0;
  int domain = 0;
  int room = 0;
  str start;
  str end;
  str name;
  str room_name;
  str upin;
  str mpin;
};

// False (with the log line for a missing moderator) when the booking can
// give no calendar event.
bool read_booking(int booking, booking_view& b) {
  auto const& t = tables::schedules;
  b.start = t.get(booking, "start");
  b.end = t.get(booking, "end");
  if (b.start.empty() || b.end.empty()) return false;
  b.moderator = t.get(booking, "moderator").to_int();
  if (b.moderator == 0) {
    log_line(log_app, 5, str("Cannot send conference invitation because there is no moderator"));
    return false;
  }
  b.domain = get_user_domain(b.moderator);
  b.room = t.get(booking, "id").to_int();
  b.name = t.get(booking, "name");
  b.room_name = tables::conferences.get(tables::users.get(b.room, "id").to_int(), "name");
  b.upin = t.get(booking, "upin");
  b.mpin = t.get(booking, "mpin");
  return true;
}

str event_uid(booking_view const& b, str const& number) {
  return md5_hex(get_domain_name(b.domain) + ":" + number + ":" + b.mpin).to_upper();
}

str web_file(char const* name, int domain) {
  return call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::web_file, str(name), domain);
}

str render(str const& text, mail_values& values, char const* page, email_headers& headers) {
  return call_hook(clients_hook, &clients_hooks::render_email_template, text, values, str(page),
                   headers);
}

void set_source(int domain, mail_values& values) {
  call_hook(clients_hook, &clients_hooks::set_email_source, domain, values);
}

}  // namespace

str ical_utc_time(str const& seconds) {
  time_date_struct const t = get_localtime3(static_cast<int64_t>(seconds.to_unsigned()), "GMT");
  return str_format("%04d%02d%02dT%02d%02d%02dZ", str::arg_int(t.year), str::arg_int(t.month),
                    str::arg_int(t.day), str::arg_int(t.hour), str::arg_int(t.minute),
                    str::arg_int(t.second));
}

str ical_escape_text(str const& text) {
  str out;
  for (int i = 0; i < text.length(); ++i) {
    char const c = text[i];
    if (c == '\\' || c == ';' || c == ',') {
      out += '\\';
      out += c;
    } else if (c == '\r' || c == '\n') {
      out += "\\n";
      if (c == '\r' && i + 1 < text.length() && text[i + 1] == '\n') ++i;
    } else if ((static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) || c == '\t') {
      out += c;
    }
  }
  return out;
}

str ical_fold_line(str const& line) {
  str out;
  int pos = 0;
  int width = fold_width;
  while (line.length() - pos > width) {
    int cut = pos + width;
    // Back to the first byte of the character the cut would split.
    while (cut > pos + 1 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;
    out += line.midstr(pos, cut - pos);
    out += "\r\n ";
    pos = cut;
    width = fold_width - 1;  // the blank counts
  }
  out += line.midstr(pos, line.length() - pos);
  return out;
}

void send_conference_invitations(int booking) {
  std::vector<str> const entries = split_list(tables::schedules.get(booking, "emails"), ';');
  if (entries.empty()) return;
  booking_view b;
  if (!read_booking(booking, b)) return;
  str const moderator_address = first_address(b.moderator);
  str number = get_user_ani(b.room);
  if (number.empty()) number = get_user_name(b.room);
  str room_language =
      tables::conferences.get(tables::users.get(b.room, "id").to_int(), "language");
  if (room_language.empty()) {
    room_language = call_hook(outbound_provisioning_hook,
                              &outbound_provisioning_hooks::domain_web_language, b.domain);
  }

  calendar_event event{.method = "REQUEST", .start = b.start, .end = b.end,
                       .uid = event_uid(b, number)};
  if (!moderator_address.empty()) {
    add_line(event.people, str("ORGANIZER:MAILTO:") + without_controls(moderator_address));
  }
  for (str const& raw : entries) {
    str attendee = raw.trim(line_trim);
    int const account =
        call_hook(accounts_hook, &accounts_hooks::find_account, b.domain, attendee);
    if (account != 0) {
      str const address = first_address(account);
      if (!address.empty()) attendee = address;
    }
    char const* role = attendee == moderator_address ? "CHAIR" : "REQ-PARTICIPANT";
    add_line(event.people, str_format("ATTENDEE;ROLE=%S;RSVP=FALSE:MAILTO:%s",
                                      str::arg_cstr(role),
                                      str::arg_str(without_controls(attendee))));
  }

  mail_values values;
  values["name"] = b.name;
  values["room"] = b.room_name;
  values["number"] = number;
  set_source(b.domain, values);
  str const text = web_file("email_conference.txt", b.domain);

  for (str const& raw : entries) {
    str const entry = raw.trim(line_trim);
    str language = room_language;
    str recipient;
    int const account = call_hook(accounts_hook, &accounts_hooks::find_account, b.domain, entry);
    if (account != 0) {
      language = call_hook(mailbox_neighbour_hook,
                           &mailbox_neighbour_hooks::account_web_language, account);
      recipient = first_address(account);
      if (recipient.empty()) {
        mail_log(log_email, b.domain,
                 str_format("%s does not have a valid email address. Not sending the conf "
                            "invitation",
                            str::arg_str(entry)));
        continue;
      }
    } else if (is_email_address(entry)) {
      recipient = entry;
    } else {
      mail_log(log_email, b.domain,
               str_format("%s is neither a user nor a valid email address. Not sending the "
                          "conf invitation",
                          str::arg_str(entry)));
      continue;
    }
    bool const moderator = recipient == moderator_address;
    values["pin"] = moderator ? b.mpin : b.upin;
    values["role"] = moderator ? "moderator" : "user";
    values["lang"] = language;
    set_source(b.domain, values);
    values["narrow"] = "true";
    email_headers headers;
    str const rendered = render(text, values, "email_conference.txt", headers);
    str const body = calendar_object(event, rendered);
    // One header line: a folded value would reach the wire encoded.
    email_set_header("Content-Type", "text/calendar; method=REQUEST; charset=\"utf-8\"",
                     headers, 1);
    email_set_header("Content-Transfer-Encoding", "8bit", headers, 1);
    email_set_header("Subject", template_value(rendered, "SUBJECT"), headers, 0);
    call_hook(clients_hook, &clients_hooks::send_email_to_address, b.domain, recipient, body,
              headers);
  }
}

str conference_calendar_text(int booking) {
  booking_view b;
  if (!read_booking(booking, b)) return str();
  str number = get_trunk_ani(b.room, 0, 0, str());
  if (number.empty()) number = get_user_name(b.room);
  mail_values values;
  values["name"] = b.name;
  values["room"] = b.room_name;
  values["number"] = number;
  values["pin"] = b.upin;
  values["role"] = "user";
  set_source(b.domain, values);
  email_headers headers;
  str const rendered =
      render(web_file("email_conference.txt", b.domain), values, "email_conference.txt", headers);
  calendar_event const event{.method = "PUBLISH", .start = b.start, .end = b.end,
                             .uid = event_uid(b, number)};
  return calendar_object(event, rendered);
}

void send_conference_statistics(int call, int account) {
  str const addresses = call_hook(accounts_hook, &accounts_hooks::get_extension_value, account,
                                  str("email_address"));
  if (addresses.trim(line_trim).empty()) return;
  auto const& cobjs = tables::cobjs;
  str const room = cobjs.get(call, "iu");
  str const zone = get_user_timezone(account);
  str participants;
  for (int member : cobjs.search2("iu", room, "i4", cobjs.get(call, "i4"), table_max_row_id, 0,
                                  false)) {
    int64_t const joined =
        static_cast<int64_t>(atimestamp::from_str(cobjs.get(member, "i5")).get_time());
    time_date_struct const t = get_localtime3(joined, zone);
    str const when = str_format("%04d/%02d/%02d %02d:%02d:%02d", str::arg_int(t.year),
                                str::arg_int(t.month), str::arg_int(t.day),
                                str::arg_int(t.hour), str::arg_int(t.minute),
                                str::arg_int(t.second));
    // The name comes from the caller's From header: written as text.
    str const name = from_to_spec(cobjs.get(member, "from")).addr_spec().get_user();
    participants += str_format("<tr><td>%s</td><td>%s</td>\r\n", str::arg_str(when),
                               str::arg_str(html_escape(name)));
  }
  int const domain = get_user_domain(account);
  mail_values values;
  values["conference"] = get_user_name(room.to_int());
  values["participants"] = participants;
  values["user"] = decimal_text(account);
  values["lang"] =
      call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::account_web_language, account);
  set_source(domain, values);
  values["narrow"] = "true";
  email_headers headers;
  str const html =
      render(web_file("email_confstat.htm", domain), values, "email_confstat.htm", headers);
  email_set_header("Content-Type", "text/html;charset=\"utf-8\"", headers, 1);
  email_set_header("Content-Transfer-Encoding", "base64", headers, 1);
  email_set_header("Subject", email_subject_from_title(html), headers, 0);
  call_hook(clients_hook, &clients_hooks::send_email_to_user, account, html_mail_body(html),
            headers);
}

}  // namespace vantrel
