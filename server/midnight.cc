// The midnight-events thread and its jobs.
#include "server/midnight.h"

#include <unistd.h>

#include <map>
#include <set>
#include <utility>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "server/internal/accounts.h"
#include "server/job_clock.h"
#include "server/startup.h"
#include "server/timezone.h"

namespace vantrel {

namespace {

using namespace tables;

void sleep_seconds(int seconds) {
  if (seconds > 0) ::sleep(static_cast<unsigned>(seconds));
}

str decimal(int n) { return str(n, 0); }

// The daily jobs, for the memory of which local day each last ran.
enum job : int { call_history, domain_status, account_cdr, account_cdr_time, dnd, redirection, block_cid, agents };

// Local day as yyyymmdd.
int64_t local_day(int64_t time, str const& zone) {
  time_date_struct const t = get_localtime3(time, zone);
  return t.year * 10000LL + t.month * 100 + t.day;
}

// (job, domain or account) -> the local day it last ran for. A zone that
// turns its clocks back across midnight passes the window twice; the job
// still runs once for that day.
std::map<std::pair<int, int>, int64_t> last_run;

bool first_today(int what, int id, int64_t day) {
  int64_t& last = last_run[{what, id}];
  if (last == day) return false;
  last = day;
  return true;
}

// The day whose midnight the window belongs to (23:56 belongs to the next).
int64_t midnight_day(int64_t time, str const& zone) { return local_day(time + 15 * 60, zone); }

int minutes_of_day(int64_t time, str const& zone) {
  time_date_struct const t = get_localtime3(time, zone);
  return t.hour * 60 + t.minute;
}

// Minutes since "hh:mm" (0..1439); -1 for a text that is no time of day.
int minutes_since(str const& time_of_day, int64_t time, str const& zone) {
  int const colon = time_of_day.find(":");
  if (colon < 1) return -1;
  str const h = time_of_day.leftstr(colon).trim(" ");
  str const m = time_of_day.midstr(colon + 1).trim(" ");
  if (!h.is_number() || !m.is_number()) return -1;
  int const hour = h.to_int();
  int const minute = m.to_int();
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return -1;
  return ((minutes_of_day(time, zone) - (hour * 60 + minute)) % 1440 + 1440) % 1440;
}

struct pass {
  int64_t now;
  int yields = 0;

  // Releases the lock for a second after a piece of work.
  void yield() VANTREL_REQUIRES(ctrl_run_mutex) {
    ++yields;
    ctrl_run_mutex.unlock("domain_midnight_events", __LINE__);
    midnight_sleep(1);
    ctrl_run_mutex.lock("domain_midnight_events", __LINE__);
  }

  // The daily job `what` of a domain is due now.
  bool due(int what, int domain) {
    str const zone = get_domain_timezone(domain);
    return is_midnight_window(now, zone) && first_today(what, domain, midnight_day(now, zone));
  }

  std::set<int> domain_ids() { return domains.list(table_max_row_id, 0, false); }

  std::set<int> extensions_of(int domain) {
    return users.search2("domain", decimal(domain), "type", "extensions", table_max_row_id, 0, false);
  }

  str extension_value(int account, char const* column) {
    return extensions.get(users.get(account, "id").to_int(), column);
  }

  void mails() VANTREL_REQUIRES(ctrl_run_mutex) {
    for (int d : domain_ids()) {
      str const to = domains.get(d, "email_cdr");
      if (!domains.has_row(d) || to.empty() || !due(call_history, d)) continue;
      call_hook(voicemail_hook, &voicemail_hooks::email_call_history, d, to, domains.get(d, "cdr_as_att"));
      yield();
    }
    for (int d : domain_ids()) {
      str const to = ctrl_read_registry(setting::hosted_email_address);
      if (!domains.has_row(d) || to.empty() || !due(domain_status, d)) continue;
      call_hook(voicemail_hook, &voicemail_hooks::send_domain_report_email, d, to);
      yield();
    }
  }

