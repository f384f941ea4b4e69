// The daily report of a queue.
#include "apps/acd/statistics.h"

#include <cstdlib>
#include <vector>

#include "apps/acd/internal/lookups.h"
#include "apps/acd/neighbours.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

int64_t stamp_seconds(str const& text) {
  return static_cast<int64_t>(atimestamp::from_str(text).get_time());
}

// Seconds since local midnight on the local clock: a time of a day with a
// clock change prints as the clock showed it.
int clock_seconds(int64_t utc, str const& zone) {
  time_date_struct const t = get_localtime3(utc, zone);
  return t.hour * 3600 + t.minute * 60 + t.second;
}

str hours_minutes(int minutes) {
  return str_format("%02d:%02d", str::arg_int(minutes / 60), str::arg_int(minutes % 60));
}

struct agent_status {
  str note1, note2, note3;  // left empty by the report
  int calls = 0;
  int talk = 0;
  int hold = 0;
  int idle = 0;
};

// One record of the day.
struct record_times {
  int wait = 0, ring = 0, talk = 0, hold = 0, idle = 0;
};

int average(int total, int count) { return count > 0 ? total / count : 0; }

void append_call_line(str& calls, bool text, bool answered, str const& from, str const& to,
                      str const& time, str const& agent, record_times const& r) {
  auto d = [](int seconds) { return acd_duration_text(seconds); };
  if (text) {
    if (answered) {
      calls += str_format("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\r\n", str::arg_str(from),
                          str::arg_str(to), str::arg_str(time), str::arg_str(agent),
                          str::arg_str(d(r.wait)), str::arg_str(d(r.ring)),
                          str::arg_str(d(r.talk)), str::arg_str(d(r.hold)),
                          str::arg_str(d(r.idle)));
    } else {
      calls += str_format("%s\t%s\t%s\t\t%s\t%s\r\n", str::arg_str(from), str::arg_str(to),
                          str::arg_str(time), str::arg_str(d(r.wait)), str::arg_str(d(r.ring)));
    }
    return;
  }
  if (answered) {
    calls += str_format(
        "<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td>"
        "<td>%s</td><td>%s</td></tr>\r\n",
        str::arg_str(html_escape(from)), str::arg_str(html_escape(to)), str::arg_str(time),
        str::arg_str(agent), str::arg_str(d(r.wait)), str::arg_str(d(r.ring)),
        str::arg_str(d(r.talk)), str::arg_str(d(r.hold)), str::arg_str(d(r.idle)));
  } else {
    calls += str_format(
        "<tr><td class=\"cText\">%s</td><td class=\"cText\">%s</td><td class=\"cText\">%s</td>"
        "<td class=\"cText\"></td><td class=\"cText\">%s</td><td class=\"cText\">%s</td></tr>\r\n",
        str::arg_str(html_escape(from)), str::arg_str(html_escape(to)), str::arg_str(time),
        str::arg_str(d(r.wait)), str::arg_str(d(r.ring)));
  }
}

void log_walk_end(int domain, char const* unit, int found, int reference, int counted) {
  str const line =
      str_format("Ref %S %d, %S %d, total acd calls %d", str::arg_cstr(unit),
                 str::arg_int(found), str::arg_cstr(unit), str::arg_int(reference),
                 str::arg_int(counted));
  call_log(log_app, 5, domain, line);
}

}  // namespace

int acd_record_seconds(int row, char const* column) {
  int64_t const ms = std::strtoll(tables::cdri.get(row, column).c_str(), nullptr, 10);
  return static_cast<int>((ms + 500) / 1000);
}

str acd_caller_text(str const& value, int domain, str const& note) {
  return call_hook(acd_admin_hook, &acd_admin_hooks::caller_display_text, value, domain, note);
}

str acd_duration_text(int seconds) {
  if (seconds <= 0) return str();
  if (seconds >= 3600) {
    return str_format("%d:%02d:%02d", str::arg_int(seconds / 3600),
                      str::arg_int(seconds / 60 % 60), str::arg_int(seconds % 60));
  }
  return str_format("%02d:%02d", str::arg_int(seconds / 60), str::arg_int(seconds % 60));
}

