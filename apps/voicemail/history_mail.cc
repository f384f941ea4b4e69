// The daily call-history e-mails of domains and accounts.

#include "apps/voicemail/history_mail.h"

#include <algorithm>
#include <map>

#include "apps/voicemail/event_notices.h"
#include "apps/voicemail/email_list.h"
#include "apps/voicemail/mailbox_recording.h"
#include "apps/voicemail/notices.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/email_text.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "routing/outbound/neighbours.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

using values_map = std::map<str, str>;

str const html_type = "text/html;charset=\"utf-8\"";
char const* const html_table_start = "<html>\r\n<table>\r\n";
char const* const html_table_end = "</table>\r\n</html>\r\n";

int64_t now_seconds() { return static_cast<int64_t>(call_time_now().ms() / 1000); }

str domain_language(int domain) {
  return call_hook(outbound_provisioning_hook, &outbound_provisioning_hooks::domain_web_language,
                   domain);
}

// Whole seconds from one record time to another (truncated); -1 when either
// does not parse.
int64_t seconds_between(str const& from, str const& to) {
  int64_t a = 0, b = 0;
  if (!record_time_ms(from, a) || !record_time_ms(to, b)) return -1;
  return (b - a) / 1000;
}

// -1, 0 or 1 as the local date of `utc` lies before, on or after the day.
int compare_day(int64_t utc, str const& zone, time_date_struct const& day) {
  time_date_struct const t = get_localtime3(utc, zone);
  auto key = [](time_date_struct const& d) { return (d.year * 100 + d.month) * 100 + d.day; };
  int const a = key(t), b = key(day);
  return a < b ? -1 : (a > b ? 1 : 0);
}

str two_digit_time(str const& zone, int64_t utc) {
  time_date_struct const t = get_localtime3(utc, zone);
  return str_format("%02d:%02d", str::arg_int(t.hour), str::arg_int(t.minute));
}

// The first values every report carries.
void report_values(int domain, str const& mode, values_map& values) {
  values["inline"] = mode == "html" || mode == "txt" ? "false" : "true";
  call_hook(clients_hook, &clients_hooks::set_email_source, domain, values);
}

// One report to one recipient by mode: the list as a second part ("html",
// "txt") or the body alone with the list inline.
void send_report(int domain, str const& to, str const& subject, str const& body,
                 str const& list, str const& mode, email_headers& headers) {
  if (mode == "html" || mode == "txt") {
    send_multipart_email(to, subject, body, html_type, list,
                         mode == "html" ? html_type : str("text/plain"), headers);
    return;
  }
  email_set_header("Content-Type", html_type, headers, 1);
  call_hook(clients_hook, &clients_hooks::send_email_to_address, domain, to, body, headers);
}

// The report to every recipient, each logged "<what> email to ...".
void send_to_recipients(int domain, str const& recipients, bool strip, char const* what,
                        str const& subject, str const& body, str const& list, str const& mode,
                        email_headers& headers) {
  email_set_header("Subject", subject, headers, 1);
  for (str const& to : report_recipients(recipients, strip)) {
    call_log(log_email, 6, domain,
             str_format("Sending %S email to %s", str::arg_cstr(what), str::arg_str(to)));
    send_report(domain, to, subject, body, list, mode, headers);
  }
}

// An account's call list of the report day: the rows of `t` for the
// account, newest first, each read by `row` (false: not listed).
struct day_list {
  // The report day in the zone: the local date of 12 hours ago.
  day_list(str const& zone, str const& mode)
      : moment(now_seconds() - 43200),
        day(get_localtime3(moment, zone)),
        date(report_date(zone, moment)),
        text(mode == "html" ? str(html_table_start) : str()) {}

  int64_t moment;
  time_date_struct day;
  str date;
  str text;
  int calls = 0;
  int64_t seconds = 0;
  int64_t idle = 0;
};

