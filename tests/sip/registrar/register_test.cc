// REGISTER handling and the answers to bound devices on a fake clock: the
// policy round (parking, the 11th request), Digest then RegisterRequest and
// RegisterResponse, refreshes answered here with RRU and clamped intervals,
// binding life, NAT flows, a hijack attempt from another source, and the
// NOTIFY and MESSAGE requests along Path and flow.
#include "sip/registrar/register_handling.h"

#include <gtest/gtest.h>

#include <string>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "engine_control/queues.h"
#include "engine_control/register_policy_cache.h"
#include "engine_control/registration.h"
#include "server/timezone.h"
#include "sip/registrar/binding.h"
#include "sip/registrar/digest_check.h"
#include "sip/registrar/dispatch_entries.h"
#include "sip/registrar/register_answers.h"
#include "tests/sip/transport/transaction_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transactions;
using testing_config::logged;
using testing_config::s;

struct register_scope : transaction_scope {
  register_scope() {
    set_setting_defaults();
    testing_config::start_log_capture();
    reg_ins_clear();
    clear_soap_queues();
  }
  ~register_scope() {
    reg_ins_clear();
    clear_soap_queues();
  }
};

// The events posted since the last call, one text each.
std::vector<std::string> events() {
  std::vector<std::string> out;
  for (str e = take_event_text(); !e.empty(); e = take_event_text()) out.push_back(s(e));
  return out;
}
int count_events(std::vector<std::string> const& list, char const* name) {
  int n = 0;
  for (auto const& e : list) n += e.find(std::string("<") + name) != std::string::npos ||
                                  e.find(std::string(":") + name + ">") != std::string::npos;
  return n;
}

struct device {
  std::string source = "192.0.2.1";
  std::string contact = "<sip:alice@192.0.2.1:5060;line=7>";
  std::string agent = "Phone/1";
  std::string expires = "120";
  std::string call_id = "reg-1";
  std::string via_extra;
  unsigned cseq = 1;
};

sip_message register_request(device& d, std::string const& authorization = "") {
  from_to_spec from(str("<sip:alice@example.test>"));
  from.set_tag(str("ft"));
  from_to_spec to(str("<sip:alice@example.test>"));
  to.set_tag(str("totag"));  // the dispatcher's tag
  sip_message m(str("REGISTER"), from, to, str(d.call_id.c_str()), str());
  m.uri = sip_uri(str("sip:example.test"));
  m.cseq = d.cseq++;
  m.address = ip_port(parse_ip_adr(str(d.source.c_str())), 5060);
  m.transport = transport_type(transport_type::udp);
  m.socket = "udp:1";
  m.vias.push_back(str(("SIP/2.0/UDP " + d.source + ":5060;branch=z9hG4bK-r" +
                        std::to_string(m.cseq) + d.via_extra).c_str()));
  m.add_contact(str(d.contact.c_str()));
  m.expires = str(d.expires.c_str());
  m.add_other_header(str("User-Agent"), str(d.agent.c_str()));
  if (!authorization.empty()) m.add_other_header(str("Authorization"), str(authorization.c_str()));
  return m;
}

sip_message one_request() {
  device d;
  return register_request(d);
}

// What the dispatcher does before handing a REGISTER over.
void deliver(sip_message const& m) {
  reg_in& b = reg_ins()[m.call_id];
  b.call_id = m.call_id;
  handle_register_request(b, m);
}

sip_message const& last_sent() { return trecord().sent.back().sent; }

std::string header_of(sip_message const& m, char const* name) {
  return s(m.get_other_header(str(name), str()));
}

std::string answer(std::string const& www, char const* password = "secret") {
  size_t const at = www.find("nonce=\"");
  std::string const nonce = www.substr(at + 7, 32);
  std::string const ha1 = s(md5_hex(str(("alice:example.test:" + std::string(password)).c_str())));
  std::string const ha2 = s(md5_hex(str("REGISTER:sip:example.test")));
  std::string const response = s(md5_hex(str((ha1 + ":" + nonce + ":" + ha2).c_str())));
  return "Digest username=\"alice\",realm=\"example.test\",nonce=\"" + nonce +
         "\",uri=\"sip:example.test\",response=\"" + response + "\"";
}

void give_policy(char const* call_id, int found = 1) {
  set_register_policy_input p;
  p.call_id = call_id;
  p.found = found;
  p.realm = "example.test";
  p.username = "alice";
  p.password = "secret";
  p.domain = 2;
  EXPECT_EQ(set_register_policy(p), 1);
}

void respond(char const* call_id, unsigned cseq, int code, int expires) {
  register_response_input r;
  r.call_id = call_id;
  r.cseq = cseq;
  r.code = code;
  r.explanation = code == 200 ? "OK" : "Refused";
  r.expires = expires;
  EXPECT_EQ(register_response_for(r), 1);
}

