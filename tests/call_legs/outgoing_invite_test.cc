// The INVITE of a port placing a call: its headers and offer, the ring
// headers chosen by the callee's phone, the Diversion rule, the ring time
// limit and the lifetime of the first transaction.
#include "call_legs/outgoing_invite.h"

#include <gtest/gtest.h>

#include "call_legs/answers.h"
#include "call_legs/supervision.h"
#include "media/codecs/codec_numbers.h"
#include "sip/registrar/trunk.h"
#include "tests/call_legs/outgoing_fixture.h"

namespace vantrel {
namespace {

using namespace testing_legs;
using list = std::vector<std::string>;

class outgoing_invite : public outgoing_fixture {};

TEST_F(outgoing_invite, headers_offer_and_lifetimes) {
  p().alert_info = "office";
  p().peer_user_agent = "Acme Deskphone 4.2";
  p().diversion = "<sip:carol@pbx.test>;reason=unconditional";
  p().related = "other-leg@pbx.test";
  p().picture = "http://127.0.0.1/pictures/alice.png";
  p().invite_lifetime = 92;
  send_invite(p());

  sip_message m = last();
  EXPECT_EQ(s(m.method), "INVITE");
  EXPECT_EQ(s(m.uri.serialize()), "sip:bob@127.0.0.1:5070");
  std::string const agent = "User-Agent: " + s(ctrl_read_registry(setting::app_user_agent)) + "/5.1.1";
  EXPECT_EQ(other_headers(m),
            (list{"Supported: 100rel, replaces, norefersub", "Allow-Events: refer",
                  "Allow: INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE", "Accept: application/sdp",
                  agent,
                  // both entries that fit an Acme phone, in catalogue order
                  "Alert-Info: <http://127.0.0.1/ring/office.wav>;caller=sip:alice@pbx.test",
                  "Call-Info: <sip:bob@pbx.test>;answer-after=0",
                  "Diversion: <sip:carol@pbx.test>;reason=unconditional", "In-Reply-To: other-leg@pbx.test",
                  "Call-Info: <http://127.0.0.1/pictures/alice.png>;purpose=icon"}));
  EXPECT_EQ(s(m.content_type), "application/sdp");
  ASSERT_EQ(m.sdps.size(), 1u);
  EXPECT_EQ(p().sdp_state, 3);
  EXPECT_EQ(s(p().local_sdp_mark), "offer");
  EXPECT_EQ(p().invite_pending, 1);
  EXPECT_EQ(p().dialog_started, 1);
  EXPECT_FALSE(p().sent_invite.empty());
  // The first INVITE lives as long as the ring time plus 32 s; the next
  // one of the port the transport's default.
  EXPECT_EQ(m.timeout, 92);
  EXPECT_EQ(p().invite_lifetime, 0);
  send_invite(p());
  EXPECT_EQ(last().timeout, 0);
  EXPECT_EQ(other_headers(last())[0], "Supported: 100rel, replaces, norefersub");

  // The lifetime a prepared port starts with comes from max_ring_duration.
  EXPECT_EQ(port(take("out-call-2", "lt2")).invite_lifetime, 92);
}

// The state code's INVITE, through the hook the legs install, offers the
// codecs of the port's preferences: the state code leaves choosing them to
// the sender, which must not send an empty audio line.
TEST_F(outgoing_invite, the_state_code_invite_offers_the_ports_preferred_codecs) {
  static bool const table = (init_codec_table(), true);  // the payload types
  static_cast<void>(table);
  p().codec_prefs = {codec_pcma, codec_telephone_event};
  set_state_code(p(), 100, str("Trying"));
  sip_message const m = last();
  EXPECT_EQ(s(m.method), "INVITE");
  ASSERT_EQ(m.sdps.size(), 1u);
  ASSERT_EQ(m.sdps.front().media_lines.size(), 1u);
  std::vector<std::string> formats;
  for (str const& f : m.sdps.front().media_lines.front().formats) formats.push_back(s(f));
  EXPECT_EQ(formats, (list{"8", "101"}));
  EXPECT_EQ(p().available_codecs, (codec_list{codec_pcma, codec_telephone_event}));
  EXPECT_EQ(s(p().vq_ring_state), "NR");
}

TEST_F(outgoing_invite, diversion_only_without_trunk_or_with_accepted_redirects) {
  srvtrunks()[str("carrier")].name = "carrier";
  struct row {
    char const* trunk;
    int accept_redirect;
    bool diversion;
  } const rows[] = {{"", 0, true}, {"", 1, true}, {"carrier", 0, false}, {"carrier", 1, true}};
  for (row const& r : rows) {
    pending_packets_reset();
    p().trunk = r.trunk;
    p().accept_redirect = r.accept_redirect;
    p().diversion = "<sip:carol@pbx.test>";
    send_invite(p());
    EXPECT_EQ(header(last(), "Diversion").empty(), !r.diversion) << r.trunk << " " << r.accept_redirect;
  }
  srvtrunks().erase(str("carrier"));
}

TEST_F(outgoing_invite, ring_headers_by_user_agent) {
  struct row {
    char const* tone;
    char const* agent;
    list ring_headers;
    bool logged_missing;
  } const rows[] = {
      {"office", "Acme 1", {"Alert-Info", "Call-Info"}, false},
      {"office", "Zeta 2", {"Alert-Info", "Answer-Mode"}, false},
      {"office", "", {"Alert-Info"}, false},
      {"silent", "Acme 1", {}, true},                  // no entry fits
      {"unknown", "Acme 1", {}, true},                 // not in the catalogue
      {"matched-without-value", "Acme 1", {}, false},  // fits, but adds nothing
  };
  for (row const& r : rows) {
    testing_config::start_log_capture();
    sip_message request = dialog_request(p(), str("INVITE"));
    add_ring_headers(request, str(r.tone), str(r.agent));
    list names;
    for (auto const& h : request.headers) names.push_back(s(h.name));
    EXPECT_EQ(names, r.ring_headers) << r.tone << " / " << r.agent;
    EXPECT_EQ(logged(std::string("Could not find ringtone in ringtones.xml ") + r.tone), r.logged_missing)
        << r.tone << " / " << r.agent;
  }
}

TEST_F(outgoing_invite, ring_timer_ends_an_unanswered_call_once) {
  ctrl_write_setting(setting::max_ring_duration, "4");
  send_invite(p());
  ASSERT_TRUE(p().ring_timer.pending());
  // A second INVITE (a redirect) two seconds later keeps the first deadline.
  // (The test clock also moves with real time: the margins are wide.)
  lock.reset();
  run_timers_for(2000);
  lock = std::make_unique<mutex_guard>(srv_run_mutex, "test", __LINE__);
  send_invite(p());
  lock.reset();
  run_timers_for(1000);
  EXPECT_EQ(p().disconnected, 0);
  run_timers_for(1500);
  lock = std::make_unique<mutex_guard>(srv_run_mutex, "test", __LINE__);
  EXPECT_EQ(p().disconnected, 1);
  EXPECT_EQ(s(p().disconnect_reason), "timeout");
  // The unanswered outgoing call is cancelled.
  EXPECT_EQ(sent_methods(), (list{"INVITE", "INVITE", "CANCEL"}));

  // No ring time: no timer.
  ctrl_write_setting(setting::max_ring_duration, "0");
  call_port& other = port(take("out-call-3", "lt3"));
  other.incoming = 0;
  send_invite(other);
  EXPECT_FALSE(other.ring_timer.pending());
}

}  // namespace
}  // namespace vantrel
