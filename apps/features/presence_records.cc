// Call-state records of accounts and the stored copy of the last list sent.
#include "apps/features/presence_records.h"

#include <set>

#include "apps/features/internal/lookups.h"
#include "apps/features/service_flags.h"
#include "apps/group/call_state_items.h"
#include "call_control/calls.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/timestamp.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

using features_internal::decimal;

namespace {

// Seconds an external-call stamp may lie ahead when `max_call_duration` is
// not set.
constexpr int default_external_call_limit_s = 28800;

str const state_on("on");
str const state_off("off");
str const state_hold("hold");
str const state_pickup("pickup");
str const state_park("park");
str const initiator("initiator");
str const recipient("recipient");

int row_of_account(int account) { return tables::users.get(account, "id").to_int(); }

// The call objects of one column value, ascending.
std::set<int> calls_where(str const& column, int value) {
  return tables::cobjs.search(column, decimal(value), table_max_row_id, 0, false);
}

std::vector<blf_state> extension_records(int account) {
  std::vector<blf_state> list;
  if (!external_call_mark(account).empty()) list.emplace_back();
  std::set<int> calls;
  for (int leg : tables::legs.search("ext", decimal(account), table_max_row_id, 0, false)) {
    int const call = tables::legs.get(leg, "ref").to_int();
    if (call != 0) calls.insert(call);
  }
  for (int call : calls) list.push_back(call_blf_state(call, account));
  return list;
}

std::vector<blf_state> acd_records(int account) {
  std::vector<blf_state> list;
  for (int call : calls_where(str("iu"), account)) {
    if (tables::cobjs.get(call, "type") != "acd") continue;
    blf_state r;
    r.cobj = call;
    r.leg = tables::cobjs.get(call, "leg").to_int();
    r.dialog_id = tables::legs.get(r.leg, "cid");
    fill_call_parties(r, call);
    r.direction = recipient;
    r.state = tables::cobjs.get(call, "is") == "connected" ? state_on : state_pickup;
    list.push_back(r);
  }
  return list;
}

blf_state srvflag_record(int account) {
  blf_state r;
  if (srvflag_state(account) != "true") return r;
  r.direction = recipient;
  r.dialog_id = str("dummy");
  r.state = state_on;
  r.from = get_user_from_header(account, str());
  r.to = r.from;
  return r;
}

}  // namespace

std::vector<blf_state> account_blf_states(int account) {
  ctrl_run_mutex.must_own("account_blf_states", __LINE__);
  str const type = tables::users.get(account, "type");
  if (type == "srvflags") return {srvflag_record(account)};
  if (type == "colines") {
    blf_state const r = coline_blf_state(account);
    if (r.cobj == 0) return {};
    return {r};
  }
  if (type == "acds") return acd_records(account);
  if (type == "extensions") return extension_records(account);
  std::set<int> const calls = calls_where(str("iu"), account);
  if (type == "orbits") {
    if (calls.empty()) return {};
    return {orbit_blf_state(account, *calls.begin())};
  }
  std::vector<blf_state> list;
  for (int call : calls) list.push_back(call_blf_state(call, account));
  return list;
}

blf_state call_blf_state(int call, int account) {
  blf_state r;
  r.cobj = call;
  str const state = tables::cobjs.get(call, "state");
  if (state == "idle") return r;
  r.leg = tables::cobjs.get(call, "leg").to_int();
  str const call_id = tables::legs.get(r.leg, "cid");
  if (call_id.empty()) return r;
  int const ext = tables::legs.get(r.leg, "ext").to_int();
  bool const placed = ext != 0 && ext == account;
  str const& d = placed ? initiator : recipient;
  r.dialog_id = call_id;
  fill_call_parties(r, call);
  r.direction = d;
  if (state == "connected" || state == "ringback") {
    r.state = state_on;
  } else if (state == "alerting") {
    r.state = placed ? state_on : state_pickup;
  } else if (state == "onhold") {
    r.state = placed ? state_hold : state_on;
  } else if (state == "holding") {
    r.state = placed ? state_on : state_hold;
  } else {
    r.direction = recipient;
    r.state = state_off;
  }
  return r;
}

blf_state coline_blf_state(int account) {
  blf_state r;
  int const line = tables::colines.get(row_of_account(account), "leg").to_int();
  if (line == 0) return r;
  int const call = tables::legs.get(line, "ref").to_int();
  r.cobj = call;
  r.leg = line;
  str const state = tables::cobjs.get(call, "state");
  if (state == "idle") return r;
  r.dialog_id = tables::legs.get(line, "cid");
  fill_call_parties(r, call);
  bool const primary = tables::cobjs.get(call, "leg").to_int() == line;
  if (state == "alerting" || state == "ringback") {
    r.state = tables::cobjs.get(call, "type") == "extcall" ? state_on : state_pickup;
  } else if (state == "onhold") {
    r.state = primary ? state_hold : state_on;
  } else if (state == "holding") {
    r.state = primary ? state_on : state_hold;
  } else {
    r.state = state_on;
  }
  return r;
}

