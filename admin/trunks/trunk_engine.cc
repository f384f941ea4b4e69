// SetupTrunk and DeleteTrunk from the rows of `trunks`.
#include "admin/trunks/trunk_engine.h"

#include <set>

#include "admin/internal/rows.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "engine_control/trunk_messages.h"
#include "foundation/text_helpers.h"

namespace vantrel {

using admin_internal::decimal;

str domain_names_text(int domain) {
  std::vector<str> names;
  for (int row : tables::domain_alias.search("domain", decimal(domain), table_max_row_id, 0, false))
    names.push_back(tables::domain_alias.get(row, "name"));
  return join_words(names);
}

str domain_numbers_text(int domain) {
  bool const global_form = !tables::domains.get(domain, "country_code").empty();
  std::set<str> numbers;
  for (int row : tables::user_alias.search("domain", decimal(domain), table_max_row_id, 0, false)) {
    str name = tables::user_alias.get(row, "name");
    if (global_form ? (!name.empty() && name[0] == '+') : name.length() > 5)
      numbers.insert(std::move(name));
  }
  return join_set(numbers);
}

void push_trunk_to_engine(int trunk) {
  auto column = [trunk](char const* name) {
    return tables::trunks.get(trunk, name);
  };
  setup_trunk_values v;
  v.domain = column("domain").to_int();
  v.name = decimal(trunk);
  v.trunk_name = column("name");
  v.display_name = column("reg_display");
  v.type = column("type");
  if (v.type == "register") v.account = column("reg_account");
  v.registrar = column("reg_registrar");
  v.username = column("reg_user");
  v.password = column("reg_pass");
  v.outbound_proxy = column("outbound_proxy");
  v.address = column("aadr");
  v.keepalive = column("reg_keep");
  v.rfc_rtp = column("rfcrtp");
  v.rtcp_xr = column("rtcpxr");
  v.analog = column("analog");
  v.prack = column("prack");
  v.dtmf = column("dtmf");
  v.use_uuid = column("use_uuid");
  v.domains = domain_names_text(v.domain);
  v.uuid = column("uuid");
  v.proxy_require = column("require");
  v.expires = column("expires");
  v.direction = column("dir");
  v.dids = domain_numbers_text(v.domain);
  v.country_code = tables::domains.get(v.domain, "country_code");
  // One leading zero off the area code: 030 goes as 30, 0030 as 030.
  str const area_code = tables::domains.get(v.domain, "area_code");
  v.area_code = !area_code.empty() && area_code[0] == '0' ? area_code.midstr(1) : area_code;
  v.disabled = column("dis");
  v.cid_update = column("cid_update");
  v.fraction = column("fraction");
  v.minimum = column("minimum");
  v.rtp_begin = column("rtp_begin");
  v.rtp_end = column("rtp_end");
  post_setup_trunk(v);
}

void on_trunk_changed(str const&, int row) {
  if (tables::trunks.get(row, "name").empty()) {
    post_delete_trunk(decimal(row));
    return;
  }
  push_trunk_to_engine(row);
}

void init_trunks() {
  ctrl_run_mutex.lock("init_trunks", __LINE__);
  table& t = tables::trunks;
  // The callback comes after the loop, so these writes send nothing and
  // every trunk goes to the engine exactly once.
  for (int trunk : t.list(table_max_row_id, 0, false)) {
    t.set(trunk, "status", str(), true);
    t.set(trunk, "minor", str(), true);
    push_trunk_to_engine(trunk);
  }
  t.set_change_callback(on_trunk_changed);
  ctrl_run_mutex.unlock("init_trunks", __LINE__);
}

}  // namespace vantrel