// The extension or group list with its report's values, rendered and sent.
void send_account_list(int account, int domain, str const& language, char const* page,
                       day_list& list, str const& recipients, str const& mode, bool with_idle) {
  if (mode == "html") list.text += html_table_end;
  values_map values;
  values["date"] = list.date;
  values["name"] = get_display_name(account);
  values["lang"] = language;
  values["history"] = list.text;
  values["acd"] = "false";
  values["total_calls"] = decimal_text(list.calls);
  values["total_duration"] = duration_text(list.seconds);
  if (with_idle) values["total_idle"] = duration_text(list.idle);
  report_values(domain, mode, values);
  email_headers headers;
  str const body = render_mail_template(page, domain, values, headers);
  send_sms_to_cell_phones(account, headers);
  str subject = email_subject_from_title(body);
  str const address = get_user_address(account);
  if (!address.empty()) subject = str_format("%s: %s", str::arg_str(address), str::arg_str(subject));
  send_to_recipients(domain, recipients, true, "CDR", subject, body, list.text, mode, headers);
}

// The line of one call in the mode.
str list_line(str const& mode, str const& time, str const& from, str const& to,
              str const& duration) {
  if (mode == "txt") {
    return str_format("%s\t%s\t%s\t%s\r\n", str::arg_str(time), str::arg_str(from),
                      str::arg_str(to), str::arg_str(duration));
  }
  return str_format("<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>\r\n",
                    str::arg_str(time), str::arg_str(html_escape(from)),
                    str::arg_str(html_escape(to)), str::arg_str(duration));
}

}  // namespace

bool record_time_ms(str const& text, int64_t& ms) {
  std::string_view const v = text.view();
  size_t i = 0;
  int64_t seconds = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    if (i >= 12) return false;
    seconds = seconds * 10 + (v[i] - '0');
  }
  if (i == 0) return false;
  int64_t fraction = 0;
  if (i < v.size()) {
    if (v[i] != '.') return false;
    size_t const digits_from = ++i;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
      if (i - digits_from < 3) fraction = fraction * 10 + (v[i] - '0');
    }
    if (i != v.size()) return false;
    for (size_t n = i - digits_from; n < 3; ++n) fraction *= 10;
  }
  ms = seconds * 1000 + fraction;
  return true;
}

int64_t history_window_end(int64_t now) {
  time_date_struct const t = get_localtime3(now, "GMT");
  return get_time(str(), t.year, t.month, t.day, t.hour, 0, 0);
}

int64_t history_window_start(int64_t now) { return history_window_end(now - 86400); }

str clock_time_text(str const& zone, int64_t time) {
  time_date_struct const t = get_localtime3(time, zone);
  return str_format("%d:%02d", str::arg_int(t.hour), str::arg_int(t.minute));
}

str duration_text(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  int const minutes = static_cast<int>(seconds / 60 % 60);
  int const rest = static_cast<int>(seconds % 60);
  if (seconds < 3600) {
    return str_format("%02d:%02d", str::arg_int(minutes), str::arg_int(rest));
  }
  return str_format("%d:%02d:%02d", str::arg_int(static_cast<int>(seconds / 3600)),
                    str::arg_int(minutes), str::arg_int(rest));
}

str report_date(str const& zone, int64_t utc) {
  int year = 0, month = 0, day = 0;
  get_local_date(utc, zone, year, month, day);
  return str_format("%04d/%02d/%02d", str::arg_int(year), str::arg_int(month), str::arg_int(day));
}

std::vector<str> report_recipients(str const& recipients, bool strip) {
  std::vector<str> out;
  for (str const& entry : split_list(recipients, ';')) {
    str display;
    str address;
    // Only entries that parse and hold an address ("x@y") are served.
    if (!parse_email_address(strip ? entry.trim(str(" \t\r\n")) : entry, display, address) ||
        !is_email_address(address)) {
      continue;
    }
    out.push_back(format_email_address(display, address));
  }
  return out;
}