// Policy, challenge, Digest, RegisterRequest, 200: a registered device.
void register_device(device& d, int expires = 120) {
  deliver(register_request(d));
  give_policy(d.call_id.c_str());
  ASSERT_EQ(last_sent().code, 401);
  deliver(register_request(d, answer(header_of(last_sent(), "WWW-Authenticate"))));
  respond(d.call_id.c_str(), d.cseq - 1, 200, expires);
  ASSERT_EQ(last_sent().code, 200);
}

TEST(registrar, policy_digest_register_request_and_binding_life) {
  register_scope scope;
  device d;
  deliver(register_request(d));
  deliver(register_request(d));
  auto list = events();
  EXPECT_EQ(count_events(list, "GetRegisterPolicy"), 1);
  EXPECT_TRUE(trecord().sent.empty());
  EXPECT_EQ(reg_ins()[str("reg-1")].waiting_policy.size(), 2u);

  // Both parked requests are challenged once the policy arrives.
  give_policy("reg-1");
  ASSERT_EQ(trecord().sent.size(), 2u);
  EXPECT_EQ(trecord().sent[0].sent.code, 401);
  EXPECT_EQ(trecord().sent[1].sent.code, 401);
  EXPECT_EQ(reg_ins()[str("reg-1")].nonces.size(), 2u);

  deliver(register_request(d, answer(header_of(last_sent(), "WWW-Authenticate"))));
  list = events();
  ASSERT_EQ(count_events(list, "RegisterRequest"), 1);
  EXPECT_NE(list.back().find("<Expires>120</Expires>"), std::string::npos) << list.back();
  EXPECT_EQ(trecord().sent.size(), 2u);  // waits for RegisterResponse

  respond("reg-1", 3, 200, 120);
  sip_message const ok = last_sent();
  ASSERT_EQ(ok.code, 200);
  ASSERT_EQ(ok.contacts.size(), 1u);
  int const told = s(ok.contacts[0].get_parameter(str("expires"))).empty()
                       ? -1
                       : ok.contacts[0].get_parameter(str("expires")).to_int();
  EXPECT_GE(told, 118);
  EXPECT_LE(told, 122);
  EXPECT_TRUE(s(ok.contacts[0].serialize()).find("line=7") == std::string::npos ||
              s(ok.contacts[0].serialize()).find(";line=7>") != std::string::npos)
      << "URI parameters stay, header parameters go";
  EXPECT_EQ(ok.contacts[0].other_parameters().size(), 1u);
  EXPECT_FALSE(header_of(ok, "Date").empty());
  EXPECT_EQ(header_of(ok, "Server"), s(ctrl_read_registry(setting::app_user_agent)) + "/5.1.1");
  EXPECT_EQ(s(ok.to.tag()), "totag");
  EXPECT_EQ(reg_ins()[str("reg-1")].accepted, 1);

  // Unchanged refreshes are answered here, without Date, with RRU, and the
  // interval clamped to 30..360; a new User-Agent is a change.
  struct row {
    char const* expires;
    char const* agent;
    int told_min, told_max;
    bool rru;
  } const rows[] = {{"3600", "Phone/1", 358, 362, true},
                    {"5", "Phone/1", 28, 32, true},
                    {"120", "Phone/2", -1, -1, false}};
  for (row const& r : rows) {
    d.expires = r.expires;
    d.agent = r.agent;
    size_t const before = trecord().sent.size();
    deliver(register_request(d));
    list = events();
    EXPECT_EQ(count_events(list, "RRU"), r.rru ? 1 : 0) << r.expires;
    EXPECT_EQ(count_events(list, "RegisterRequest"), r.rru ? 0 : 1) << r.expires;
    if (!r.rru) {
      EXPECT_EQ(trecord().sent.size(), before);
      continue;
    }
    ASSERT_EQ(trecord().sent.size(), before + 1);
    EXPECT_TRUE(header_of(last_sent(), "Date").empty());
    int const t = last_sent().contacts.at(0).get_parameter(str("expires")).to_int();
    EXPECT_GE(t, r.told_min) << r.expires;
    EXPECT_LE(t, r.told_max) << r.expires;
  }

  // The binding ends expires + 15 s after the last 200 OK, with
  // RegisterExpires.
  (void)events();
  respond("reg-1", d.cseq - 1, 200, 120);
  int64_t const start = elapsed_ms();
  run_timers_until(start + 134000);
  EXPECT_EQ(reg_ins().count(str("reg-1")), 1u);
  run_timers_until(start + 136000);
  EXPECT_EQ(reg_ins().count(str("reg-1")), 0u);
  EXPECT_EQ(count_events(events(), "RegisterExpires"), 1);
  EXPECT_EQ(reg_in_sources_size(), 0);
}

