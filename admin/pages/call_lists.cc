// Call logs, trunk call history, calls in progress, conference schedules
// and outbound call lists.
#include "admin/pages/call_lists.h"

#include <map>
#include <set>
#include <string>

#include "admin/directory/account_records.h"
#include "admin/directory/account_texts.h"
#include "admin/internal/rows.h"
#include "admin/pages/call_party.h"
#include "admin/internal/web_texts.h"
#include "admin/neighbours.h"
#include "admin/pages/page_format.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

using admin_internal::decimal;

namespace {

// The sort key of a row id: nine digits with leading zeros.
str call_row_key(int id) { return str_format("%09d", str::arg_int(id)); }

// Between some cells of the call history, as the page's layout expects.
str const& history_gap() {
  static str const gap(std::string(27, ' ').c_str());
  return gap;
}

// The time zone and web language of the domain, or of the system.
void zone_and_language(bool domain_mode, int domain, str& zone, str& language) {
  zone = domain_mode ? get_domain_timezone(domain) : get_system_timezone();
  language =
      domain_mode ? admin_internal::domain_language(domain) : admin_internal::system_language();
}

// "month/day/year hh:mm:ss" of whole seconds in the zone.
str month_day_year(str const& seconds, str const& zone) {
  str const date = format_date(static_cast<int64_t>(seconds.to_unsigned()), zone);
  return str_format("%s/%s/%s %s", str::arg_str(date.word(1, ' ')),
                    str::arg_str(date.word(2, ' ')), str::arg_str(date.word(0, ' ')),
                    str::arg_str(date.word(3, ' ')));
}

}  // namespace

int cdr_list_limit() {
  str const size = ctrl_read_registry(setting::cdr_list_size);
  if (!admin_internal::is_decimal(size) || size.length() > 9) return 30;
  return size.to_int();
}

str ext_call_log(int account, call_log_kind kind) {
  if (account == 0) return str();
  ctrl_run_mutex.must_own("ext_call_log", __LINE__);
  table const& t = tables::cdre;
  str const zone = get_user_timezone(account);
  str const language =
      call_hook(admin_provisioning_hook, &admin_provisioning_hooks::account_web_language, account);
  int const domain = get_user_domain(account);
  bool const missed_list = kind == call_log_kind::missed;
  std::map<str, str> rows;
  // The newest records first; the kind is picked among them.
  for (int r : t.search("u", decimal(account), cdr_list_limit(), 0, true)) {
    if ((t.get(r, "ct") == "m") != missed_list) continue;
    str const start = t.get(r, "s");
    str row = str_format(
        "<tr><td>%s</td><td>%s</td><td>%s</td>",
        str::arg_str(html_escape(format_page_time(start, zone, language, false, false))),
        str::arg_str(call_party_cell(account, domain, t.get(r, "f"))),
        str::arg_str(call_party_cell(account, domain, t.get(r, "t"))));
    if (!missed_list) {
      // A call never connected, or one whose end lies before its connect,
      // has no talk time.
      str const connect = t.get(r, "c");
      unsigned const from = connect.to_unsigned(), to = t.get(r, "e").to_unsigned();
      str const talk = connect.empty() || to < from ? str() : decimal(static_cast<int>(to - from));
      row += str_format("<td>%s</td>", str::arg_str(html_escape(format_duration_hms(talk))));
    }
    rows[start] = row + "</tr>\r\n";
  }
  str out;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) out += it->second;
  return out;
}

str trunk_call_history_rows(session const& s, bool domain_mode, int domain, int limit) {
  if (!domain_mode && !session::is_admin(s.type)) return str();
  table const& t = tables::cdrt;
  str zone, language;
  zone_and_language(domain_mode, domain, zone, language);
  std::set<int> const ids = domain_mode ? t.search("d", decimal(domain), limit, 0, true)
                                        : t.list(limit, 0, true);
  std::map<str, str> rows;
  for (int r : ids) {
    str start, duration;
    trunk_record_start_and_duration(r, start, duration);
    str const direction = t.get(r, "o");
    str const local = t.get(r, "l");
    str const from = caller_display_text(
        t.get(r, "f"), domain, direction == "out" && !local.empty() ? local : str());
    str to = caller_display_text(t.get(r, "t"), domain, direction == "in" ? local : str());
    str const extra = t.get(r, "x");
    if (!extra.empty()) to += str("(") + extra + ")";
    int const trunk = t.get(r, "i").to_int();
    str row = str_format(
        "<td class=\"start\">%s</td><td class=\"from\">%s</td>%s<td class=\"to\">%s</td>"
        "<td class=\"duration\">%s</td><td class=\"trunk\">%s</td>%s<td class=\"sipid\">%s</td>"
        "<td class=\"dir\">%s</td><td class=\"ip\">%s</td>%s",
        str::arg_str(html_escape(format_page_time(start, zone, language, true, true))),
        str::arg_str(html_escape(from)), str::arg_str(history_gap()),
        str::arg_str(html_escape(to)), str::arg_str(html_escape(format_duration_hms(duration))),
        str::arg_str(html_escape(trunk != 0 ? tables::trunks.get(trunk, "name") : str())),
        str::arg_str(history_gap()), str::arg_str(html_escape(t.get(r, "cid"))),
        str::arg_str(html_escape(direction)), str::arg_str(html_escape(t.get(r, "p"))),
        str::arg_str(history_gap()));
    if (!domain_mode) {
      int const record_domain = t.get(r, "d").to_int();
      row += str_format(
          "<td class=\"dom\">%s</td>",
          str::arg_str(html_escape(record_domain != 0 ? get_domain_name(record_domain) : str())));
    }
    row += str_format("<td class=\"codec\">%s</td><td class=\"mos\">%s</td>",
                      str::arg_str(html_escape(t.get(r, "tc"))),
                      str::arg_str(html_escape(t.get(r, "mos"))));
    rows[call_row_key(r)] = row;
  }
  return map_to_html_rows_desc(rows, true, true);
}