std::vector<int> collect_trunk_records(int64_t now, int trunk, int domain) {
  int64_t const start = history_window_start(now) * 1000;
  int64_t const end = history_window_end(now) * 1000;
  table const& t = tables::cdrt;
  std::vector<int> rows;
  for (int id = t.last_id(); id > 0; id = t.prev_id(id)) {
    int64_t ended = 0;
    // A damaged end time says nothing about the rows before it.
    if (!record_time_ms(t.get(id, "e"), ended)) continue;
    if (ended < start) break;
    if (ended >= end) continue;
    if (trunk != 0 && t.get(id, "i").to_int() != trunk) continue;
    if (domain != 0 && t.get(id, "d").to_int() != domain) continue;
    rows.push_back(id);
  }
  std::reverse(rows.begin(), rows.end());
  return rows;
}

void email_call_history(int trunk, int domain, str const& recipients, str const& mode) {
  int64_t const now = now_seconds();
  std::vector<int> const rows = collect_trunk_records(now, trunk, domain);
  str const zone = get_domain_timezone(domain);
  table const& t = tables::cdrt;
  str list = mode == "html" ? str(html_table_start) : str();
  int64_t total = 0;
  for (int id : rows) {
    int64_t start = 0;
    record_time_ms(t.get(id, "s"), start);
    str duration;
    if (!t.get(id, "c").empty()) {
      int64_t const seconds = seconds_between(t.get(id, "c"), t.get(id, "e"));
      if (seconds >= 0) {
        duration = duration_text(seconds);
        total += seconds;
      }
    }
    str const time = clock_time_text(zone, start / 1000);
    str const from = call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::caller_display_text,
                               t.get(id, "f"), domain, str());
    str const to = call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::caller_display_text,
                             t.get(id, "t"), domain, str());
    str const direction = t.get(id, "o");
    str const remote = t.get(id, "r");
    str const local = t.get(id, "l");
    str const cost = t.get(id, "u");
    if (mode == "txt") {
      list += str_format("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\r\n", str::arg_str(time),
                         str::arg_str(direction), str::arg_str(from), str::arg_str(to),
                         str::arg_str(remote), str::arg_str(local), str::arg_str(duration),
                         str::arg_str(cost));
    } else {
      list += str_format(
          "<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td>"
          "<td>%s</td></tr>\r\n",
          str::arg_str(time), str::arg_str(direction), str::arg_str(html_escape(from)),
          str::arg_str(html_escape(to)), str::arg_str(html_escape(remote)),
          str::arg_str(html_escape(local)), str::arg_str(duration), str::arg_str(cost));
    }
  }
  if (mode == "html") list += html_table_end;
  values_map values;
  str const display = tables::domains.get(domain, "display");
  values["date"] = report_date(zone, now - 43200);
  values["name"] = display.empty() ? get_domain_name(domain) : display;
  values["lang"] = domain_language(domain);
  values["history"] = list;
  values["total_calls"] = decimal_text(static_cast<int>(rows.size()));
  values["total_duration"] = duration_text(total);
  report_values(domain, mode, values);
  email_headers headers;
  str const body = render_mail_template("email_cdr.htm", domain, values, headers);
  str subject = email_subject_from_title(body);
  if (!display.empty()) {
    subject = str_format("%s (%s): %s", str::arg_str(display), str::arg_str(get_domain_name(domain)),
                         str::arg_str(subject));
  }
  send_to_recipients(domain, recipients, true, "CDR", subject, body, list, mode, headers);
}

str history_party_text(int domain, str const& value) {
  from_to_spec const spec(value);
  str const name = spec.display_name();
  sip_uri const& uri = spec.addr_spec();
  str number = uri.get_user();
  if (!(uri.get_parameter("user") == "phone") && !(uri.get_host() == get_domain_name(domain))) {
    number = str_format("%s@%s", str::arg_str(number), str::arg_str(uri.get_host()));
  }
  if (name == number) return name;
  if (name.empty()) return number;
  return str_format("%s (%s)", str::arg_str(name), str::arg_str(number));
}