// Bindings are checked by shared lists, one per span, instead of a timer
// each: challenged ones not yet accepted (most are within milliseconds,
// the rest never), and accepted ones with the same granted time. One
// replaced while a list still holds its entry is passed by; the others end
// on time.
// A REGISTER as received: parsed from one text, every part a view into it.
sip_message received_register(std::string const& call_id, unsigned cseq,
                              std::string const& authorization) {
  std::string text = "REGISTER sip:example.test SIP/2.0\r\n"
                     "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-pk" + std::to_string(cseq) +
                     "\r\nFrom: <sip:alice@example.test>;tag=ft\r\nTo: <sip:alice@example.test>\r\n"
                     "Call-ID: " + call_id + "\r\nCSeq: " + std::to_string(cseq) +
                     " REGISTER\r\nContact: <sip:alice@192.0.2.1:5060;line=7>\r\n"
                     "User-Agent: Phone/1\r\nExpires: 120\r\n";
  if (!authorization.empty()) text += "Authorization: " + authorization + "\r\n";
  text += "Content-Length: 0\r\n\r\n";
  sip_message m{str(text.c_str())};
  m.address = ip_port(parse_ip_adr(str("192.0.2.1")), 5060);
  m.transport = transport_type(transport_type::udp);
  m.socket = "udp:1";
  return m;
}

// Regression: a binding kept views into its requests (Call-ID, From, To,
// contact, User-Agent) and into call control's policy message, so every
// binding held whole messages besides its own texts. After a REGISTER pair
// through the dispatcher the binding shares no block with either request;
// its texts share one block, its Call-ID the block of its key.
TEST(registrar, a_binding_keeps_none_of_its_requests_text) {
  register_scope scope;
  sip_message first = received_register("reg-pack", 1, "");
  str const first_text = first.text;
  dispatch_registration(std::move(first));
  give_policy("reg-pack");
  ASSERT_EQ(last_sent().code, 401);
  sip_message second =
      received_register("reg-pack", 2, answer(header_of(last_sent(), "WWW-Authenticate")));
  str const second_text = second.text;
  dispatch_registration(std::move(second));
  respond("reg-pack", 2, 200, 120);
  ASSERT_EQ(last_sent().code, 200);

  auto const it = reg_ins().find(str("reg-pack"));
  ASSERT_NE(it, reg_ins().end());
  reg_in const& b = it->second;
  EXPECT_EQ(s(b.texts.get(binding_text::user_agent)), "Phone/1");
  EXPECT_EQ(s(binding_from(b).addr_spec().get_user()), "alice");
  EXPECT_FALSE(binding_to(b).tag().empty());
  ASSERT_EQ(b.routes.size(), 1u);
  EXPECT_EQ(s(binding_route_set(b).front().addr_spec().get_host()), "192.0.2.1");
  EXPECT_FALSE(it->first.shares_buffer_with(first_text));
  EXPECT_TRUE(b.call_id.shares_buffer_with(it->first));
  std::vector<str> texts = {b.routes[0]};
  for (binding_text which :
       {binding_text::from, binding_text::to, binding_text::user_agent, binding_text::socket,
        binding_text::last_source, binding_text::realm, binding_text::username,
        binding_text::password, binding_text::contact_key})
    texts.push_back(b.texts.get(which));
  for (str const& t : texts) {
    EXPECT_FALSE(t.empty());
    EXPECT_FALSE(t.shares_buffer_with(first_text)) << s(t);
    EXPECT_FALSE(t.shares_buffer_with(second_text)) << s(t);
    EXPECT_TRUE(b.texts.holds(t)) << s(t);
  }
}