str active_call_rows(session const& s, bool domain_mode, str const& page, int domain) {
  if (!domain_mode && !session::is_admin(s.type)) return str();
  table const& calls = tables::cobjs;
  str zone, language;
  zone_and_language(domain_mode, domain, zone, language);
  std::set<int> const ids = domain_mode
                                ? calls.search("domain", decimal(domain), table_max_row_id, 0, false)
                                : calls.list(table_max_row_id, 0, false);
  str const link = html_attr_escape(page);
  std::map<str, str> rows;
  for (int call : ids) {
    int const account = calls.get(call, "ia").to_int();
    str const note = account != 0 ? get_user_name(account) : str();
    rows[call_row_key(call)] = str_format(
        "<td>%s</td><td>%s</td><td>%s</td><td>%s</td>"
        "<td><a href=\"%s?delete_call=%d\"><img src=\"img/delete.gif\"></a></td>",
        str::arg_str(html_escape(format_page_time(calls.get(call, "ss"), zone, language, false,
                                                  false))),
        str::arg_str(html_escape(caller_display_text(calls.get(call, "from"), domain, str()))),
        str::arg_str(html_escape(caller_display_text(calls.get(call, "to"), domain, note))),
        str::arg_str(html_escape(calls.get(call, "state"))), str::arg_str(link),
        str::arg_int(call));
  }
  return map_to_html_rows(rows, true, true, false);
}

str conference_schedule_rows(int domain, int room) {
  table const& t = tables::schedules;
  str const zone = get_domain_timezone(domain);
  std::map<str, str> rows;
  for (int r : t.search("id", decimal(room), table_max_row_id, 0, false)) {
    int const moderator = t.get(r, "moderator").to_int();
    str name = "Unknown";
    if (moderator != 0 && tables::users.has_row(moderator)) {
      name = tables::user_alias.get(tables::users.get(moderator, "alias").to_int(), "display");
    }
    str const start = t.get(r, "start");
    rows[start + decimal(r)] = str_format(
        "<td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td>",
        str::arg_str(html_escape(t.get(r, "name"))), str::arg_str(html_escape(name)),
        str::arg_str(html_escape(month_day_year(start, zone))),
        str::arg_str(html_escape(month_day_year(t.get(r, "end"), zone))),
        str::arg_str(html_escape(t.get(r, "status"))), str::arg_str(html_escape(t.get(r, "record"))));
  }
  return map_to_html_rows(rows, true, true, false);
}

str outbound_list_rows(str const& table_name, int account, int domain) {
  if (!table_by_name_quiet(table_name)) {
    log_line(log_webserver, 2, str_format("Table %s does not exist", str::arg_str(table_name)));
    return str();
  }
  table const& t = tables::outbounds;
  str const zone = get_domain_timezone(domain);
  str const language = admin_internal::domain_language(domain);
  std::map<str, str> rows;
  for (int r : t.search("user", decimal(account), table_max_row_id, 0, false)) {
    str const time = t.get(r, "time");
    str const shown = time.empty() ? str() : format_page_time(time, zone, language, true, true);
    rows[call_row_key(r)] = str_format(
        "<td><input type=\"checkbox\" name=\"ob_%d\"></td><td>%s</td><td>%s</td><td>%s</td>",
        str::arg_int(r), str::arg_str(html_escape(t.get(r, "number"))),
        str::arg_str(html_escape(t.get(r, "status"))), str::arg_str(html_escape(shown)));
  }
  return map_to_html_rows(rows, true, true, false);
}

}  // namespace vantrel
