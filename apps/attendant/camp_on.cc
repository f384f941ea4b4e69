// Camp-on requests: the offer rule, the lookup with its purge, and the
// start of a callback.

#include "apps/attendant/camp_on.h"

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/call_settings.h"
#include "apps/attendant/cell_phones.h"
#include "apps/attendant/entry.h"
#include "apps/attendant/neighbours.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "routing/outbound/number_forms.h"
#include "server/hooks.h"
#include "sip/message/sip_uri.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

// No `legs` row names the account (0, an outside requester, counts as free).
bool camp_side_free(int account) {
  return account == 0 || tables::legs.count("ext", decimal_text(account)) == 0;
}

// Whether the request in `row` outlives the domain's `camp_enabled`.
bool camp_request_valid(int row, str const& enabled) {
  if (enabled == "false") return false;
  if (enabled.empty() || !enabled.is_number()) return true;
  atimestamp const made = atimestamp::from_str(tables::autocallback.get(row, "ts"));
  int64_t const age = static_cast<int64_t>(atimestamp::now().get_time()) -
                      static_cast<int64_t>(made.get_time());
  return age < enabled.to_int();
}

}  // namespace

bool camp_on_allowed(int call, int caller_leg, int domain, int target) {
  str enabled = tables::domains.get(domain, "camp_enabled");
  if (enabled.empty()) enabled = ctrl_read_registry(setting::camp_enabled);
  if (enabled == "false") return false;
  str const user = attendant_uri_user(tables::cobjs.get(call, "from"));
  str const number =
      call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, domain, user);
  if (number.empty()) return false;
  str const list = caller_list_type(target, number, 0);
  if (list == "black") {
    call_log(log_app, 5, domain,
             str_format("Caller %s is on the black list, not allowing camp on",
                        str::arg_str(number)));
    return false;
  }
  if (list == "white") {
    call_log(log_app, 5, domain,
             str_format("Caller %s is on the white list, allowing camp on", str::arg_str(number)));
    return true;
  }
  if (find_cell_phone_owner(domain, number) != 0) {
    call_log(log_app, 5, domain,
             str_format("Caller %s is known cell phone, allowing camp on", str::arg_str(number)));
    return true;
  }
  return tables::legs.get(caller_leg, "ext").to_int() != 0;
}

int find_camp_on_entry(int account, int side) {
  table& requests = tables::autocallback;
  str const column = side == 0 ? str("tuser") : str("fuser");
  str const enabled = tables::domains.get(get_user_domain(account), "camp_enabled");
  for (;;) {
    int const row = requests.find(column, decimal_text(account));
    if (row == 0) return 0;
    if (camp_request_valid(row, enabled)) return row;
    requests.delete_row(row);
  }
}

void check_camp_on(int account) {
  int const as_target = find_camp_on_entry(account, 0);
  if (as_target != 0 && camp_side_free(tables::autocallback.get(as_target, "fuser").to_int())) {
    start_camp_on_callback(as_target);
    return;
  }
  int const as_requester = find_camp_on_entry(account, 1);
  if (as_requester == 0 || tables::autocallback.get(as_requester, "active") == "true") return;
  if (camp_side_free(tables::autocallback.get(as_requester, "tuser").to_int())) {
    start_camp_on_callback(as_requester);
  }
}

void start_camp_on_callback(int row) {
  table& requests = tables::autocallback;
  int const requester = requests.get(row, "fuser").to_int();
  int const target = requests.get(row, "tuser").to_int();
  int const domain = get_user_domain(target);
  str const to = get_user_from_header(target, str());
  str from;
  str destination;
  if (requester != 0) {
    if (extension_in_dnd(requester, target)) return;
    if (get_user_registrations(get_cfr_account(requester), str()).empty()) return;
    from = get_user_from_header(requester, str());
    destination = get_user_name(requester);
  } else {
    destination = requests.get(row, "number");
    from = str_format("<%s>", str::arg_str(make_domain_uri(destination, domain).serialize()));
  }
  if (!call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::start_camp_callback,
                 target, from, to, destination)) {
    return;
  }
  requests.delete_row(row);
  if (requester != 0) {
    requests.delete_rows2(str("tuser"), decimal_text(requester), str("fuser"),
                          decimal_text(target));
    requests.delete_rows2(str("tuser"), decimal_text(target), str("fuser"),
                          decimal_text(requester));
  }
}

void attendant_enter_camp_call(attendant& a, str const& target) {
  a.state = str("camp_call");
  a.target_text = target;
  a.target_account = call_hook(accounts_hook, &accounts_hooks::find_account, a.domain, target);
}

}  // namespace vantrel
