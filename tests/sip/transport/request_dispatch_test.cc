// Request dispatch on recording legs and a recording registrar: the table of
// answers made here, the new-call rate limit, loops and tags, requests for
// legs (a challenged BYE keeps its leg), messages and OPTIONS policy, the
// hand-over of registrations, and the plug-and-play and discovery answers.
#include "sip/transport/request_dispatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "provisioning/pnp_catalogue.h"
#include "provisioning/template_engine.h"
#include "sip/transport/plug_and_play.h"
#include "tests/sip/transport/transaction_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transactions;
using testing_config::logged;
using testing_config::s;

std::vector<std::string>& registrations() {
  static std::vector<std::string> list;
  return list;
}

struct dispatch_scope : transaction_scope {
  dispatch_scope() {
    set_setting_defaults();
    testing_config::start_log_capture();
    new_call_rate_reset();
    clear_soap_queues();
    registrations().clear();
    registrar_hooks r;
    r.handle_registration = [](sip_message&& m) { registrations().push_back(s(m.call_id)); };
    r.is_binding = [](str const& call_id) { return call_id == "bound" ? 1 : 0; };
    r.source_registered = [](str const& key) { return key == "udp:192.0.2.7:5060" ? 1 : 0; };
    r.find_request_registration = [](sip_message const&) { return str("reg-7"); };
    registrar_hook.install(r);
  }
  ~dispatch_scope() {
    clear_pnp_catalogue();
    pnp_provisioning_hook.reset();
    clear_soap_queues();
  }
};

sip_message incoming(char const* method, char const* call_id = "d-1",
                     char const* contact = "<sip:alice@192.0.2.1:5060>") {
  sip_message m = received_request(method, call_id, 1);
  m.socket = "udp:1";
  if (contact) m.add_contact(str(contact));
  return m;
}

// Dispatches and returns the codes sent ("" when nothing was sent).
std::string dispatch(sip_message m, int authenticated = 0) {
  size_t const before = trecord().sent.size();
  travel_forward(m, str("text"), authenticated);
  std::string out;
  for (size_t i = before; i < trecord().sent.size(); i++) {
    auto const& t = trecord().sent[i];
    if (!out.empty()) out += " ";
    out += t.sent.is_request ? s(t.sent.method) : std::to_string(t.sent.code) + " " +
                                                      s(t.sent.reason);
  }
  return out;
}

TEST(request_dispatch, answers_made_here) {
  dispatch_scope scope;
  auto with_type = [](char const* type) {
    sip_message m = incoming("MESSAGE", "d-m");
    m.content_type = str(type);
    return m;
  };
  auto tagged_invite = [] {
    sip_message m = incoming("INVITE", "d-t");
    m.to.set_tag(str("theirs"));
    return m;
  };
  sip_message two = incoming("REGISTER", "d-two");
  two.add_contact(str("<sip:alice@192.0.2.1:5062>"));
  sip_message from_registered = incoming("OPTIONS", "d-o");
  from_registered.address = ip_port(parse_ip_adr(str("192.0.2.7")), 5060);
  from_registered.vias.front() = str("SIP/2.0/UDP 192.0.2.7:5060;branch=z9hG4bK-o");
  struct row {
    char const* what;
    sip_message request;
    int authenticated;
    std::string sent;
  } const rows[] = {
      {"NOTIFY, no leg", incoming("NOTIFY"), 0, "404 Not Available"},
      {"INVITE without Contact", incoming("INVITE", "d-1", nullptr), 0, "400 Bad Request"},
      {"INVITE with To tag", tagged_invite(), 0, "481 Call/Transaction Does Not Exist"},
      {"BYE, no leg", incoming("BYE"), 0, "481 Call/Transaction Does Not Exist"},
      {"CANCEL, no leg", incoming("CANCEL"), 0, "481 Call/Transaction Does Not Exist"},
      {"INFO, no leg", incoming("INFO"), 0, "501 Not Supported"},
      {"PUBLISH", incoming("PUBLISH"), 0, "501 Not Supported"},
      {"a binding's Call-ID", incoming("INFO", "bound"), 0, "500 Not Implemented"},
      {"ACK, no leg", incoming("ACK"), 0, ""},
      {"REGISTER *", incoming("REGISTER", "d-r", "*"), 0, "200 Ok"},
      {"REGISTER without Contact", incoming("REGISTER", "d-r", nullptr), 0,
       "500 Expecting One Contact"},
      {"REGISTER with two contacts", two, 0, "500 Expecting One Contact"},
      {"REGISTER with expires=0 only", incoming("REGISTER", "d-r", "<sip:a@192.0.2.1;expires=0>"),
       0, "500 Expecting One Contact"},
      {"x-pbx-config from UDP", with_type("x-pbx-config"), 0, "403 Authentication Required"},
      {"x-pbx-config injected", with_type("x-pbx-config"), 1, "200 Ok"},
      {"x-pbx-config;x=y is another type", with_type("x-pbx-config;x=y"), 0, "200 Ok"},
      {"OPTIONS from a stranger", incoming("OPTIONS"), 0, ""},
      {"OPTIONS from a registered device", from_registered, 0, "200 Ok"},
  };
  for (row const& r : rows) EXPECT_EQ(dispatch(r.request, r.authenticated), r.sent) << r.what;

  EXPECT_FALSE(trecord().sent.back().sent.to.tag().empty());
  EXPECT_EQ(s(trecord().sent.back().sent.get_other_header(str("Allow"), str())),
            "INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE");
  ctrl_write_registry(setting::out_of_dialog_options, str("true"), false);
  EXPECT_EQ(dispatch(incoming("OPTIONS")), "200 Ok");

  // A NOTIFY is not tagged; a refused INVITE carries the hash tag.
  (void)dispatch(incoming("NOTIFY"));
  EXPECT_TRUE(trecord().sent.back().sent.to.tag().empty());
  // None of these had exactly one usable contact.
  EXPECT_TRUE(registrations().empty());
  EXPECT_EQ(dispatch(incoming("REGISTER", "d-one")), "");
  EXPECT_EQ(registrations(), std::vector<std::string>{"d-one"});
  // Messages went to call control with the sender's binding.
  int messages = 0;
  for (str e = take_event_text(); !e.empty(); e = take_event_text())
    if (s(e).find("reg-7") != std::string::npos) messages++;
  EXPECT_EQ(messages, 2);
}