str acd_login_slots(int agent, int queue, int64_t day_start) {
  str const zone = get_domain_timezone(get_user_domain(queue));
  int y = 0, m = 0, d = 0;
  // The next local midnight: 23, 24 or 25 hours later.
  int64_t const day_end = get_local_date(day_start + 30 * 3600, zone, y, m, d);
  int64_t const length = day_end - day_start;
  int64_t const now = static_cast<int64_t>(call_time_now().get_time());
  // Clock seconds of a moment of the day; the day's end is 24:00, a moment
  // after it (an open period) counts on from there.
  auto clock = [&](int64_t offset) -> int64_t {
    if (offset >= length) return 86400 + (offset - length);
    return clock_seconds(day_start + offset, zone);
  };
  int64_t earliest = length, latest = 0, total = 0;
  str slots;
  for (int row : tables::login.search2("e", decimal_text(agent), "g", decimal_text(queue),
                                       table_max_row_id, 0, false)) {
    str const s = tables::login.get(row, "s");
    str const n = tables::login.get(row, "n");
    int64_t start = 0;
    if (!s.empty()) {
      int64_t const at = stamp_seconds(s);
      if (at < day_start || at >= day_end) continue;
      start = at - day_start;
    }
    int64_t end = length;
    if (n.empty()) {
      end = now - day_start;
    } else {
      int64_t const at = stamp_seconds(n);
      if (at >= day_start && at < day_end) end = at - day_start;
    }
    if (start < earliest) earliest = start;
    if (end > latest) latest = end;
    total += end - start;
    int const from = static_cast<int>((clock(start) + 30) / 60);
    if (!slots.empty()) slots += " ";
    if (n.empty()) {
      slots += hours_minutes(from) + "-";
    } else {
      slots += hours_minutes(from) + "-" + hours_minutes(static_cast<int>((clock(end) + 30) / 60));
    }
  }
  if (earliest >= latest) return str();
  int64_t const hours = (total + 30) / 3600;
  int64_t const minutes = (total + 30) / 60 - 60 * hours;
  int64_t const span = (latest + 30) / 60 - (earliest + 30) / 60;
  return str_format("%s (%02d:%02d / %02d:%02d)", str::arg_str(slots),
                    str::arg_int(static_cast<int>(hours)), str::arg_int(static_cast<int>(minutes)),
                    str::arg_int(static_cast<int>(span / 60)), str::arg_int(static_cast<int>(span % 60)));
}

