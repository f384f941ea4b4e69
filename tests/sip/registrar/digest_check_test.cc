// Digest verification of received requests, with python3's hashlib as the
// oracle of every correct answer: challenges, one pass per nonce, byte
// comparison of the response, another user, wrong password or realm, the
// nonce cap, trusted addresses, empty passwords; the leg-check table; and
// the bindings' source index, lookup, removal and statistics.
#include "sip/registrar/digest_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "config/setting_ids.h"
#include "crypto/digest.h"
#include "net/address_list.h"
#include "sip/registrar/binding.h"
#include "sip/transport/pending_packets.h"
#include "tests/sip/transport/transaction_test_util.h"
#include "tests/sip/transport/udp_phone.h"

namespace vantrel {
namespace {

using namespace testing_transactions;
using testing_config::logged;
using testing_config::run_command;

// MD5(MD5(user:realm:password):nonce:MD5(method:uri)) by python3.
std::string oracle(std::string const& user, std::string const& realm, std::string const& password,
                   std::string const& nonce, std::string const& method, std::string const& uri) {
  std::string const program =
      "import hashlib,sys; h=lambda t: hashlib.md5(t.encode()).hexdigest(); a=sys.argv[1:]; "
      "print(h(h(a[0]+':'+a[1]+':'+a[2])+':'+a[3]+':'+h(a[4]+':'+a[5])), end='')";
  std::string out = run_command("timeout 20 python3 -c \"" + program + "\" '" + user + "' '" +
                                realm + "' '" + password + "' '" + nonce + "' '" + method + "' '" +
                                uri + "'");
  EXPECT_EQ(out.size(), 32u) << out;
  return out;
}

// The same computation by our own crypto, for answers that must fail.
std::string ours(char const* user, char const* realm, char const* password,
                 std::string const& nonce) {
  str const ha1 = md5_hex(str(user) + ":" + realm + ":" + password);
  str const ha2 = md5_hex(str("REGISTER:sip:example.test"));
  return testing_config::s(md5_hex(ha1 + ":" + str(nonce.c_str()) + ":" + ha2));
}

struct digest_scope : transaction_scope {
  digest_scope() {
    set_setting_defaults();
    testing_config::start_log_capture();
  }
};

sip_message register_from(char const* source, char const* call_id = "dg-1") {
  sip_message m = received_request("REGISTER", call_id, 1);
  m.uri = sip_uri(str("sip:example.test"));
  m.address = ip_port(parse_ip_adr(str(source)), 5060);
  m.vias.clear();
  m.vias.push_back(str("SIP/2.0/UDP ") + str(source) + ":5060;branch=z9hG4bK-in");
  return m;
}

std::string header_of(sip_message const& m, char const* name) {
  return testing_config::s(m.get_other_header(str(name), str()));
}

std::string nonce_of(sip_message const& response) {
  std::string const www = header_of(response, "WWW-Authenticate");
  size_t const at = www.find("nonce=\"");
  return at == std::string::npos ? std::string() : www.substr(at + 7, 32);
}

std::string credentials(std::string const& user, std::string const& nonce,
                        std::string const& response) {
  std::string out = "Digest ";
  if (!user.empty()) out += "username=\"" + user + "\",";
  return out + "realm=\"example.test\",nonce=\"" + nonce + "\",uri=\"sip:example.test\",response=\"" +
         response + "\",algorithm=MD5";
}

// The right answer for alice with "secret" to a REGISTER of
// sip:example.test, by our own crypto (the oracle above vouches for it).
std::string oracle_free_answer(std::string const& nonce) {
  return ours("alice", "example.test", "secret", nonce);
}

// What one check did: its result and the last response it sent.
struct outcome {
  int result;
  sip_message answer;
  size_t sent;
};
outcome run_check(sip_message const& m, std::set<str>& nonces, char const* password = "secret") {
  size_t const before = trecord().sent.size();
  outcome o;
  o.result = check_digest(m, nonces, str("example.test"), str("alice"), str(password));
  o.sent = trecord().sent.size() - before;
  if (o.sent) o.answer = trecord().sent.back().sent;
  return o;
}

TEST(digest_check, challenge_answers_and_one_pass_per_nonce) {
  digest_scope scope;
  std::set<str> nonces;
  sip_message plain = register_from("192.0.2.1");
  outcome first = run_check(plain, nonces);
  ASSERT_EQ(first.result, 1);
  ASSERT_EQ(first.sent, 1u);
  EXPECT_EQ(first.answer.code, 401);
  EXPECT_EQ(testing_config::s(first.answer.reason), "Authentication Required");
  EXPECT_EQ(header_of(first.answer, "User-Agent"), testing_config::s(ctrl_read_registry(setting::app_user_agent)) + "/5.1.1");
  std::string const www = header_of(first.answer, "WWW-Authenticate");
  EXPECT_EQ(www.rfind("Digest realm=\"example.test\",nonce=\"", 0), 0u) << www;
  EXPECT_NE(www.find("\",domain=\"sip:example.test\",algorithm=MD5"), std::string::npos) << www;
  std::string const nonce = nonce_of(first.answer);
  ASSERT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos) << nonce;
  ASSERT_EQ(nonce.size(), 32u);
  std::string const right = oracle("alice", "example.test", "secret", nonce, "REGISTER",
                                   "sip:example.test");

