#pragma once
// A port placing a call to bob at a loopback address, with the ring-tone
// catalogue of tests/data/call_legs/ringtones.xml and the call legs'
// entries installed as the program installs them; what the port hands to
// the transaction layer is read back from the pending packets.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "call_legs/hooks.h"
#include "call_legs/in_dialog.h"
#include "call_legs/install.h"
#include "call_legs/outgoing_invite.h"
#include "call_legs/ring_tones.h"
#include "call_legs/route_set.h"
#include "call_legs/session_hooks.h"
#include "engine_control/lookup_index.h"
#include "media/mixing/leg_buffers.h"
#include "provisioning/ringtone_catalogue.h"
#include "provisioning/template_engine.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/challenge.h"
#include "sip/transport/hooks.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/plug_and_play.h"
#include "tests/call_legs/legs_test_util.h"

namespace vantrel::testing_legs {

inline std::string file_text(std::string const& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

class outgoing_fixture : public legs_fixture {
 protected:
  void SetUp() override {
    legs_fixture::SetUp();
    ctrl_write_setting(setting::max_ring_duration, "60");
    pending_packets_reset();
    legs_stand_in_session_calls().clear();
    install_call_legs_hooks();
    clear_ringtone_catalogue();
    load_pnp_ringtones(str(file_text(VANTREL_TEST_DATA "/call_legs/ringtones.xml").c_str()));
    legs_ringtone_hook.install({.find_ringtone = find_ringtone});
    install_entry(pnp_provisioning_hook, &pnp_provisioning_hooks::expand_map_variables,
                  expand_map_variables);
    lock = std::make_unique<mutex_guard>(srv_run_mutex, "test", __LINE__);
    i = outgoing_port("out-call", "lt");
  }
  // A prepared port of alice calling bob through `proxy` (may be empty).
  static int outgoing_port(std::string const& call_id, std::string const& tag, char const* proxy = "") {
    int const k = take(call_id, tag);
    call_port& q = port(k);
    q.incoming = 0;
    q.local_party.assign(str(("<sip:alice@pbx.test>;tag=" + tag).c_str()));
    q.remote_party.assign("<sip:bob@pbx.test>");
    std::vector<from_to_spec> routes;
    parse_from_to_spec_list(routes, str("<sip:bob@127.0.0.1:5070>"));
    set_initial_route(q, routes, str(proxy), str());
    return k;
  }
  void TearDown() override {
    pending_packets_reset();
    lock.reset();
    legs_fixture::TearDown();
    legs_sender_hook.reset();
    pnp_provisioning_hook.reset();
    call_leg_hook.reset();
    legs_registrar_hook.reset();
    legs_session_hook.reset();
    outgoing_buffer_hook.reset();
    challenge_holder_hook.reset();
    call_id_hook.reset();
    legs_ringtone_hook.reset();
    legs_receive_hook.reset();
    clear_ringtone_catalogue();
  }
  call_port& p() { return port(i); }

  // The messages handed to the transaction layer, oldest first.
  static std::vector<sip_message> sent_messages() {
    std::vector<sip_message> out;
    for (auto it = pending_packets().rbegin(); it != pending_packets().rend(); ++it)
      out.push_back(it->second.request());
    return out;
  }
  static std::vector<std::string> sent_methods() {
    std::vector<std::string> out;
    for (auto const& m : sent_messages()) out.push_back(s(m.method));
    return out;
  }
  static sip_message last() {
    auto all = sent_messages();
    return all.empty() ? sip_message() : all.back();
  }
  static std::string header(sip_message const& m, char const* name) {
    return s(m.get_other_header(str(name), str()));
  }
  // "Name: value" of every header kept outside the message's own fields.
  static std::vector<std::string> other_headers(sip_message const& m) {
    std::vector<std::string> out;
    for (auto const& h : m.headers) out.push_back(s(h.name) + ": " + s(h.value));
    return out;
  }
  // A response as the peer sends it to the port's last INVITE.
  sip_message answer(int code, char const* reason, char const* to_tag = "bt") {
    sip_message r(code, str(reason), p().sent_invite.empty() ? last() : p().sent_invite);
    r.cseq_method = "INVITE";
    if (to_tag[0]) r.to.set_tag(str(to_tag));
    return r;
  }

  int i = -1;
  std::unique_ptr<mutex_guard> lock;
};

}  // namespace vantrel::testing_legs
