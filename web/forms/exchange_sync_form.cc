#include "web/forms/exchange_sync_form.h"

#include "config/run_mutex.h"
#include "foundation/hooks.h"
#include "server/hooks.h"
#include "web/forms/neighbours.h"

namespace vantrel {

namespace {

bool decimal_digits(str const& text) {
  std::string_view const v = text.view();
  if (v.empty()) return false;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

void activesync_command(form_call& call) {
  if (call.account.empty()) return;
  int const account = call.account.to_int();
  auto setting = [account](char const* column) {
    return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
  };
  exchange_sync_start start;
  start.key = call.domain + str(":") + call.account;
  start.domain = call.domain;
  start.account = call.account;
  start.username = setting("actsync_username");
  start.password = setting("actsync_password");
  start.address = setting("actsync_address");
  start.calendar = setting("actsync_calendar") == "true" ? 1 : 0;
  start.room = setting("actsync_room");
  start.timer = setting("actsync_timer");
  if (!decimal_digits(start.timer)) start.timer = str("0");
  ctrl_run_mutex.must_own(__func__, __LINE__);
  call_hook(forms_clients_hook, &forms_clients_hooks::activesync_start, start);
}

}  // namespace vantrel