void email_account_history([[maybe_unused]] int domain, int account, str const& recipients, int at_midnight,
                           str const& mode) {
  if (account == 0) return;
  table const& users = tables::users;
  if (at_midnight != 0 && !users.get(account, "cdr_time").empty()) return;
  str const type = users.get(account, "type");
  if (type == "acds") {
    email_queue_report(account, recipients, mode);
  } else if (type == "extensions") {
    email_extension_history(account, recipients, mode);
  } else {
    email_group_history(account, recipients, mode);
  }
}

void email_extension_history(int account, str const& recipients, str const& mode) {
  int const domain = get_user_domain(account);
  str const zone = get_user_timezone(account);
  table const& t = tables::cdre;
  day_list list(zone, mode);
  for (int id = t.find_last("u", decimal_text(account)); id > 0; id = t.prev_same(id, "u")) {
    if (t.get(id, "c").empty()) continue;
    int64_t ended = 0;
    if (!record_time_ms(t.get(id, "e"), ended)) continue;
    int const order = compare_day(ended / 1000, zone, list.day);
    if (order < 0) break;
    if (order > 0) continue;
    int64_t start = 0;
    record_time_ms(t.get(id, "s"), start);
    int64_t const seconds = std::max<int64_t>(0, seconds_between(t.get(id, "c"), t.get(id, "e")));
    list.text += list_line(mode, two_digit_time(zone, start / 1000),
                           history_party_text(domain, t.get(id, "f")),
                           history_party_text(domain, t.get(id, "t")), duration_text(seconds));
    ++list.calls;
    list.seconds += seconds;
    list.idle += t.get(id, "idle").to_int();
  }
  str const language =
      call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::account_web_language, account);
  send_account_list(account, domain, language, "email_usr_cdr.htm", list,
                    recipients, mode, true);
}

void email_group_history(int account, str const& recipients, str const& mode) {
  int const domain = get_user_domain(account);
  str const zone = get_domain_timezone(domain);
  table const& t = tables::cdri;
  day_list list(zone, mode);
  for (int id = t.find_last("u", decimal_text(account)); id > 0; id = t.prev_same(id, "u")) {
    int64_t start = 0;
    if (!record_time_ms(t.get(id, "s"), start)) continue;
    int const talk = ms_text_to_seconds(t.get(id, "dt"));
    int64_t const ended = start / 1000 + ms_text_to_seconds(t.get(id, "di")) +
                          ms_text_to_seconds(t.get(id, "dr")) + talk;
    int const order = compare_day(ended, zone, list.day);
    if (order < 0) break;
    if (order > 0) continue;
    list.text += list_line(mode, two_digit_time(zone, start / 1000),
                           history_party_text(domain, t.get(id, "f")),
                           history_party_text(domain, t.get(id, "t")), duration_text(talk));
    ++list.calls;
    list.seconds += std::max(0, talk);
  }
  send_account_list(account, domain, domain_language(domain), "email_ivr_cdr.htm", list,
                    recipients, mode, false);
}

void email_queue_report(int account, str const& recipients, str const& mode) {
  if (recipients.empty()) return;
  int const domain = get_user_domain(account);
  values_map values;
  call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::acd_statistics, account, values, 1, 1,
            mode);
  values["lang"] = domain_language(domain);
  str const display = tables::acds.get(tables::users.get(account, "id").to_int(), "display");
  values["name"] = display.empty() ? get_user_name(account) : display;
  report_values(domain, mode, values);
  email_headers headers;
  str const body = render_mail_template("email_queue.htm", domain, values, headers);
  send_sms_to_cell_phones(account, headers);
  str subject = email_subject_from_title(body);
  str const domain_display = tables::domains.get(domain, "display");
  if (!domain_display.empty()) {
    subject = str_format("%s: %s", str::arg_str(domain_display), str::arg_str(subject));
  }
  str const calls = values["calls"];
  str const list = mode == "txt" ? calls
                                 : str_format("%S%s%S", str::arg_cstr(html_table_start),
                                              str::arg_str(calls), str::arg_cstr(html_table_end));
  send_to_recipients(domain, recipients, false, "queue", subject, body, list, mode, headers);
}

}  // namespace vantrel