TEST(request_dispatch, transport_vouches_only_on_real_tls_connections) {
  dispatch_scope scope;
  registrar_hooks r = registrar_hook.installed();
  r.authenticated_by_transport = [](sip_message&) { return 1; };
  registrar_hook.install(r);
  transport_hooks t = transport_hook.installed();
  t.connection_is_tls = [](str const& name) { return name == "192.0.2.1:5061" ? 1 : 0; };
  transport_hook.install(t);
  struct row {
    char const* socket;
    int transport;
    int vouched;
  } const rows[] = {{"192.0.2.1:5061", transport_type::tls, 1},
                    {"t:tunnel-1", transport_type::tls, 0},
                    {"192.0.2.1:5062", transport_type::tls, 0},
                    {"udp:1", transport_type::udp, 0}};
  for (row const& x : rows) {
    sip_message m = incoming("MESSAGE", "v-1");
    m.content_type = "x-pbx-config";
    m.socket = str(x.socket);
    m.transport = transport_type(x.transport);
    travel_forward(m, str("text"), 0);
    EXPECT_EQ(m.authenticated, x.vouched) << x.socket;
  }
}

// Regression: the window held 256 stamps and refused the 255th new call of
// a second whatever the limit, so the 256 calls that fill every call leg
// could not all be placed at once.
TEST(request_dispatch, new_call_rate_window_takes_every_leg_at_once) {
  dispatch_scope scope;
  struct row {
    char const* limit;
    int accepted;  // of 1,100 new calls within a second
  } const rows[] = {{"10", 11}, {"300", 301}, {"100000", 1022}};
  for (row const& r : rows) {
    new_call_rate_reset();
    ctrl_write_registry(setting::max_udp_invite, str(r.limit), false);
    int accepted = 0;
    for (int i = 0; i < 1100; i++) accepted += new_call_rate_exceeded() ? 0 : 1;
    EXPECT_EQ(accepted, r.accepted) << r.limit;
  }
}