blf_state orbit_blf_state(int orbit, int call) {
  blf_state r;
  r.direction = recipient;
  r.dialog_id = tables::legs.get(tables::cobjs.get(call, "leg").to_int(), "cid");
  r.state = state_park;
  r.from = from_to_spec(tables::cobjs.get(call, "from")).addr_spec().get_user();
  r.to = get_user_from_header(orbit, str());
  return r;
}

void fill_call_parties(blf_state& record, int call) {
  from_to_spec const from(tables::cobjs.get(call, "from"));
  from_to_spec const to(tables::cobjs.get(call, "to"));
  record.from = from.addr_spec().serialize();
  record.to = to.addr_spec().serialize();
  record.from_display = from.display_name();
  record.to_display = to.display_name();
}

str external_call_mark(int account) {
  int const row = row_of_account(account);
  if (tables::users.get(account, "type") != "extensions") return str();
  str const mark = tables::extensions.get(row, "extcall");
  str const stamp = tables::extensions.get(row, "extts");
  if (mark.empty() && stamp.empty()) return str();
  rtimestamp const now = call_monotonic_now();
  rtimestamp const until = rtimestamp::from_hex(stamp);
  int limit = ctrl_read_registry(setting::max_call_duration).to_int();
  if (limit <= 0) limit = default_external_call_limit_s;
  bool const ahead = until > now;
  bool const believable = until <= now + sec_to_ns(limit);
  if (ahead && believable) return mark;
  if (!stamp.empty()) features_internal::set_setting(account, str("extts"), str());
  return str();
}

void store_account_lamps(std::vector<blf_state> const& list, int account) {
  str const user = decimal(account);
  tables::lamps.delete_rows(str("user"), user);
  for (blf_state const& r : list) {
    int const row = tables::lamps.create_row(false);
    if (row == 0) return;
    tables::lamps.set(row, "user", user);
    tables::lamps.set(row, "state", r.state);
    tables::lamps.set(row, "from", r.from);
    tables::lamps.set(row, "to", r.to);
    tables::lamps.set(row, "number", r.number, true);
  }
}

int account_lamps_unchanged(std::vector<blf_state> const& list, int account) {
  std::set<int> const rows =
      tables::lamps.search("user", decimal(account), table_max_row_id, 0, false);
  if (rows.size() != list.size()) return 0;
  size_t i = 0;
  for (int row : rows) {
    blf_state const& r = list[i++];
    if (tables::lamps.get(row, "state") != r.state || tables::lamps.get(row, "from") != r.from ||
        tables::lamps.get(row, "to") != r.to || tables::lamps.get(row, "number") != r.number) {
      return 0;
    }
  }
  return 1;
}

void clear_account_lamps(int account) { tables::lamps.delete_rows(str("user"), decimal(account)); }

str account_state_document(int account) {
  return str_format("<account-state name=\"%m\">\r\n%s</account-state>\r\n",
                    str::arg_str(get_user_name(account)),
                    str::arg_str(account_state_items(account, 0)));
}

int is_account_state_button(str const& type) {
  return type == "dnd" || type == "login" || type == "redirect" || type == "cell";
}

int button_has_no_state(str const& type) { return type == "none" || type == "speed"; }

void leg_direction_and_peer(int leg, str& user, str& direction) {
  direction = tables::legs.get(leg, "inbound") == "true" ? str("in") : str("out");
  user = from_to_spec(tables::legs.get(leg, "to")).addr_spec().get_user();
}

void cell_button_state(int account, str& state, str& code, str& label, str& kind) {
  if (account == 0) return;
  // The key's label; the dictionary of the web pages lies above this layer.
  label = str("cell");
  std::set<int> const legs =
      tables::legs.search("ext", decimal(account), table_max_row_id, 0, false);
  if (legs.empty()) return;
  int const domain = get_user_domain(account);
  bool trunk = false;
  for (int leg : legs) trunk = trunk || !tables::legs.get(leg, "trunk").empty();
  if (trunk) {
    state = state_park;
    code = tables::domains.get(domain, "code_c1");
    kind = str("local");
  } else {
    state = state_on;
    code = tables::domains.get(domain, "code_c2");
    kind = str("remote");
  }
}

}  // namespace vantrel