// A binding's texts live in one block: a set replaces the texts it names
// and keeps the others, an unchanged set makes no new block, a view taken
// before a set keeps its bytes, and a pack brings the route set in.
TEST(registrar, binding_texts_replace_keep_and_pack) {
  binding_texts t;
  str const from("<sip:alice@example.test>;tag=f1"), to("<sip:alice@example.test>;tag=t1");
  str const realm("example.test"), agent("Phone/2");
  t.set({{binding_text::from, &from}, {binding_text::to, &to}});
  str const held = t.get(binding_text::from);
  t.set(binding_text::from, from);
  EXPECT_TRUE(t.holds(held));
  t.set({{binding_text::realm, &realm}, {binding_text::user_agent, &agent}});
  EXPECT_FALSE(t.holds(held));
  EXPECT_EQ(s(held), s(from));
  t.set(binding_text::from, empty_str);
  std::vector<str> routes = {str("<sip:p@192.0.2.50;lr>"), str(), str("<sip:alice@192.0.2.1>")};
  t.pack(routes);
  EXPECT_TRUE(t.holds(routes[0]));
  EXPECT_TRUE(routes[1].empty());
  EXPECT_TRUE(t.holds(routes[2]));
  t.set(binding_text::event, str("dialog"));
  struct row {
    binding_text which;
    char const* text;
  } const rows[] = {{binding_text::from, ""},           {binding_text::to, "<sip:alice@example.test>;tag=t1"},
                    {binding_text::event, "dialog"},    {binding_text::event_params, ""},
                    {binding_text::user_agent, "Phone/2"}, {binding_text::realm, "example.test"},
                    {binding_text::password, ""},       {binding_text::contact_key, ""}};
  for (row const& r : rows) {
    EXPECT_EQ(s(t.get(r.which)), r.text) << static_cast<int>(r.which);
    EXPECT_EQ(std::string(t.view(r.which)), r.text) << static_cast<int>(r.which);
    EXPECT_EQ(t.empty(r.which), *r.text == 0) << static_cast<int>(r.which);
  }
  EXPECT_EQ(s(routes[0]), "<sip:p@192.0.2.50;lr>");
  EXPECT_EQ(s(routes[2]), "<sip:alice@192.0.2.1>");
}

TEST(registrar, bindings_share_one_sweep_per_span) {
  register_scope scope;
  std::vector<device> devices(3);
  std::vector<std::string> challenges;
  int before = 0;
  for (size_t i = 0; i < devices.size(); i++) {
    devices[i].call_id = "reg-" + std::to_string(i + 1);
    devices[i].contact = "<sip:alice@192.0.2.1:" + std::to_string(5060 + i) + ">";
    deliver(register_request(devices[i]));
    give_policy(devices[i].call_id.c_str());
    ASSERT_EQ(last_sent().code, 401);
    challenges.push_back(header_of(last_sent(), "WWW-Authenticate"));
    if (i == 0) before = sip_timeout_queue.size();
  }
  EXPECT_EQ(sip_timeout_queue.size(), before);
  int accepted = 0;
  for (size_t i = 0; i < 2; i++) {
    device& d = devices[i];
    deliver(register_request(d, answer(challenges[i])));
    respond(d.call_id.c_str(), d.cseq - 1, 200, 120);
    ASSERT_EQ(last_sent().code, 200);
    if (i == 0) accepted = sip_timeout_queue.size();
  }
  EXPECT_EQ(sip_timeout_queue.size(), accepted);

  // The first contact under a new Call-ID replaces its binding while its
  // second of waiting for call control still runs.
  device again = devices[0];
  again.call_id = "reg-4";
  again.cseq = 1;
  register_device(again);
  EXPECT_EQ(reg_ins().count(str("reg-1")), 0u);
  int64_t const start = elapsed_ms();
  run_timers_until(start + 16000);
  EXPECT_EQ(reg_ins().count(str("reg-2")), 1u);
  EXPECT_EQ(reg_ins().count(str("reg-3")), 0u);
  EXPECT_EQ(reg_ins().count(str("reg-4")), 1u);
  run_timers_until(start + 134000);
  EXPECT_EQ(reg_ins().size(), 2u);
  run_timers_until(start + 136000);
  EXPECT_EQ(reg_ins().size(), 0u);
  EXPECT_FALSE(logged("Cannot find registration"));
}

TEST(registrar, parking_refusals_and_register_responses) {
  register_scope scope;
  device d;
  for (int i = 0; i < 11; i++) deliver(register_request(d));
  EXPECT_TRUE(logged("Security has 11 pending packets"));
  EXPECT_EQ(reg_ins()[str("reg-1")].waiting_policy.size(), 10u);

  // An unknown account: 404 for each parked request, gone after 1 s.
  give_policy("reg-1", 0);
  EXPECT_EQ(last_sent().code, 404);
  run_timers_until(elapsed_ms() + 1100);
  EXPECT_EQ(reg_ins().count(str("reg-1")), 0u);

  // Two REGISTERs waiting for RegisterResponse; 403 gets Retry-After, the
  // binding goes after 1 s; an unknown CSeq is only logged.
  device e;
  e.call_id = "reg-2";
  register_device(e);
  e.agent = "Phone/9";
  deliver(register_request(e));  // CSeq 3
  e.agent = "Phone/10";
  deliver(register_request(e));  // CSeq 4
  size_t const before = trecord().sent.size();
  respond("reg-2", 77, 200, 60);
  EXPECT_TRUE(logged("RegisterResponse 77 not found"));
  respond("reg-2", 4, 403, 0);
  ASSERT_EQ(trecord().sent.size(), before + 1);
  EXPECT_EQ(last_sent().code, 403);
  EXPECT_EQ(last_sent().cseq, 4u);
  EXPECT_EQ(header_of(last_sent(), "Retry-After"), "3600");
  EXPECT_EQ(reg_ins()[str("reg-2")].waiting_response.size(), 1u);
  respond("reg-2", 3, 503, 0);
  EXPECT_EQ(header_of(last_sent(), "Retry-After"), "");
  // The refused request again is call control's to decide, not an
  // unchanged refresh answered here.
  (void)events();
  deliver(register_request(e));
  auto const asked = events();
  EXPECT_EQ(count_events(asked, "RegisterRequest"), 1);
  EXPECT_EQ(count_events(asked, "RRU"), 0);
  respond("reg-2", e.cseq - 1, 403, 0);
  run_timers_until(elapsed_ms() + 1100);
  EXPECT_EQ(reg_ins().count(str("reg-2")), 0u);

  // Expires 0: no Contact, removed at once.
  device f;
  f.call_id = "reg-3";
  register_device(f, 0);
  EXPECT_TRUE(last_sent().contacts.empty());
  run_timers_until(elapsed_ms() + 10);
  EXPECT_EQ(reg_ins().count(str("reg-3")), 0u);
}