void acd_statistics(int queue, std::map<str, str>& values, int previous_day, int with_calls,
                    str const& format) {
  int const row = tables::users.get(queue, "id").to_int();
  int const domain = get_user_domain(queue);
  str const zone = get_domain_timezone(domain);
  int64_t reference = static_cast<int64_t>(call_time_now().get_time());
  if (previous_day) reference -= 1800;
  int year = 0, month = 0, day = 0;
  int64_t const day_start = get_local_date(reference, zone, year, month, day);
  values["date"] = str_format("%02d/%02d/%02d", str::arg_int(year), str::arg_int(month),
                              str::arg_int(day));

  std::map<str, int> reasons = {{"rw", 0}, {"rr", 0}, {"hw", 0}, {"hr", 0}, {"user", 0},
                                {"soap", 0}};
  record_times totals;
  int answered = 0, talked = 0, total_calls = 0;
  std::map<int, agent_status> agents;
  bool const text = format == "txt";
  str calls;
  str const owner = decimal_text(queue);
  for (int record = tables::cdri.find_last("u", owner); record > 0;
       record = tables::cdri.prev_same(record, "u")) {
    record_times r;
    r.wait = acd_record_seconds(record, "di");
    r.ring = acd_record_seconds(record, "dr");
    r.talk = acd_record_seconds(record, "dt");
    r.hold = acd_record_seconds(record, "dh");
    r.idle = acd_record_seconds(record, "dl");
    int64_t const moment = stamp_seconds(tables::cdri.get(record, "s")) + r.wait + r.ring + r.talk;
    time_date_struct const local = get_localtime3(moment, zone);
    int const order = local.year != year     ? (local.year < year ? -1 : 1)
                      : local.month != month ? (local.month < month ? -1 : 1)
                      : local.day != day     ? (local.day < day ? -1 : 1)
                                             : 0;
    if (order < 0) {
      if (local.year != year) {
        log_walk_end(domain, "year", local.year, year, total_calls);
      } else if (local.month != month) {
        log_walk_end(domain, "month", local.month, month, total_calls);
      } else {
        log_walk_end(domain, "day", local.day, day, total_calls);
      }
      break;
    }
    if (order > 0) continue;
    total_calls++;
    str const e = tables::cdri.get(record, "e");
    int const agent = e.is_number() ? e.to_int() : 0;
    str const agent_name = agent != 0 ? get_user_name(agent) : str();
    str const from = acd_caller_text(tables::cdri.get(record, "f"), domain, str());
    str const to = acd_caller_text(tables::cdri.get(record, "t"), domain, agent_name);
    str const time =
        str_format("%02d:%02d", str::arg_int(local.hour), str::arg_int(local.minute));
    if (agent != 0) {
      totals.wait += r.wait;
      totals.ring += r.ring;
      totals.talk += r.talk;
      totals.hold += r.hold;
      totals.idle += r.idle;
      answered++;
      if (r.talk > 0) talked++;
      agent_status& status = agents[agent];
      status.calls++;
      status.talk += r.talk;
      status.hold += r.hold;
      status.idle += r.idle;
    } else {
      auto const found = reasons.find(tables::cdri.get(record, "r"));
      if (found != reasons.end()) found->second++;
    }
    if (with_calls) append_call_line(calls, text, agent != 0, from, to, time, agent_name, r);
  }
  values["redirect_waiting"] = decimal_text(reasons["rw"]);
  values["redirect_ringing"] = decimal_text(reasons["rr"]);
  values["hangup_waiting"] = decimal_text(reasons["hw"]);
  values["hangup_ringing"] = decimal_text(reasons["hr"]);
  values["user_interaction"] = decimal_text(reasons["user"]);
  values["reason_soap"] = decimal_text(reasons["soap"]);
  values["total_ivr"] = acd_duration_text(totals.wait);
  values["total_ring"] = acd_duration_text(totals.ring);
  values["total_talk"] = acd_duration_text(totals.talk);
  values["total_hold"] = acd_duration_text(totals.hold);
  values["total_idle"] = acd_duration_text(totals.idle);
  values["avg_ivr"] = acd_duration_text(average(totals.wait, answered));
  values["avg_ring"] = acd_duration_text(average(totals.ring, answered));
  values["avg_idle"] = acd_duration_text(average(totals.idle, answered));
  values["avg_talk"] = acd_duration_text(average(totals.talk, talked));
  values["avg_hold"] = acd_duration_text(average(totals.hold, talked));
  values["total_calls"] = decimal_text(total_calls);
  values["total_completed"] = decimal_text(total_calls - reasons["rw"] - reasons["rr"] -
                                           reasons["hw"] - reasons["hr"] - reasons["user"]);
  if (with_calls) values["calls"] = calls;

  str const all = tables::acds.get(row, "all_agents");
  str const esc = tables::acds.get(row, "escagents");
  str const names = all.empty() ? esc : (esc.empty() ? all : all + " " + esc);
  for (str const& name : split_list(names, ' ')) {
    int const account = acd_lookup::find_account(domain, name);
    if (account != 0) agents.try_emplace(account);
  }
  std::map<str, str> rows;
  for (auto const& [agent, status] : agents) {
    if (!tables::users.has_row(agent)) continue;
    str const name = get_user_name(agent);
    str cells;
    auto cell = [&cells](str const& value) { cells += str("<td>") + value + "</td>"; };
    cell(html_escape(name));
    cell(html_escape(get_display_name(agent)));
    cell(html_escape(acd_login_slots(agent, queue, day_start)));
    cell(decimal_text(status.calls));
    cell(acd_duration_text(status.talk));
    cell(acd_duration_text(status.hold));
    cell(acd_duration_text(status.idle));
    cell(acd_duration_text(average(status.talk, status.calls)));
    cell(acd_duration_text(average(status.hold, status.calls)));
    cell(acd_duration_text(average(status.idle, status.calls)));
    rows[name] = cells;
  }
  values["agents"] =
      call_hook(acd_admin_hook, &acd_admin_hooks::map_to_html_rows, rows, true, true, false);
}

}  // namespace vantrel
