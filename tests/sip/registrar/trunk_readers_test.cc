// The trunk requests through the protocol: SetupTrunk, DeleteTrunk,
// ReregisterTrunk and RefreshTrunkRegistration, read by the engine.
#include "sip/registrar/trunk_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "crypto/digest.h"
#include "engine_control/dispatch.h"
#include "engine_control/frame.h"
#include "engine_control/queues.h"
#include "engine_control/trunk_messages.h"
#include "sip/registrar/install.h"
#include "sip/registrar/trunk.h"
#include "tests/config/config_test_util.h"

namespace vantrel {
namespace {

using testing_config::logged;

std::vector<std::string> discovered;
std::vector<std::string> registered_names;
void record_discover(sip_message& request) { discovered.emplace_back(request.trunk.view()); }
void record_register(str const& name) { registered_names.emplace_back(name.view()); }

struct readers_scope {
  testing_config::temp_workdir dir;
  readers_scope() {
    set_setting_defaults();
    testing_config::start_log_capture();
    remove_all_trunks();
    trunk_forget_key();
    discovered.clear();
    registered_names.clear();
    install_sip_registrar_hooks();  // first: it wires the real transport
    trunk_hook.install({.send_packet = record_discover, .send_trunk_register = record_register});
    clear_soap_queues();
  }
  ~readers_scope() {
    remove_all_trunks();
    trunk_forget_key();
    trunk_hook.reset();
    clear_soap_queues();
  }
  static void deliver() { (void)handle_soap_request(take_request_text()); }
};

setup_trunk_values registering(char const* name) {
  setup_trunk_values v;
  v.domain = 3;
  v.name = name;
  v.trunk_name = "Provider";
  v.type = "register";
  v.account = "4930123";
  v.registrar = "prov.example";
  v.expires = "3600";
  v.fraction = "128";
  v.minimum = "10";
  v.rtp_begin = "";
  v.rtp_end = "";
  return v;
}

trunk& record(char const* name) { return srvtrunks().find(str(name))->second; }

TEST(trunk_readers, setup_stores_values_and_registers) {
  readers_scope scope;
  setup_trunk_values v = registering("1");
  v.keepalive = " 25 ";
  v.domains = "a.example  b.example";
  v.dids = "+4930123 +4930124";
  v.area_code = "30";
  v.country_code = "49";
  v.prack = "TRUE";
  v.disabled = "TRUE";  // only small letters disable
  post_setup_trunk(v);
  scope.deliver();
  trunk& t = record("1");
  EXPECT_EQ(t.domain, 3);
  EXPECT_EQ(t.username, str("4930123"));  // account when no user name
  EXPECT_EQ(t.keepalive_interval, 25);
  EXPECT_EQ(t.domains, (std::set<str>{str("a.example"), str("b.example")}));
  EXPECT_EQ(t.dids.size(), 2u);
  EXPECT_EQ(t.area_code, str("30"));
  EXPECT_EQ(t.prack, 0);
  EXPECT_EQ(t.disabled, 0);
  EXPECT_EQ(t.rtp_begin, 0);  // present but empty reads 0
  EXPECT_EQ(t.use_uuid, 1);
  EXPECT_EQ(t.line.length(), 8);
  // No outbound proxy or address: activated at once and registered.
  EXPECT_EQ(registered_names, std::vector<std::string>{"1"});

  // A second SetupTrunk keeps the identity and starts again.
  str const call_id = t.call_id, line = t.line;
  t.metrics.successes = 4;
  t.registered = 1;
  v.keepalive = "stun";
  v.prack = "false";
  v.use_uuid = "true";
  post_setup_trunk(v);
  scope.deliver();
  EXPECT_EQ(t.call_id, call_id);
  EXPECT_EQ(t.line, line);
  EXPECT_EQ(t.metrics.successes, 4);
  EXPECT_EQ(t.registered, 0);
  EXPECT_EQ(t.keepalive_interval, 0);
  EXPECT_EQ(t.prack, 1);
  EXPECT_EQ(t.use_uuid, 0);
  v.use_uuid = "";
  post_setup_trunk(v);
  scope.deliver();
  EXPECT_EQ(t.use_uuid, 0);  // empty keeps the former choice
  v.use_uuid = "false";
  post_setup_trunk(v);
  scope.deliver();
  EXPECT_EQ(t.use_uuid, 1);
  EXPECT_EQ(registered_names.size(), 4u);
}

TEST(trunk_readers, absent_elements_take_defaults) {
  readers_scope scope;
  // A body without Fraction, RtpBegin and RtpEnd; Minimum empty.
  post_soap_request(soap_writer("SetupTrunk")
                        .text("Name", "5")
                        .text("Minimum", "")
                        .text("Keepalive", "x")
                        .text("Disabled", "true")
                        .text("Account", "a")
                        .finish());
  scope.deliver();
  auto const i = srvtrunks().find(str("5"));
  ASSERT_TRUE(i != srvtrunks().end());
  trunk& t = i->second;
  EXPECT_EQ(t.fraction, str("128"));
  EXPECT_EQ(t.expires, str("3600"));
  EXPECT_EQ(t.minimum, str());
  EXPECT_EQ(t.rtp_begin, 49152);
  EXPECT_EQ(t.rtp_end, 64512);
  EXPECT_EQ(t.keepalive_interval, 0);
  EXPECT_EQ(t.disabled, 1);
  EXPECT_TRUE(registered_names.empty());
  EXPECT_TRUE(logged("is disabled. Not sending registration"));
}

TEST(trunk_readers, wrtc_delete_reregister_refresh) {
  readers_scope scope;
  setup_trunk_values w;
  w.name = "9";
  w.type = "wrtc";
  w.uuid = "";
  post_setup_trunk(w);
  scope.deliver();
  EXPECT_EQ(record("9").line, md5_hex(str("")).leftstr(8));
  EXPECT_TRUE(registered_names.empty() && discovered.empty());

  setup_trunk_values v = registering("2");
  v.outbound_proxy = "sip:proxy.example";
  post_setup_trunk(v);
  scope.deliver();
  EXPECT_EQ(discovered, std::vector<std::string>{"2"});
  str const old_call_id = record("2").call_id;

  // Refresh retries only registering, enabled, unregistered trunks whose
  // collection timed out.
  record("2").reg_state = 4;
  post_refresh_trunk_registration();
  scope.deliver();
  EXPECT_EQ(discovered.size(), 2u);
  EXPECT_TRUE(logged("Re-Register after timeout on trunk 2"));
  record("2").reg_state = 4;
  record("2").registered = 1;
  post_refresh_trunk_registration();
  scope.deliver();
  EXPECT_EQ(discovered.size(), 2u);

  post_reregister_trunk(str("2"));
  scope.deliver();
  EXPECT_EQ(discovered.size(), 3u);
  post_reregister_trunk(str("77"));  // unknown: nothing
  scope.deliver();

  post_delete_trunk(str("2"));
  scope.deliver();
  EXPECT_TRUE(srvtrunks().find(str("2")) == srvtrunks().end());
  EXPECT_EQ(trunk_call_ids().count(old_call_id), 0u);
  post_setup_trunk(v);
  scope.deliver();
  EXPECT_NE(record("2").call_id, old_call_id);  // a new identity
}

}  // namespace
}  // namespace vantrel
