// The engine's readers of SetupTrunk, DeleteTrunk, ReregisterTrunk and
// RefreshTrunkRegistration.

#include "sip/registrar/trunk_readers.h"

#include "config/run_mutex.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "engine_control/fields.h"
#include "engine_control/trunk_messages.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "sip/registrar/trunk.h"

namespace vantrel {

namespace {

// Registers a trunk with an account; only collects the addresses of one
// without.
void start_trunk(trunk& t) {
  if (t.account.empty())
    send_trunk_discover(t);
  else
    start_trunk_registration(t);
}

}  // namespace

void soap_setup_trunk(str const& content) {
  setup_trunk_input const in = read_setup_trunk(content);
  setup_trunk_values const& v = in.text;
  srv_run_mutex.must_own("soap_setup_trunk", __LINE__);
  trunk& t = srvtrunks()[v.name];
  t.name = v.name;
  t.domain = v.domain;
  t.trunk_name = v.trunk_name;
  t.display_name = v.display_name;
  t.type = v.type;
  t.account = v.account;
  t.registrar = v.registrar;
  t.username = v.username.empty() ? v.account : v.username;
  t.password = v.password;
  t.outbound_proxy = v.outbound_proxy;
  t.expires = v.expires;
  t.fraction = v.fraction;
  t.minimum = v.minimum;
  str const keep = v.keepalive.trim(" \t");
  if (!keep.empty() && keep.is_signed_number()) {
    t.keepalive_interval = keep.to_int();
    t.keepalive_method = 0;
  } else {
    t.keepalive_interval = 0;
  }
  t.rfc_rtp = in.rfc_rtp;
  t.analog = in.analog;
  t.prack = in.prack;
  t.dtmf = in.dtmf;
  // The flag is written inverted by the control half: "false" asks for the
  // instance id in the Contact. An empty text keeps the former choice.
  if (!v.use_uuid.empty()) t.use_uuid = v.use_uuid == "false" ? 1 : 0;
  t.uuid = v.uuid;
  t.direction = v.direction;
  t.disabled = in.disabled;
  t.proxy_require = v.proxy_require;
  t.address = v.address;
  t.domains = split_set(v.domains, ' ');
  t.dids = split_set(v.dids, ' ');
  t.area_code = v.area_code;
  t.country_code = v.country_code;
  t.cid_update = v.cid_update;
  t.rtp_begin = in.rtp_begin >= 0 ? in.rtp_begin : ctrl_read_registry(setting::port_begin).to_int();
  t.rtp_end = in.rtp_end >= 0 ? in.rtp_end : ctrl_read_registry(setting::port_end).to_int();
  t.rtcp_xr = in.rtcp_xr;
  t.registered = 0;
  if (t.type == "wrtc") {
    set_trunk_line(t, md5_hex(t.uuid).leftstr(8));
    return;
  }
  start_trunk(t);
}

void soap_delete_trunk(str const& content) {
  str const name = soap_fields(content).text("Name");
  srv_run_mutex.must_own("soap_delete_trunk", __LINE__);
  delete_trunk(name);
}

void soap_reregister_trunk(str const& content) {
  str const name = soap_fields(content).text("Name");
  srv_run_mutex.must_own("soap_reregister_trunk", __LINE__);
  auto const i = srvtrunks().find(name);
  if (i != srvtrunks().end()) start_trunk(i->second);
}

void soap_refresh_trunk_registration(str const&) {
  srv_run_mutex.must_own("soap_refresh_trunk_registration", __LINE__);
  std::vector<str> due;
  for (auto const& [name, t] : srvtrunks())
    if (!t.account.empty() && t.disabled == 0 && t.registered != 1 && t.reg_state == 4) due.push_back(name);
  // Names first: a refresh may change the table's records.
  for (str const& name : due) {
    log_line(log_trunk, 1, str_format("Re-Register after timeout on trunk %s", str::arg_str(name)));
    refresh_procedure(name);
  }
}

}  // namespace vantrel
