// The list of calls the system places at a chosen time, and its run.
#include "apps/features/scheduled_calls.h"

#include "apps/attendant/neighbours.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "routing/outbound/neighbours.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "sip/message/from_to_spec.h"
#include "sip/message/sip_uri.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

std::multimap<uint64_t, wakeup_element> wakeup_list;

namespace {

constexpr int64_t scheduled_day_seconds = 86400;
// A wake-up that cannot ring is tried this often, this far apart.
constexpr int wakeup_attempts = 10;
constexpr int wakeup_retry_seconds = 30;

void scheduled_log(int domain, str const& message) { call_log(log_app, 5, domain, message); }

// A name-addr with the display name and "sip:user@" the domain's name.
str scheduled_party(str const& display, str const& user, int domain) {
  from_to_spec value;
  value.set_display_name(display);
  value.set_addr_spec(sip_uri("sip", user, get_domain_name(domain), str()));
  return value.format();
}

// "h:mm" as hour and minute; false for anything else.
bool scheduled_time_of_day(str const& text, int& hour, int& minute) {
  int const colon = text.find(str(":"));
  if (colon <= 0) return false;
  str const h = text.leftstr(colon);
  str const m = text.midstr(colon + 1);
  if (!h.is_number() || !m.is_number()) return false;
  hour = h.to_int();
  minute = m.to_int();
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

str scheduled_clean_number(int domain, str const& number) {
  return call_hook(web_hook, &web_hooks::clean_phone_number, domain, number);
}

void scheduled_wakeup(wakeup_element const& e, int domain, str const& from, uint64_t now_ms) {
  str const address = get_user_address(e.account);
  scheduled_log(domain, str_format("Wakeup call for %s", str::arg_str(address)));
  str const language = call_hook(attendant_neighbour_hook,
                                 &attendant_neighbour_hooks::account_web_language, e.account);
  str const display =
      call_hook(outbound_web_hook, &outbound_web_hooks::translate, str(), str("wakeup"), language);
  int const call = create_caller_cobj(e.account, from, scheduled_party(display, "wakeup", domain));
  bool placed = false;
  if (call != 0) {
    caller c(call, 0);
    str const name = get_user_name(e.account);
    placed = caller_start_wakeup(c, name, name, 60) == 1;
  }
  // A wake-up rings once, answered or not. One that could not ring (the
  // phone away or busy) keeps the setting and is tried again, for a few
  // minutes; then the failure notice goes out.
  int const attempt = e.reference.to_int() + 1;
  if (!placed && attempt < wakeup_attempts) {
    scheduled_log(domain, str_format("Wakeup call for %s could not be placed, trying again in %d s",
                                     str::arg_str(address), str::arg_int(wakeup_retry_seconds)));
    add_wakeup_element(now_ms + wakeup_retry_seconds * 1000, e.account, "wakeup", str(),
                       decimal_text(attempt));
    return;
  }
  if (!placed) {
    scheduled_log(domain, str_format("Wakeup call for %s could not be placed, giving up",
                                     str::arg_str(address)));
    send_wakeup_failure_notice(e.account, str("error"));
  }
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, e.account, str("wakeup"), str());
}

void scheduled_callback(wakeup_element const& e, int domain, str const& from) {
  str const number = scheduled_clean_number(domain, e.number);
  scheduled_log(domain, str_format("Callback call for %s to %s",
                                  str::arg_str(get_user_address(e.account)), str::arg_str(number)));
  int const call = create_caller_cobj(e.account, from, scheduled_party(number, number, domain));
  if (call == 0) return;
  caller c(call, 0);
  caller_start_callback(c, number, e.reference, decimal_text(e.account), 20);
}

void scheduled_conference_call_out(wakeup_element const& e, int domain, str const& from) {
  str const number = scheduled_clean_number(domain, e.number);
  scheduled_log(domain,
               str_format("Conference: %s(%s) calling %s",
                          str::arg_str(tables::schedules.get(e.reference.to_int(), "name")),
                          str::arg_str(get_user_address(e.account)), str::arg_str(number)));
  int const call = create_caller_cobj(e.account, from, scheduled_party(number, number, domain));
  if (call == 0) return;
  caller c(call, 0);
  caller_start_join_conference(c, number, decimal_text(e.account), e.reference, 30);
}

}  // namespace