  struct row {
    char const* what;
    std::string authorization;
    int result;
    bool warning;    // the Warning instead of a challenge
  } const rows[] = {
      {"another user: fresh challenge", credentials("mallory", nonce, right), 1, false},
      {"upper-case hex fails (byte comparison)",
       credentials("alice", nonce, testing_config::s(str(right.c_str()).to_upper())), 1, true},
      {"wrong password", credentials("alice", nonce, ours("alice", "example.test", "guess", nonce)),
       1, true},
      {"answered for another realm",
       credentials("alice", nonce, ours("alice", "other.test", "secret", nonce)), 1, true},
      {"never issued nonce", credentials("alice", std::string(32, 'a'), right), 1, false},
      {"right answer without username passes", credentials("", nonce, right), 0, false},
      {"the same nonce again: challenged", credentials("alice", nonce, right), 1, false},
  };
  // Which rows are the right answer over a nonce no longer held: those are
  // challenged as stale.
  auto const stale_row = [](char const* what) {
    return std::string(what) == "the same nonce again: challenged";
  };
  for (row const& r : rows) {
    sip_message m = register_from("192.0.2.1");
    m.add_other_header(str("Authorization"), str(r.authorization.c_str()));
    outcome o = run_check(m, nonces);
    EXPECT_EQ(o.result, r.result) << r.what;
    if (!r.result) {
      EXPECT_EQ(o.sent, 0u) << r.what;
      continue;
    }
    ASSERT_EQ(o.sent, 1u) << r.what;
    EXPECT_EQ(o.answer.code, 401) << r.what;
    EXPECT_EQ(header_of(o.answer, "Warning"),
              r.warning ? "399 example.test Password does not match" : "")
        << r.what;
    EXPECT_EQ(header_of(o.answer, "WWW-Authenticate").empty(), r.warning) << r.what;
    EXPECT_EQ(header_of(o.answer, "WWW-Authenticate").find(",stale=TRUE") != std::string::npos,
              stale_row(r.what))
        << r.what;
  }