// The binding's end moves with each answer while its timer is armed as
// seldom as it can be: a refresh or a second challenge moves the end later
// (the timer due before it moves on), a refused check moves it earlier. In
// each case the binding is there a second before the end and gone a second
// after, with one RegisterExpires.
TEST(registrar, the_binding_ends_after_its_last_answer) {
  struct row {
    char const* name;
    bool accepted;          // registered before the step, else only challenged
    int64_t wait_ms;        // from the first answer to the step
    void (*step)(device&);
    int64_t ends_ms;        // after the step
  } const rows[] = {
      {"refresh answered here", true, 60000, [](device& d) { deliver(register_request(d)); },
       135000},
      {"refresh answered by RegisterResponse", true, 60000,
       [](device& d) {
         d.agent = "Phone/2";
         deliver(register_request(d));
         respond(d.call_id.c_str(), d.cseq - 1, 200, 120);
       },
       135000},
      {"new password, challenged again", true, 60000,
       [](device& d) {
         (void)set_binding_password(str(d.call_id.c_str()), str("other"));
         deliver(register_request(d));
       },
       15000},
      {"challenged and never heard of again", false, 0, [](device&) {}, 15000},
      {"second challenge before acceptance", false, 10000,
       [](device& d) { deliver(register_request(d)); }, 15000},
      {"credentials call control never answers", false, 0,
       [](device& d) {
         deliver(register_request(d, answer(header_of(last_sent(), "WWW-Authenticate"))));
       },
       1000},
  };
  for (row const& r : rows) {
    register_scope scope;
    device d;
    if (r.accepted) {
      register_device(d);
    } else {
      deliver(register_request(d));
      give_policy("reg-1");
      ASSERT_EQ(last_sent().code, 401);
    }
    run_timers_until(elapsed_ms() + r.wait_ms);
    ASSERT_EQ(reg_ins().count(str("reg-1")), 1u) << r.name;
    (void)events();
    r.step(d);
    int64_t const end = elapsed_ms() + r.ends_ms;
    run_timers_until(end - 1000);
    EXPECT_EQ(reg_ins().count(str("reg-1")), 1u) << r.name;
    run_timers_until(end + 1000);
    EXPECT_EQ(reg_ins().count(str("reg-1")), 0u) << r.name;
    EXPECT_EQ(count_events(events(), "RegisterExpires"), 1) << r.name;
  }
}

TEST(registrar, nat_flow_and_hijack_attempt) {
  register_scope scope;
  device d;
  d.via_extra = ";received=198.51.100.9";
  deliver(register_request(d));
  give_policy("reg-1");
  deliver(register_request(d, answer(header_of(last_sent(), "WWW-Authenticate"))));
  auto list = events();
  ASSERT_EQ(count_events(list, "RegisterRequest"), 1);
  EXPECT_NE(list.back().find("<Expires>30</Expires>"), std::string::npos) << list.back();
  respond("reg-1", d.cseq - 1, 200, 30);
  EXPECT_EQ(reg_ins()[str("reg-1")].flow, 1);

  // Another source with the live Call-ID, From and To but another Contact
  // and no credentials: challenged, and the binding does not move.
  device thief = d;
  thief.source = "127.0.0.2";
  thief.contact = "<sip:alice@127.0.0.2:5060>";
  thief.via_extra = "";
  deliver(register_request(thief));
  EXPECT_EQ(last_sent().code, 401);
  EXPECT_EQ(count_events(events(), "RegisterRequest"), 0);
  reg_in& b = reg_ins()[str("reg-1")];
  EXPECT_EQ(s(ip_port_to_str(b.address)), "192.0.2.1:5060");
  EXPECT_EQ(reg_in_sources().count(str("udp:127.0.0.2:5060")), 0u);

  // Requests to the device still reach the old contact, through its source.
  EXPECT_EQ(notify_registration(str("reg-1"), str("message-summary"), str("text/plain"),
                                str("Messages-Waiting: yes")),
            1);
  sip_message const first = last_sent();
  EXPECT_EQ(first.method, "NOTIFY");
  EXPECT_EQ(s(first.uri.serialize()), "sip:alice@192.0.2.1:5060;line=7");
  EXPECT_EQ(s(first.outbound_proxy), "sip:192.0.2.1:5060;transport=udp");
  EXPECT_EQ(s(first.call_id).substr(8), "@pbx");
  EXPECT_EQ(header_of(first, "Subscription-State"), "terminated;reason=noresource");
  EXPECT_TRUE(first.to.tag().empty());
  EXPECT_EQ(s(first.from.tag()), "totag");
  (void)notify_registration(str("reg-1"), str("message-summary"), str("text/plain"), str("x"));
  EXPECT_EQ(last_sent().call_id, first.call_id);
  EXPECT_EQ(last_sent().cseq, first.cseq + 1);
  EXPECT_EQ(notify_registration(str("nobody"), str("x"), str(), str()), 0);
}