void add_wakeup_element(uint64_t when_ms, int account, str const& kind, str const& number,
                        str const& reference) {
  wakeup_element e;
  e.account = account;
  e.kind = kind;
  e.number = number;
  e.reference = reference;
  wakeup_list.emplace(when_ms, e);
}

void remove_wakeup_elements(int account, str const& kind, int reference) {
  str const wanted = decimal_text(reference);
  for (auto it = wakeup_list.begin(); it != wakeup_list.end();) {
    wakeup_element const& e = it->second;
    if (e.account != account || e.kind != kind || (reference != 0 && e.reference != wanted)) {
      ++it;
      continue;
    }
    it = wakeup_list.erase(it);
    if (reference == 0) return;
  }
}

void run_scheduled_call() { run_scheduled_call_at(call_time_now().ms()); }

void run_scheduled_call_at(uint64_t now_ms) {
  if (wakeup_list.empty() || wakeup_list.begin()->first > now_ms) return;
  wakeup_element const e = wakeup_list.begin()->second;
  wakeup_list.erase(wakeup_list.begin());
  int const domain = get_user_domain(e.account);
  str const from = get_user_from_header(e.account, str());
  if (e.kind == "wakeup") {
    scheduled_wakeup(e, domain, from, now_ms);
  } else if (e.kind == "callback") {
    scheduled_callback(e, domain, from);
  } else if (e.kind == "conf_join") {
    scheduled_conference_call_out(e, domain, from);
  }
}

uint64_t next_wakeup_time(str const& time, str const& zone) {
  return next_wakeup_time_at(time, zone, call_time_now().ms());
}

uint64_t next_wakeup_time_at(str const& time, str const& zone, uint64_t now_ms) {
  int hour = 0;
  int minute = 0;
  if (!scheduled_time_of_day(time, hour, minute)) return 0;
  int64_t const now = static_cast<int64_t>(now_ms / 1000);
  uint64_t const ms = now_ms % 1000;
  int const second = get_localtime3(now, zone).second;
  int year = 0;
  int month = 0;
  int day = 0;
  int64_t const midnight = get_local_date(now, zone, year, month, day);
  int64_t when = get_time(zone, year, month, day, hour, minute, second);
  if (when < now) {
    // Tomorrow's date: a day is 23 to 25 hours long, so 26 hours after
    // local midnight is always early tomorrow.
    (void)get_local_date(midnight + scheduled_day_seconds + 7200, zone, year, month, day);
    when = get_time(zone, year, month, day, hour, minute, second);
  }
  if (when <= 0) return 0;
  return static_cast<uint64_t>(when) * 1000 + ms;
}

void load_wakeup_calls() {
  wakeup_list.clear();
  uint64_t const now = call_time_now().ms();
  for (int account : tables::users.search_ids("type", "extensions")) {
    str const time = call_hook(accounts_hook, &accounts_hooks::get_extension_value, account,
                               str("wakeup"));
    if (time.empty()) continue;
    uint64_t const when = next_wakeup_time_at(time, get_user_timezone(account), now);
    if (when == 0) continue;
    add_wakeup_element(when, account, "wakeup", str(), str());
  }
}

int64_t next_wakeup_second(str const& time, str const& zone) {
  return static_cast<int64_t>(next_wakeup_time(time, zone) / 1000);
}

void add_wakeup_second(int account, str const& kind, int64_t when, str const& number,
                       str const& reference) {
  if (when <= 0) return;
  add_wakeup_element(static_cast<uint64_t>(when) * 1000, account, kind, number, reference);
}

void remove_first_wakeup(int account, str const& kind) { remove_wakeup_elements(account, kind, 0); }

}  // namespace vantrel