  void account_mails() VANTREL_REQUIRES(ctrl_run_mutex) {
    for (int a : users.search_not_equal("email_cdr", str())) {
      if (!users.has_row(a)) continue;
      str const to = users.get(a, "email_cdr");
      if (to.empty()) continue;
      int const domain = users.get(a, "domain").to_int();
      str const zone = users.get(a, "type") == "extensions" ? get_user_timezone(a) : get_domain_timezone(domain);
      str const at = users.get(a, "cdr_time");
      str const as_attachment = domains.get(domain, "cdr_as_att");
      int const since = at.empty() ? -1 : minutes_since(at, now, zone);
      if (since >= 0 && since < 15) {
        if (!first_today(account_cdr_time, a, local_day(now - since * 60, zone))) continue;
        call_hook(voicemail_hook, &voicemail_hooks::send_account_cdr_email, domain, a, to, 0, as_attachment);
        yield();
      } else if (is_midnight_window(now, zone) && first_today(account_cdr, a, midnight_day(now, zone))) {
        call_hook(voicemail_hook, &voicemail_hooks::send_account_cdr_email, domain, a, to, 1, as_attachment);
        yield();
      }
    }
  }

  // One nightly reset of an extension column over the domains that ask for
  // it.
  void reset(int what, char const* domain_flag, char const* column, bool (*set)(str const&),
             char const* value) VANTREL_REQUIRES(ctrl_run_mutex) {
    for (int d : domain_ids()) {
      if (domains.get(d, domain_flag) != "true" || !due(what, d)) continue;
      for (int a : extensions_of(d)) {
        if (!users.has_row(a) || !set(extension_value(a, column))) continue;
        call_hook(accounts_hook, &accounts_hooks::set_account_setting, a, column, value);
        call_hook(voicemail_hook, &voicemail_hooks::send_extension_status, a, 1);
        yield();
      }
    }
  }

  void agent_logout() VANTREL_REQUIRES(ctrl_run_mutex) {
    for (int d : domain_ids()) {
      if (domains.get(d, "midnight_logout") != "true" || !due(agents, d)) continue;
      for (int a : users.search2("domain", decimal(d), "type", "acds", table_max_row_id, 0, false)) {
        if (!users.has_row(a)) continue;
        int const queue = users.get(a, "id").to_int();
        // A queue without agents has nothing to log out.
        if (queue == 0 || acds.get(queue, "agents").empty()) continue;
        acds.set(queue, "agents", str(), true, true);
        log_line(log_app, 8,
                 str_format("All agents have been logged out from ACD %s",
                            str::arg_str(server_internal::account_name(a))));
        yield();
      }
    }
  }
};

bool is_true(str const& v) { return v == "true"; }
bool not_empty(str const& v) { return !v.empty(); }

}  // namespace

void (*midnight_sleep)(int seconds) = sleep_seconds;

void reset_midnight_memory() { last_run.clear(); }

bool is_midnight_window(int64_t time, str const& zone) {
  time_date_struct const t = get_localtime3(time, zone);
  return (t.hour == 23 && t.minute >= 56) || (t.hour == 0 && t.minute <= 10);
}

bool cdr_time_due(str const& time_of_day, int64_t time, str const& zone) {
  int const since = minutes_since(time_of_day, time, zone);
  return since >= 0 && since < 15;
}

int domain_midnight_events() {
  ctrl_run_mutex.must_own("domain_midnight_events", __LINE__);
  pass p{job_clock()};
  p.mails();
  p.account_mails();
  p.reset(dnd, "reset_dnd", "dnd", is_true, "false");
  p.reset(redirection, "reset_hot", "cfr", not_empty, "");
  p.reset(block_cid, "reset_block_cid", "block_cid", is_true, "false");
  p.agent_logout();
  return p.yields;
}

void midnight_reboot_check() {
  if (ctrl_read_registry(setting::reboot) != "next") return;
  ctrl_run_mutex.lock("midnight_reboot_check", __LINE__);
  // Waits for a quarter hour without calls.
  if (tables::legs.size() == 0) {
    ctrl_write_registry(setting::reboot, str(), true);
    log_line(log_general, 0, "Automatic reboot");
    midnight_sleep(10);
    if (system_command("reboot") != 0) log_line(log_general, 0, "Reboot failed");
    midnight_sleep(60);
  }
  ctrl_run_mutex.unlock("midnight_reboot_check", __LINE__);
}

void run_midnight_events() {
  midnight_sleep(10);
  load_cdr_tables();
  midnight_sleep(10);
  for (;;) {
    int const minute = static_cast<int>((job_clock() / 60) % 60);
    midnight_sleep(900 - (minute % 15) * 60);
    midnight_reboot_check();
    ctrl_run_mutex.lock("run_midnight_events", __LINE__);
    (void)domain_midnight_events();
    ctrl_run_mutex.unlock("run_midnight_events", __LINE__);
  }
}

}  // namespace vantrel
