// The least trunk administration the server core needs until the
// administration layer installs its own: SetupTrunk for every trunk row at
// start-up and after each change of a row, DeleteTrunk for a deleted row.

#include <set>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "engine_control/trunk_messages.h"
#include "server/internal/accounts.h"

namespace vantrel::server_internal {

namespace {

// The names of the domain's aliases, joined by single blanks.
str domain_names(int domain) {
  str out;
  for (int row : tables::domain_alias.search("domain", str(domain, 0), table_max_row_id, 0, false)) {
    if (!out.empty()) out += " ";
    out += tables::domain_alias.get(row, "name");
  }
  return out;
}

// The domain's numbers, each once in ascending byte order: with a country
// code the names that begin with "+", else those longer than 5 characters.
str domain_numbers(int domain, str const& country_code) {
  std::set<str> numbers;
  for (int row : tables::user_alias.search("domain", str(domain, 0), table_max_row_id, 0, false)) {
    str const name = tables::user_alias.get(row, "name");
    if (country_code.empty() ? name.length() > 5 : (!name.empty() && name[0] == '+')) numbers.insert(name);
  }
  str out;
  for (str const& n : numbers) {
    if (!out.empty()) out += " ";
    out += n;
  }
  return out;
}

void send_trunk_setup(int id) {
  table const& t = tables::trunks;
  setup_trunk_values v;
  int const domain = t.get(id, "domain").to_int();
  str const country_code = tables::domains.get(domain, "country_code");
  str area_code = tables::domains.get(domain, "area_code");
  if (!area_code.empty() && area_code[0] == '0') area_code = area_code.midstr(1);
  v.domain = domain;
  v.name = str(id, 0);
  v.trunk_name = t.get(id, "name");
  v.display_name = t.get(id, "reg_display");
  v.type = t.get(id, "type");
  if (v.type == "register") v.account = t.get(id, "reg_account");
  v.registrar = t.get(id, "reg_registrar");
  v.username = t.get(id, "reg_user");
  v.password = t.get(id, "reg_pass");
  v.outbound_proxy = t.get(id, "outbound_proxy");
  v.expires = t.get(id, "expires");
  v.fraction = t.get(id, "fraction");
  v.minimum = t.get(id, "minimum");
  v.keepalive = t.get(id, "reg_keep");
  v.rfc_rtp = t.get(id, "rfcrtp");
  v.analog = t.get(id, "analog");
  v.prack = t.get(id, "prack");
  v.dtmf = t.get(id, "dtmf");
  v.use_uuid = t.get(id, "use_uuid");
  v.uuid = t.get(id, "uuid");
  v.direction = t.get(id, "dir");
  v.disabled = t.get(id, "dis");
  v.proxy_require = t.get(id, "require");
  v.address = t.get(id, "aadr");
  v.domains = domain_names(domain);
  v.dids = domain_numbers(domain, country_code);
  v.area_code = area_code;
  v.country_code = country_code;
  v.cid_update = t.get(id, "cid_update");
  v.rtp_begin = t.get(id, "rtp_begin");
  v.rtp_end = t.get(id, "rtp_end");
  v.rtcp_xr = t.get(id, "rtcpxr");
  post_setup_trunk(v);
}

// A changed row: DeleteTrunk once its name is gone, else SetupTrunk.
void trunk_row_changed(str const&, int id) {
  if (tables::trunks.get(id, "name").empty())
    post_delete_trunk(str(id, 0));
  else
    send_trunk_setup(id);
}

}  // namespace

void basic_init_trunks() {
  ctrl_run_mutex.lock("basic_init_trunks", __LINE__);
  table& t = tables::trunks;
  std::set<int> const rows = t.list(table_max_row_id, 0, false);
  for (int id : rows) {
    t.set(id, "status", str());
    t.set(id, "minor", str(), true, false);
  }
  for (int id : rows) send_trunk_setup(id);
  t.set_change_callback(trunk_row_changed);
  ctrl_run_mutex.unlock("basic_init_trunks", __LINE__);
}

}  // namespace vantrel::server_internal