  // A second Authorization value that passes is enough.
  sip_message two = register_from("192.0.2.1");
  outcome fresh = run_check(two, nonces);
  std::string const n2 = nonce_of(fresh.answer);
  two.add_other_header(str("Authorization"), str(credentials("alice", "x", "y").c_str()));
  two.add_other_header(
      str("Authorization"),
      str(credentials("alice", n2, oracle("alice", "example.test", "secret", n2, "REGISTER",
                                          "sip:example.test")).c_str()));
  EXPECT_EQ(run_check(two, nonces).result, 0);
}

// A full set drops the nonce that waited longest: the answers to the
// latest challenges still pass, the earliest do not.
TEST(digest_check, nonce_set_is_capped_and_drops_the_oldest_first) {
  digest_scope scope;
  std::set<str> nonces;
  std::vector<std::string> issued;
  for (int i = 0; i < 300; i++) {
    outcome const o = run_check(register_from("192.0.2.1"), nonces);
    ASSERT_EQ(o.result, 1);
    issued.push_back(nonce_of(o.answer));
  }
  EXPECT_EQ(nonces.size(), 257u);
  // At most 256 kept before each new one: the last 257 stay.
  for (int i = 0; i < 300; i++)
    EXPECT_EQ(nonces.count(str(issued[i].c_str())), i < 43 ? 0u : 1u) << "nonce " << i;
  for (int i : {0, 42}) {
    sip_message late = register_from("192.0.2.1");
    std::string const answer = credentials("alice", issued[i], oracle_free_answer(issued[i]));
    late.add_other_header(str("Authorization"), str(answer.c_str()));
    EXPECT_EQ(run_check(late, nonces).result, 1) << "nonce " << i;
  }
  sip_message latest = register_from("192.0.2.1");
  latest.add_other_header(
      str("Authorization"),
      str(credentials("alice", issued[299], oracle_free_answer(issued[299])).c_str()));
  EXPECT_EQ(run_check(latest, nonces).result, 0);
}

TEST(digest_check, trusted_addresses_and_empty_passwords) {
  digest_scope scope;
  reg_in binding;
  str const trusted("10.0.0.0/8"), realm("example.test"), alice("alice"), secret("secret");
  binding.texts.set({{binding_text::trusted, &trusted},
                     {binding_text::realm, &realm},
                     {binding_text::username, &alice},
                     {binding_text::password, &secret}});
  size_t before = trecord().sent.size();
  EXPECT_EQ(check_register_auth(binding, register_from("127.0.0.1")), 1);
  ASSERT_EQ(trecord().sent.size(), before + 1);
  EXPECT_EQ(trecord().sent.back().sent.code, 403);
  EXPECT_EQ(header_of(trecord().sent.back().sent, "User-Agent"), testing_config::s(ctrl_read_registry(setting::app_user_agent)) + "/5.1.1");
  EXPECT_EQ(check_register_auth(binding, register_from("10.1.2.3")), 1);
  EXPECT_EQ(trecord().sent.back().sent.code, 401);
  sip_message vouched = register_from("127.0.0.1");
  vouched.authenticated = 1;
  EXPECT_EQ(check_register_auth(binding, vouched), 0);

  // An account without password: refused unless the setting opens it, and
  // never for an empty user name.
  binding.texts.set({{binding_text::trusted, &empty_str}, {binding_text::password, &empty_str}});
  struct row {
    char const* setting;
    char const* user;
    int result;
  } const rows[] = {{"false", "alice", 1}, {"", "alice", 1}, {"TRUE", "alice", 1},
                    {"true", "alice", 0},  {"true", "", 1}};
  for (row const& r : rows) {
    ctrl_write_registry(setting::allow_empty_passwords, str(r.setting), false);
    binding.texts.set(binding_text::username, str(r.user));
    before = trecord().sent.size();
    EXPECT_EQ(check_register_auth(binding, register_from("192.0.2.1")), r.result)
        << r.setting << "/" << r.user;
    EXPECT_EQ(trecord().sent.size(), before + static_cast<size_t>(r.result));
    if (r.result) {
      EXPECT_EQ(trecord().sent.back().sent.code, 403);
    }
  }
}

TEST(digest_check, call_leg_requests) {
  digest_scope scope;
  std::set<str> nonces;
  struct row {
    char const* what;
    char const* method;
    call_request_credentials leg;
    char const* allow_empty;
    int authenticated;
    int code;  // 0: passes
  };
  auto leg = [&](int incoming, int found, int trunk, char const* password) {
    call_request_credentials c;
    c.incoming = incoming;
    c.found = found;
    c.trunk = trunk;
    c.username = "alice";
    c.realm = "example.test";
    c.password = str(password);
    c.nonces = &nonces;
    return c;
  };
  call_request_credentials settled = leg(1, 0, 0, "secret");
  settled.challenge_other = 0;
  settled.initial_done = 1;
  call_request_credentials bye_checked = leg(1, 1, 0, "secret");
  bye_checked.challenge_bye = 1;
  row const rows[] = {
      {"unknown caller", "INVITE", leg(1, 0, 0, "secret"), "false", 0, 403},
      {"trunk without credentials", "INVITE", leg(1, 1, 1, ""), "false", 0, 0},
      {"trunk with credentials", "INVITE", leg(1, 1, 1, "secret"), "false", 0, 401},
      {"extension without password", "INVITE", leg(1, 1, 0, ""), "false", 0, 403},
      {"extension without password, allowed", "INVITE", leg(1, 1, 0, ""), "true", 0, 0},
      {"extension with password", "INVITE", leg(1, 1, 0, "secret"), "false", 0, 401},
      {"outgoing leg without password", "INVITE", leg(0, 1, 0, ""), "false", 0, 0},
      {"vouched for first", "INVITE", leg(1, 0, 0, "secret"), "false", 1, 0},
      {"ACK first", "ACK", leg(1, 0, 0, "secret"), "false", 0, 0},
      {"CANCEL unchecked", "CANCEL", leg(1, 0, 0, "secret"), "false", 0, 0},
      {"BYE unchecked", "BYE", leg(1, 0, 0, "secret"), "false", 0, 0},
      {"BYE checked", "BYE", bye_checked, "false", 0, 401},
      {"after the initial exchange", "INFO", settled, "false", 0, 0},
  };
  for (row const& r : rows) {
    ctrl_write_registry(setting::allow_empty_passwords, str(r.allow_empty), false);
    sip_message m = received_request(r.method, "leg-1", 2);
    m.authenticated = r.authenticated;
    size_t const before = trecord().sent.size();
    EXPECT_EQ(check_call_request_auth(r.leg, m), r.code ? 1 : 0) << r.what;
    if (r.code) {
      ASSERT_EQ(trecord().sent.size(), before + 1) << r.what;
      EXPECT_EQ(trecord().sent.back().sent.code, r.code) << r.what;
    } else {
      EXPECT_EQ(trecord().sent.size(), before) << r.what;
    }
  }
}

// Regression: every request counted as a failed attempt until one
// authenticated, so honest phones behind one address were black-listed.
// Only failed checks count now; a passed check clears the record; a
// trunk's failed checks never count.
TEST(digest_check, failed_checks_count_toward_the_address_list) {
  digest_scope scope;
  bw_clear();
  auto wrong_password = [](char const* source, std::set<str>& nonces) {
    outcome const challenge = run_check(register_from(source), nonces);
    std::string const nonce = nonce_of(challenge.answer);
    sip_message m = register_from(source);
    m.add_other_header(str("Authorization"),
                       str(credentials("alice", nonce,
                                       ours("alice", "example.test", "guess", nonce))
                               .c_str()));
    return m;
  };
  // A busy office: challenges and passed checks, many a second, never block.
  std::set<str> office;
  for (int i = 0; i < 30; i++) {
    outcome const challenge = run_check(register_from("192.0.2.60"), office);
    std::string const nonce = nonce_of(challenge.answer);
    sip_message m = register_from("192.0.2.60");
    m.add_other_header(str("Authorization"),
                       str(credentials("alice", nonce,
                                       oracle_free_answer(nonce))
                               .c_str()));
    EXPECT_EQ(run_check(m, office).result, 0);
  }
  EXPECT_EQ(bw_valid_source(parse_ip_adr("192.0.2.60"), 1), 1);
  EXPECT_EQ(authentication_failures_size(), 0);

  // A guesser: ten wrong answers black-list it.
  std::set<str> guessed;
  sip_message const guess = wrong_password("192.0.2.61", guessed);
  for (int i = 0; i < 10; i++) EXPECT_EQ(run_check(guess, guessed).result, 1);
  EXPECT_EQ(bw_valid_source(parse_ip_adr("192.0.2.61"), 1), 0);

  // Repeats of a passed request that come after its nonce served (late
  // retransmissions of a busy registrar, a slow phone) are challenged as
  // stale and never count; a wrong answer over a stale nonce does.
  std::set<str> late;
  outcome const late_challenge = run_check(register_from("192.0.2.65"), late);
  std::string const late_nonce = nonce_of(late_challenge.answer);
  sip_message repeat = register_from("192.0.2.65");
  repeat.add_other_header(
      str("Authorization"),
      str(credentials("alice", late_nonce, oracle_free_answer(late_nonce)).c_str()));
  EXPECT_EQ(run_check(repeat, late).result, 0);
  for (int i = 0; i < 12; i++) {
    outcome const o = run_check(repeat, late);
    EXPECT_EQ(o.result, 1);
    EXPECT_NE(header_of(o.answer, "WWW-Authenticate").find(",stale=TRUE"), std::string::npos);
  }
  EXPECT_EQ(bw_valid_source(parse_ip_adr("192.0.2.65"), 1), 1);
  sip_message replayed_guess = register_from("192.0.2.66");
  replayed_guess.add_other_header(
      str("Authorization"),
      str(credentials("alice", late_nonce, ours("alice", "example.test", "guess", late_nonce))
              .c_str()));
  for (int i = 0; i < 10; i++) EXPECT_EQ(run_check(replayed_guess, late).result, 1);
  EXPECT_EQ(bw_valid_source(parse_ip_adr("192.0.2.66"), 1), 0);

  // Two wrong answers, then a right one: the record is gone.
  std::set<str> typo;
  sip_message const mistyped = wrong_password("192.0.2.62", typo);
  (void)run_check(mistyped, typo);
  (void)run_check(mistyped, typo);
  int const with_typo = authentication_failures_size();
  outcome const again = run_check(register_from("192.0.2.62"), typo);
  sip_message right = register_from("192.0.2.62");
  right.add_other_header(
      str("Authorization"),
      str(credentials("alice", nonce_of(again.answer), oracle_free_answer(nonce_of(again.answer)))
              .c_str()));
  EXPECT_EQ(run_check(right, typo).result, 0);
  EXPECT_EQ(authentication_failures_size(), with_typo - 1);

  // A trunk's wrong answers and an unknown caller's refusals.
  std::set<str> trunk_nonces;
  sip_message const trunk_guess = wrong_password("192.0.2.63", trunk_nonces);
  for (int i = 0; i < 12; i++)
    EXPECT_EQ(check_trunk_request_auth(trunk_guess, trunk_nonces, str("alice"), str("secret")), 1);
  EXPECT_EQ(bw_valid_source(parse_ip_adr("192.0.2.63"), 1), 1);
  call_request_credentials unknown;
  unknown.found = 0;
  sip_message stranger = received_request("INVITE", "leg-9", 1);
  stranger.address = ip_port(parse_ip_adr("192.0.2.64"), 5060);
  for (int i = 0; i < 10; i++) EXPECT_EQ(check_call_request_auth(unknown, stranger), 1);
  EXPECT_EQ(bw_valid_source(parse_ip_adr("192.0.2.64"), 1), 0);
  bw_clear();
}

// The challenge of a request without credentials leaves at once, without
// a transaction, byte for byte as the transaction path wrote it; its nonce
// is kept for the answer. A repetition is challenged afresh and either
// nonce serves. A failed check's answer still takes the transaction path,
// where a repetition is absorbed instead of counted again.
TEST(digest_check, challenge_leaves_at_once_and_repetitions_are_challenged_again) {
  digest_scope scope;
  udp_phone phone;
  std::string const via =
      "SIP/2.0/UDP 192.0.2.9:5070;branch=z9hG4bK-in;rport=" + phone.port + ";received=127.0.0.1";
  sip_message m = register_from("127.0.0.1");
  m.vias.front() = str(via.c_str());
  m.socket = str(udp_phone::server_socket);
  m.to.set_tag(str("tt"));
  std::set<str> nonces;

  ASSERT_EQ(check_digest(m, nonces, str("example.test"), str("alice"), str("secret")), 1);
  std::string const text = phone.received();
  size_t const at = text.find("nonce=\"");
  ASSERT_NE(at, std::string::npos) << text;
  std::string const nonce = text.substr(at + 7, 32);
  EXPECT_EQ(text, "SIP/2.0 401 Authentication Required\r\n"
                  "Via: " + via + "\r\n"
                  "From: <sip:alice@example.test>;tag=rt\r\n"
                  "To: <sip:bob@example.test>;tag=tt\r\n"
                  "Call-ID: dg-1\r\n"
                  "CSeq: 1 REGISTER\r\n"
                  "User-Agent: " + s(registrar_user_agent()) + "\r\n"
                  "WWW-Authenticate: Digest realm=\"example.test\",nonce=\"" + nonce +
                  "\",domain=\"sip:example.test\",algorithm=MD5\r\n"
                  "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(nonces.count(str(nonce.c_str())), 1u);
  EXPECT_TRUE(pending_packets().empty());
  EXPECT_TRUE(trecord().sent.empty());

  // The same request again: a fresh challenge; both nonces are answerable.
  ASSERT_EQ(check_digest(m, nonces, str("example.test"), str("alice"), str("secret")), 1);
  std::string const again = phone.received();
  std::string const second = nonce_of(sip_message(str(again.c_str())));
  EXPECT_NE(second, nonce);
  EXPECT_EQ(nonces.size(), 2u);
  for (std::string const& n : {second, nonce}) {
    sip_message answered = m;
    answered.cseq = 2;
    answered.add_other_header(str("Authorization"),
                              str(credentials("alice", n, oracle_free_answer(n)).c_str()));
    EXPECT_EQ(check_digest(answered, nonces, str("example.test"), str("alice"), str("secret")), 0)
        << n;
  }
  EXPECT_TRUE(pending_packets().empty());

  // A wrong password over a nonce of ours: the Warning through a transaction.
  ASSERT_EQ(check_digest(m, nonces, str("example.test"), str("alice"), str("secret")), 1);
  std::string const third = nonce_of(sip_message(str(phone.received().c_str())));
  sip_message guess = m;
  guess.add_other_header(
      str("Authorization"),
      str(credentials("alice", third, ours("alice", "example.test", "guess", third)).c_str()));
  ASSERT_EQ(check_digest(guess, nonces, str("example.test"), str("alice"), str("secret")), 1);
  EXPECT_EQ(phone.received(), "");
  ASSERT_EQ(trecord().sent.size(), 1u);
  EXPECT_NE(header_of(trecord().sent[0].sent, "Warning").find("Password does not match"),
            std::string::npos);
  EXPECT_EQ(pending_packets().size(), 1u);
}

// With the holder's memory (a binding's), a repetition of the request
// challenged last gets that challenge again byte for byte; another request
// (a new branch, a new CSeq) a new nonce; once the nonce served, or a later
// challenge followed, the repetition is challenged afresh.
TEST(digest_check, a_repetition_of_the_last_challenged_request_gets_the_same_challenge) {
  digest_scope scope;
  udp_phone phone;
  auto with_via = [&](char const* branch, unsigned cseq) {
    sip_message m = register_from("127.0.0.1");
    m.vias.front() = str(("SIP/2.0/UDP 192.0.2.9:5070;branch=" + std::string(branch) + ";rport=" +
                          phone.port + ";received=127.0.0.1").c_str());
    m.cseq = cseq;
    m.socket = str(udp_phone::server_socket);
    m.to.set_tag(str("tt"));
    return m;
  };
  std::set<str> nonces;
  challenge_memory memory;
  auto challenge = [&](sip_message const& m) {
    EXPECT_EQ(check_digest(m, nonces, str("example.test"), str("alice"), str("secret"), 1, &memory),
              1);
    return phone.received();
  };
  sip_message const first = with_via("z9hG4bK-a", 1);
  std::string const text = challenge(first);
  std::string const nonce = nonce_of(sip_message(str(text.c_str())));
  ASSERT_EQ(nonce.size(), 32u) << text;
  EXPECT_EQ(challenge(first), text);
  EXPECT_EQ(challenge(first), text);
  EXPECT_EQ(nonces.size(), 1u);

  // Other requests of the same phone: new nonces.
  for (sip_message const& other : {with_via("z9hG4bK-b", 1), with_via("z9hG4bK-a", 2)}) {
    std::string const again = challenge(other);
    EXPECT_NE(nonce_of(sip_message(str(again.c_str()))), nonce) << again;
  }
  // The first request once more: a later challenge followed, so afresh.
  std::string const late = nonce_of(sip_message(str(challenge(first).c_str())));
  EXPECT_NE(late, nonce);
  EXPECT_EQ(nonces.size(), 4u);
  // Its answer uses the nonce; a repetition after that is challenged afresh.
  sip_message answered = with_via("z9hG4bK-c", 2);
  answered.add_other_header(str("Authorization"),
                            str(credentials("alice", late, oracle_free_answer(late)).c_str()));
  EXPECT_EQ(check_digest(answered, nonces, str("example.test"), str("alice"), str("secret"), 1,
                         &memory),
            0);
  std::string const after = nonce_of(sip_message(str(challenge(first).c_str())));
  EXPECT_NE(after, late);
  EXPECT_EQ(nonces.count(str(after.c_str())), 1u);
  EXPECT_TRUE(pending_packets().empty());
}

TEST(registration_bindings, source_index_lookup_and_removal) {
  digest_scope scope;
  reg_ins_clear();
  auto make = [](char const* call_id, char const* from, char const* event) {
    reg_in& b = reg_ins()[str(call_id)];
    b.call_id = call_id;
    str const from_text(from), event_text(event);
    b.texts.set({{binding_text::from, &from_text}, {binding_text::event, &event_text}});
    b.transport = transport_type(transport_type::udp);
    b.address = ip_port(parse_ip_adr(str("192.0.2.1")), 5060);
    add_registration_source(registration_source_key(b.transport, b.address), b.call_id);
    return &b;
  };
  make("sub", "<sip:alice@example.test>", "dialog");
  sip_message m = received_request("MESSAGE", "m-1", 1);
  EXPECT_EQ(testing_config::s(find_request_registration(m)), "");
  make("reg-b", "<sip:alice@example.test>", "");
  make("reg-a", "<sip:bob@example.test>", "");
  EXPECT_EQ(testing_config::s(find_request_registration(m)), "reg-b");
  make("reg-c", "<sip:alice@other.test>", "");
  add_registration_source(str("udp:192.0.2.1:5060"), str("reg-c"));  // no second pair
  EXPECT_EQ(reg_in_sources_size(), 4);
  EXPECT_EQ(testing_config::s(find_request_registration(m)), "reg-c");
  EXPECT_TRUE(logged("Cannot determine from what registration the request was sent"));

  reg_ins()[str("reg-a")].nonces.insert(str("n"));
  reg_ins()[str("reg-a")].routes.emplace_back(str("<sip:a@192.0.2.1>"));
  srv_run_mutex.unlock("test", __LINE__);
  std::string const info = testing_config::s(reg_ins_info());
  srv_run_mutex.lock("test", __LINE__);
  EXPECT_EQ(info,
            "\r\nr=1/n=1/sp=0/rp=0/nc=0\r\nr=0/n=0/sp=0/rp=0/nc=0"
            "\r\nr=0/n=0/sp=0/rp=0/nc=0\r\nr=0/n=0/sp=0/rp=0/nc=0");

  remove_registration(str("reg-c"));
  EXPECT_EQ(reg_ins_size(), 3);
  EXPECT_EQ(reg_in_sources_size(), 3);
  EXPECT_EQ(testing_config::s(find_request_registration(m)), "reg-b");
  remove_registration(str("reg-c"));
  EXPECT_TRUE(logged("Cannot find registration reg-c"));
  reg_ins_clear();
  EXPECT_EQ(reg_ins_size() + reg_in_sources_size(), 0);
}

}  // namespace
}  // namespace vantrel