TEST(registrar, requests_follow_path_and_subscriptions) {
  register_scope scope;
  struct row {
    char const* path;
    char const* uri;
    size_t routes;
    int strict;
  } const rows[] = {{"<sip:192.0.2.50;lr>", "sip:alice@192.0.2.1:5060;line=7", 1, 0},
                    {"<sip:192.0.2.50>", "sip:192.0.2.50", 1, 1}};
  str const to("<sip:alice@example.test>;tag=t1");
  str const from("<sip:alice@example.test>;tag=f1");
  str const socket("udp:1");
  for (row const& r : rows) {
    reg_ins_clear();
    reg_in& b = reg_ins()[str("p")];
    b.call_id = "p";
    b.routes.emplace_back(str(r.path));
    b.routes.emplace_back(str("<sip:alice@192.0.2.1:5060;line=7>"));
    b.texts.set({{binding_text::to, &to}, {binding_text::from, &from}, {binding_text::socket, &socket}});
    std::map<str, str> headers{{str("Subject"), str("hi")}};
    EXPECT_EQ(send_binding_request(str("p"), str("MESSAGE"), str("<sip:alice@example.test>"),
                                   str("<sip:pbx@example.test>"), str("m-1"), str("text/plain"),
                                   str("hello"), headers),
              1);
    sip_message const m = last_sent();
    EXPECT_EQ(s(m.uri.serialize()), r.uri) << r.path;
    EXPECT_EQ(m.routes.size(), r.routes) << r.path;
    EXPECT_EQ(m.strict_route, r.strict) << r.path;
    EXPECT_FALSE(m.from.tag().empty());
    EXPECT_EQ(header_of(m, "Subject"), "hi");
  }

  // A subscription binding: its own package goes in its own dialog with the
  // seconds left; the binding without route set sends nothing.
  reg_in& b = reg_ins()[str("p")];
  // A one-second grant is never told as 0 or less, whatever the jitter.
  for (int i = 0; i < 40; i++) {
    b.expires = 1;
    send_register_ok(b, one_request(), str());
    EXPECT_GE(last_sent().contacts.at(0).get_parameter(str("expires")).to_int(), 1);
  }

  b.texts.set(binding_text::event, str("dialog"));
  arm_registration_expiry(b, 100000);
  (void)notify_registration(str("p"), str("dialog"), str("multipart/mixed;boundary=x"), str("b"));
  EXPECT_EQ(last_sent().call_id, "p");
  EXPECT_EQ(s(last_sent().to.tag()), "f1");
  EXPECT_EQ(header_of(last_sent(), "Subscription-State").rfind("active;expires=", 0), 0u);
  EXPECT_EQ(header_of(last_sent(), "MIME-Version"), "1.0");
  b.routes.clear();
  size_t const before = trecord().sent.size();
  (void)notify_registration(str("p"), str("dialog"), str(), str());
  EXPECT_EQ(trecord().sent.size(), before);
  EXPECT_TRUE(logged("Empty Route set, not sending NOTIFY"));
}