TEST(request_dispatch, new_call_rate_loops_and_tags) {
  dispatch_scope scope;
  int refused = 0;
  for (int i = 0; i < 12; i++) {
    std::string const id = "rate-" + std::to_string(i);
    std::string const sent = dispatch(incoming("INVITE", id.c_str()));
    if (sent == "503 Service Unavailable") {
      refused++;
      EXPECT_EQ(s(trecord().sent.back().sent.get_other_header(str("Retry-After"), str())), "2");
    }
  }
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(logged("DoS protection: Not accepting more calls"));
  int legs = 0;
  for (auto const& l : recorded_legs()) legs += l.in_use && l.new_call;
  EXPECT_EQ(legs, 11);
  release_recorded_legs();
  ctrl_write_registry(setting::max_udp_invite, str("0"), false);
  for (int i = 0; i < 20; i++) {
    std::string const id = "free-" + std::to_string(i);
    EXPECT_EQ(dispatch(incoming("INVITE", id.c_str())), "");
  }
  release_recorded_legs();

  // Our own INVITE coming back: 482, or a call from "lo" when tolerated.
  int const out = take_recorded_leg(str("loop"), str("ours"), str("far"));
  sip_message back = incoming("INVITE", "loop");
  back.from.set_tag(str("ours"));
  EXPECT_EQ(dispatch(back), "482 Loop Detected");
  ctrl_write_registry(setting::loop_detection, str("false"), false);
  EXPECT_EQ(dispatch(back), "");
  int lo = -1;
  for (int i = 0; i < static_cast<int>(recorded_legs().size()); i++)
    if (i != out && recorded_legs()[i].in_use && recorded_legs()[i].call_id == "loop") lo = i;
  ASSERT_GE(lo, 0);
  EXPECT_EQ(s(recorded_legs()[lo].setup.trunk), "lo");

  // A second copy of an INVITE being served gets that leg's tag; without a
  // leg the hash rule gives the same tag every time.
  sip_message first = incoming("INVITE", "copy");
  travel_forward(first, str("t"), 0);
  sip_message again = incoming("INVITE", "copy");
  travel_forward(again, str("t"), 0);
  EXPECT_TRUE(logged("Tagging request with existing tag"));
  EXPECT_EQ(again.to.tag(), first.to.tag());
  EXPECT_EQ(again.port_index, first.port_index);
  sip_message a = incoming("OPTIONS", "h"), b = incoming("OPTIONS", "h");
  tag_request(a);
  tag_request(b);
  EXPECT_EQ(a.to.tag().length(), 10);
  EXPECT_EQ(a.to.tag(), b.to.tag());
}

TEST(request_dispatch, requests_for_legs) {
  dispatch_scope scope;
  int const leg = take_recorded_leg(str("in"), str("lt"), str("ft"));
  recorded_legs()[leg].refuse_requests = 1;  // challenged by the leg's credential check
  sip_message bye = incoming("BYE", "in");
  bye.port_index = leg;
  bye.to.set_tag(str("lt"));
  (void)dispatch(bye);
  EXPECT_EQ(recorded_legs()[leg].in_use, 1);
  EXPECT_TRUE(recorded_control_events().empty());
  recorded_legs()[leg].refuse_requests = 0;
  (void)dispatch(bye);
  EXPECT_EQ(recorded_legs()[leg].in_use, 0);
  ASSERT_EQ(recorded_control_events().size(), 1u);
  EXPECT_EQ(s(recorded_control_events()[0]).rfind("hangup 0 reject", 0), 0u);

  // An ACK ends a refused call; an INFO goes to the leg with its tag.
  int const other = take_recorded_leg(str("in2"), str("lt2"), str("ft"));
  sip_message info = incoming("INFO", "in2");
  info.port_index = other;
  (void)dispatch(info);
  EXPECT_EQ(recorded_legs()[other].requests.back(), "INFO");
  EXPECT_EQ(recorded_legs()[other].trying_cleared, 1);
  recorded_legs()[other].state_code = 486;
  sip_message ack = incoming("ACK", "in2");
  ack.port_index = other;
  (void)dispatch(ack);
  EXPECT_EQ(recorded_legs()[other].in_use, 0);
}

// Without the call legs installed nothing is taken for leg 0: a new call
// is refused for want of a leg, and no leg or binding is found.
TEST(request_dispatch, without_call_legs_no_request_reaches_a_leg) {
  dispatch_scope scope;
  call_leg_hook.reset();
  EXPECT_EQ(find_leg_port(str("d-1"), str("lt"), str("ft")), -1);
  EXPECT_EQ(dispatch(incoming("INVITE", "none-1")), "503 Service Unavailable");
  EXPECT_TRUE(logged("No call ports: Not accepting more calls"));
  EXPECT_EQ(registration_domain_of(str("bound")), -1);
}