// A phone that registers its contact again under a new Call-ID (after a
// restart, or each time as some do) replaces its older binding at once, so
// bindings do not pile up until they expire; another contact of the same
// address of record stays, and the source index names only live bindings.
TEST(registrar, a_new_call_id_for_the_same_contact_replaces_the_older_binding) {
  register_scope scope;
  device first;
  register_device(first);
  device again = first;
  again.call_id = "reg-2";
  again.cseq = 1;
  register_device(again);
  EXPECT_EQ(reg_ins().count(str("reg-1")), 0u);
  EXPECT_EQ(reg_ins().count(str("reg-2")), 1u);

  device other = first;
  other.call_id = "reg-3";
  other.cseq = 1;
  other.contact = "<sip:alice@192.0.2.1:5062>";
  register_device(other);
  EXPECT_EQ(reg_ins().count(str("reg-2")), 1u);
  EXPECT_EQ(reg_ins().count(str("reg-3")), 1u);

  str const key = registration_source_key(transport_type(transport_type::udp),
                                          ip_port(parse_ip_adr(str("192.0.2.1")), 5060));
  std::vector<std::string> bound;
  for (str const& call_id : reg_in_sources().call_ids(key)) bound.push_back(s(call_id));
  EXPECT_EQ(bound, (std::vector<std::string>{"reg-2", "reg-3"}));
  EXPECT_EQ(reg_in_contacts().size(), 2u);
}

// A policy call control gave for the same From and To is taken at once: the
// first REGISTER is challenged without GetRegisterPolicy and without
// waiting, and its answer goes on to RegisterRequest; without a kept answer
// the request waits for the policy as before.
TEST(registrar, a_kept_policy_challenges_at_once) {
  register_scope scope;
  remember_register_policy("<sip:alice@example.test>", "<sip:alice@example.test>",
                           account_tables_stamp(), 2, "", "example.test", "alice", "secret");
  device d;
  deliver(register_request(d));
  EXPECT_EQ(count_events(events(), "GetRegisterPolicy"), 0);
  ASSERT_EQ(last_sent().code, 401);
  EXPECT_TRUE(reg_ins()[str("reg-1")].waiting_policy.empty());
  EXPECT_EQ(reg_ins()[str("reg-1")].domain, 2);
  deliver(register_request(d, answer(header_of(last_sent(), "WWW-Authenticate"))));
  EXPECT_EQ(count_events(events(), "RegisterRequest"), 1);
  respond("reg-1", d.cseq - 1, 200, 120);
  EXPECT_EQ(last_sent().code, 200);

  clear_register_policy_cache();
  device other;
  other.call_id = "reg-2";
  size_t const before = trecord().sent.size();
  deliver(register_request(other));
  EXPECT_EQ(count_events(events(), "GetRegisterPolicy"), 1);
  EXPECT_EQ(trecord().sent.size(), before);
  EXPECT_EQ(reg_ins()[str("reg-2")].waiting_policy.size(), 1u);
}

// The older binding of a contact that a new Call-ID takes goes without
// RegisterExpires only where call control moved its row to the new Call-ID
// (it finds the row by the same contact texts); otherwise call control
// still holds the older row and hears of its end.
TEST(registrar, a_replaced_binding_is_reported_only_when_its_row_stays) {
  struct row {
    char const* name;
    char const* contact;   // of the new Call-ID; the older one has the device's
    bool refused_before;   // the older binding's last change was refused
    int expires_posted;
  } const rows[] = {
      {"same contact texts", nullptr, false, 0},
      {"same URI, other parameters", "<sip:alice@192.0.2.1:5060;line=7>;q=0.5", false, 1},
      {"the older binding's last change refused", "<sip:alice@192.0.2.1:5060;line=7>;q=0.5", true,
       1},
  };
  for (row const& r : rows) {
    register_scope scope;
    device first;
    register_device(first);
    if (r.refused_before) {
      first.contact = r.contact;
      deliver(register_request(first));
      respond("reg-1", first.cseq - 1, 403, 0);
      ASSERT_EQ(last_sent().code, 403) << r.name;
    }
    device again;
    again.call_id = "reg-2";
    if (r.contact) again.contact = r.contact;
    (void)events();
    register_device(again);
    EXPECT_EQ(reg_ins().count(str("reg-1")), 0u) << r.name;
    EXPECT_EQ(count_events(events(), "RegisterExpires"), r.expires_posted) << r.name;
  }
}

// A retransmission that comes while its request still waits (for the
// account's policy, then for RegisterResponse) is dropped: one challenge,
// one RegisterRequest and one 200, however often the phone repeats.
TEST(registrar, repeats_of_a_waiting_request_are_answered_once) {
  register_scope scope;
  device d;
  sip_message const first = register_request(d);
  for (int i = 0; i < 3; i++) deliver(first);
  EXPECT_EQ(reg_ins()[str("reg-1")].waiting_policy.size(), 1u);
  size_t const before = trecord().sent.size();
  give_policy("reg-1");
  ASSERT_EQ(trecord().sent.size(), before + 1);
  EXPECT_EQ(last_sent().code, 401);

  (void)events();
  sip_message const second = register_request(d, answer(header_of(last_sent(), "WWW-Authenticate")));
  for (int i = 0; i < 3; i++) deliver(second);
  EXPECT_EQ(count_events(events(), "RegisterRequest"), 1);
  EXPECT_EQ(reg_ins()[str("reg-1")].waiting_response.size(), 1u);
  respond("reg-1", second.cseq, 200, 120);
  ASSERT_EQ(trecord().sent.size(), before + 2);
  EXPECT_EQ(last_sent().code, 200);
}