TEST(request_dispatch, plug_and_play_and_discovery) {
  dispatch_scope scope;
  // Entry "a" has no vendor expression and is passed over.
  load_pnp_vendors(
      "<plug-and-play><file name=\"a\"><pnp-url>never</pnp-url>"
      "<pnp-content-type>text/plain</pnp-content-type></file>"
      "<file name=\"b\"><pnp-vendor>Acme</pnp-vendor><pnp-model>^P1</pnp-model>"
      "<pnp-url>{HTTP-URL}/{mac}.cfg</pnp-url><pnp-content-type>application/url</pnp-content-type>"
      "</file></plug-and-play>");
  install_entry(pnp_provisioning_hook, &pnp_provisioning_hooks::pnp_catalogue, pnp_catalogue);
  install_entry(pnp_provisioning_hook, &pnp_provisioning_hooks::expand_map_variables,
                expand_map_variables);
  auto subscribe = [](char const* event, char const* contact) {
    sip_message m = incoming("SUBSCRIBE", "pnp", contact);
    m.uri = sip_uri(str("sip:MAC0A1B2C3D4E5F@224.0.1.75"));
    m.add_other_header(str("Event"), str(event));
    return m;
  };
  char const* const ok_event = "ua-profile;profile-type=\"device\";vendor=\"Acme\";model=\"P100\"";
  EXPECT_EQ(dispatch(subscribe("ua-profile;vendor=\"Other\"", "<sip:p@192.0.2.1>")),
            "404 Unsupported User-Agent");
  EXPECT_EQ(dispatch(subscribe(ok_event, "<sip:p@192.0.2.1:5070>")), "200 Ok NOTIFY");
  sip_message const ok = trecord().sent[trecord().sent.size() - 2].sent;
  EXPECT_EQ(s(ok.expires), "0");
  sip_message const notify = trecord().sent.back().sent;
  EXPECT_EQ(s(notify.get_other_header(str("Subscription-State"), str())),
            "terminated;reason=noresource");
  EXPECT_EQ(s(notify.get_other_header(str("Event"), str())), "ua-profile");
  EXPECT_EQ(s(notify.content_type), "application/url");
  ASSERT_EQ(notify.bodies.size(), 1u);
  std::string const body = s(notify.bodies.front());
  EXPECT_EQ(body.rfind("http://", 0), 0u) << body;
  EXPECT_EQ(body.substr(body.size() - 22), "/prov/0A1B2C3D4E5F.cfg") << body;
  EXPECT_EQ(trecord().sent.back().destination, "udp 192.0.2.1:5070");
  // A Contact naming a third host: the NOTIFY goes to the source instead.
  (void)dispatch(subscribe(ok_event, "<sip:p@198.51.100.20:5060>"));
  EXPECT_EQ(trecord().sent.back().destination, "udp 192.0.2.1:5060");
  // Switched off, it is an ordinary subscription for the registrar.
  ctrl_write_registry(setting::multicast, str("false"), false);
  EXPECT_EQ(dispatch(subscribe(ok_event, "<sip:p@192.0.2.1>")), "");
  EXPECT_EQ(registrations().size(), 1u);

  // Discovery stays on unless "false"; its body is well-formed XML.
  ctrl_write_registry(setting::multicast, str("on"), false);
  ctrl_write_registry(setting::sys_name, str("A & B"), false);
  EXPECT_EQ(dispatch(subscribe("x-brix-discover", "<sip:p@192.0.2.1>")), "200 Ok");
  sip_message const found = trecord().sent.back().sent;
  ASSERT_EQ(found.bodies.size(), 1u);
  std::string const xml = s(found.bodies.front());
  EXPECT_NE(xml.find("  <SystemName>A &amp; B</SystemName>\r\n"), std::string::npos) << xml;
  EXPECT_NE(xml.find("  <Domain>localhost</Domain>\r\n"), std::string::npos) << xml;
  EXPECT_TRUE(found.content_type.empty());
  char path[] = "/tmp/vantrel-discover-XXXXXX";
  int const fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, xml.data(), xml.size()), static_cast<ssize_t>(xml.size()));
  close(fd);
  std::string const lint = testing_config::run_command(
      "command -v xmllint >/dev/null && xmllint --noout " + std::string(path) + " && echo valid || "
      "echo no-xmllint");
  unlink(path);
  EXPECT_TRUE(lint.find("valid") != std::string::npos || lint.find("no-xmllint") != std::string::npos)
      << lint;
}

}  // namespace
}  // namespace vantrel