// The 200 as it leaves, byte for byte, to the request's source: the one
// after call control (made from the parked request's own parts) and the
// refresh answered here (made from a copy) differ only in Date, CSeq, branch
// and the jittered expiry; a Path the phone supports comes back.
TEST(registrar, the_200_as_sent_after_call_control_and_on_a_refresh) {
  struct row {
    char const* path;  // a Path header of the request, or none
    char const* wanted;
  } const rows[] = {
      {nullptr,
       "SIP/2.0 200 Ok\r\n"
       "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-r#\r\n"
       "From: <sip:alice@example.test>;tag=ft\r\n"
       "To: <sip:alice@example.test>;tag=totag\r\n"
       "Call-ID: reg-1\r\n"
       "CSeq: # REGISTER\r\n"
       "Contact: <sip:alice@192.0.2.1:5060;line=7>;expires=#\r\n"
       "$"
       "Server: #\r\n"
       "Content-Length: 0\r\n\r\n"},
      {"<sip:edge.example.test;lr>",
       "SIP/2.0 200 Ok\r\n"
       "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-r#\r\n"
       "Path: <sip:edge.example.test;lr>\r\n"
       "From: <sip:alice@example.test>;tag=ft\r\n"
       "To: <sip:alice@example.test>;tag=totag\r\n"
       "Call-ID: reg-1\r\n"
       "CSeq: # REGISTER\r\n"
       "Contact: <sip:alice@192.0.2.1:5060;line=7>;expires=#\r\n"
       "Supported: path\r\n"
       "$"
       "Server: #\r\n"
       "Content-Length: 0\r\n\r\n"},
  };
  for (row const& r : rows) {
    register_scope scope;
    device d;
    auto with_path = [&](sip_message m) {
      if (r.path) {
        m.add_path(str(r.path));
        m.add_other_header(str("Supported"), str("path"));
      }
      return m;
    };
    deliver(with_path(register_request(d)));
    give_policy("reg-1");
    deliver(with_path(register_request(d, answer(header_of(last_sent(), "WWW-Authenticate")))));
    respond("reg-1", 2, 200, 120);
    deliver(with_path(register_request(d)));  // an unchanged refresh
    ASSERT_EQ(trecord().sent.size(), 3u);
    for (size_t i = 1; i < 3; i++) {
      transmission const& t = trecord().sent[i];
      EXPECT_EQ(t.destination, "udp 192.0.2.1:5060");
      sip_message const& ok = t.sent;
      std::string const cseq = std::to_string(ok.cseq);
      std::string const date = header_of(ok, "Date");
      EXPECT_EQ(date.empty(), i == 2) << "Date only after call control";
      std::string wanted = r.wanted;
      for (std::string const& part :
           {cseq, cseq, s(ok.contacts.at(0).get_parameter(str("expires"))),
            std::string(date.empty() ? "" : "Date: " + date + "\r\n"),
            s(registrar_user_agent())}) {
        size_t const at = wanted.find_first_of("#$");
        ASSERT_NE(at, std::string::npos);
        wanted.replace(at, 1, part);
      }
      EXPECT_EQ(s(sip_message::serialize(ok, parse_ip_adr(str("192.0.2.1")),
                                         transport_type(transport_type::udp), 0)),
                wanted)
          << (r.path ? r.path : "no Path") << " #" << i;
    }
  }
}

// The Date of a 200 is written once a second and kept: every second asked
// for, in order or after the clock stepped back, gets its own text.
TEST(registrar, the_date_of_an_answer_follows_the_second) {
  load_timezone_list(str(builtin_timezones_xml));
  struct row {
    int64_t second;
    char const* text;
  } const rows[] = {{1376722895, "Sat, 17 Aug 2013 07:01:35 GMT"},
                    {1376722895, "Sat, 17 Aug 2013 07:01:35 GMT"},
                    {1376722896, "Sat, 17 Aug 2013 07:01:36 GMT"},
                    {1376722895, "Sat, 17 Aug 2013 07:01:35 GMT"},
                    {1376809295, "Sun, 18 Aug 2013 07:01:35 GMT"},
                    {0, "Thu, 1 Jan 1970 00:00:00 GMT"}};
  for (row const& r : rows) EXPECT_EQ(s(register_date_text(r.second)), r.text) << r.second;
}

}  // namespace
}  // namespace vantrel
