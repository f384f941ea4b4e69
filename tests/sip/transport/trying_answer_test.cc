// The 100 Trying to an INVITE over UDP: its bytes as they reach the phone,
// the repetitions of the INVITE it answers again (and those it must not),
// and the cases that still take the transaction path.
#include "sip/transport/trying_answer.h"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "sip/transport/matching.h"
#include "sip/transport/pending_packets.h"
#include "tests/sip/transport/transaction_test_util.h"
#include "tests/sip/transport/udp_phone.h"

namespace vantrel {
namespace {

using namespace testing_transactions;

struct trying_scope : transaction_scope {
  trying_scope() {
    set_setting_defaults();
    forget_kept_tryings();
  }
  ~trying_scope() { forget_kept_tryings(); }
  udp_phone phone;
};

// An INVITE as the intake hands it on: our To tag, the top Via marked
// with its real source.
sip_message invite_from(udp_phone const& phone, unsigned cseq = 2) {
  sip_message invite = received_request("INVITE", "ta-1", cseq);
  invite.vias.clear();
  invite.vias.push_back(str("SIP/2.0/udp 192.0.2.9:5070;branch=z9hG4bK-a;rport=") +
                        str(phone.port.c_str()) + ";received=127.0.0.1");
  invite.vias.push_back(str("SIP/2.0/UDP 192.0.2.50:5060;branch=z9hG4bK-below"));
  invite.socket = str(udp_phone::server_socket);
  invite.to.set_tag(str("lt"));
  return invite;
}

std::string replace_port(std::string text, std::string const& port) {
  for (size_t at; (at = text.find("PORT")) != std::string::npos;) text.replace(at, 4, port);
  return text;
}

TEST(trying_answer, leaves_at_once_with_the_bytes_of_an_answer_made_from_the_request) {
  struct row {
    char const* short_header;
    char const* text;  // PORT: the phone's port
  } const rows[] = {
      {"false",
       "SIP/2.0 100 Trying\r\n"
       "Via: SIP/2.0/UDP 192.0.2.9:5070;branch=z9hG4bK-a;rport=PORT;received=127.0.0.1\r\n"
       "Via: SIP/2.0/UDP 192.0.2.50:5060;branch=z9hG4bK-below\r\n"
       "From: <sip:alice@example.test>;tag=rt\r\n"
       "To: <sip:bob@example.test>;tag=lt\r\n"
       "Call-ID: ta-1\r\n"
       "CSeq: 2 INVITE\r\n"
       "Content-Length: 0\r\n\r\n"},
      {"true",
       "SIP/2.0 100 Trying\r\n"
       "v: SIP/2.0/UDP 192.0.2.9:5070;branch=z9hG4bK-a;rport=PORT;received=127.0.0.1\r\n"
       "v: SIP/2.0/UDP 192.0.2.50:5060;branch=z9hG4bK-below\r\n"
       "f: <sip:alice@example.test>;tag=rt\r\n"
       "t: <sip:bob@example.test>;tag=lt\r\n"
       "i: ta-1\r\n"
       "CSeq: 2 INVITE\r\n"
       "l: 0\r\n\r\n"},
  };
  for (row const& r : rows) {
    trying_scope scope;
    ctrl_write_setting(setting::short_header, str(r.short_header));
    sip_message const invite = invite_from(scope.phone);
    send_trying(invite);
    std::string const expected = replace_port(r.text, scope.phone.port);
    EXPECT_EQ(scope.phone.received(), expected);
    // The same bytes the transaction path prints for an answer made from
    // the request.
    sip_message made(100, str("Trying"), invite);
    made.vias.front() = str("SIP/2.0/UDP ") + made.vias.front().words_from(1, ' ');
    EXPECT_EQ(s(sip_message::serialize(made, str(), transport_type(transport_type::udp), 0)),
              expected);
    EXPECT_TRUE(pending_packets().empty());
    EXPECT_TRUE(trecord().sent.empty());
    EXPECT_EQ(kept_tryings(), 1u);
  }
  ctrl_write_setting(setting::short_header, str("false"));
}

TEST(trying_answer, repetitions_of_the_invite_get_it_again_until_a_later_answer_is_pending) {
  trying_scope scope;
  sip_message const invite = invite_from(scope.phone);
  send_trying(invite);
  std::string const first = scope.phone.received();
  ASSERT_FALSE(first.empty());

  struct row {
    char const* what;
    unsigned cseq;
    char const* from_tag;
    char const* method;
    int absorbed;
  } const rows[] = {
      {"the same INVITE again", 2, "rt", "INVITE", 1},
      {"another CSeq", 3, "rt", "INVITE", 0},
      {"another From tag", 2, "xx", "INVITE", 0},
      {"another method", 2, "rt", "BYE", 0},
  };
  for (row const& r : rows) {
    sip_message again = invite_from(scope.phone, r.cseq);
    again.from.set_tag(str(r.from_tag));
    again.method = str(r.method);
    again.cseq_method = str(r.method);
    EXPECT_EQ(message_repetition(again, str("udp")), r.absorbed) << r.what;
    EXPECT_EQ(scope.phone.received(), r.absorbed ? first : "") << r.what;
  }

  // A 180 sent since is what the repetition gets; a 2xx being retransmitted
  // lets it through to the leg, never the 100.
  send_packet(sip_message(180, str("Ringing"), invite));
  sip_message again = invite;
  EXPECT_EQ(message_repetition(again, str("udp")), 1);
  EXPECT_EQ(trecord().sent.back().what, "180");
  EXPECT_EQ(trecord().sent.back().direction, "Tr");
  send_packet(sip_message(200, str("OK"), invite));
  EXPECT_EQ(message_repetition(again, str("udp")), 0);
  EXPECT_EQ(scope.phone.received(), "");

  // Past the transaction's time the kept 100 is gone too.
  erase_pending_packet(-2);
  EXPECT_EQ(message_repetition(again, str("udp")), 1);
  EXPECT_EQ(scope.phone.received(), first);
  advance_monotonic_clock_for_tests(33000000000LL);
  EXPECT_EQ(message_repetition(again, str("udp")), 0);
  run_timers_until(34000);
  EXPECT_EQ(kept_tryings(), 0u);
}

// A 100 that no other answer followed within the transaction's 32 s: the
// leg never heard from call control and is let go, as it was when the 100
// was a pending answer of its own; a leg that rang, was answered since or
// went to another call stays.
TEST(trying_answer, a_leg_left_at_its_100_is_let_go_after_the_transaction_time) {
  struct row {
    char const* what;
    bool later_answer;
    int state_code;
    bool other_call;
    int released;
  } const rows[] = {
      {"nothing after the 100", false, 0, false, 1},
      {"a later answer pending", true, 0, false, 0},
      {"the leg rings", false, 180, false, 0},
      {"the leg now serves another call", false, 0, true, 0},
  };
  for (row const& r : rows) {
    trying_scope scope;
    int const leg = take_recorded_leg(str("ta-1"), str("lt"), str("rt"));
    ASSERT_GE(leg, 0);
    sip_message invite = invite_from(scope.phone);
    invite.port_index = leg;
    send_trying(invite);
    ASSERT_FALSE(scope.phone.received().empty()) << r.what;
    // Ten seconds on: the later answer's own time (which ends an answer
    // nothing followed in the same way) is not over with the 100's.
    advance_monotonic_clock_for_tests(10000000000LL);
    if (r.later_answer) send_packet(sip_message(183, str("Session Progress"), invite));
    recorded_legs()[leg].state_code = r.state_code;
    if (r.other_call) recorded_legs()[leg].call_id = str("another");
    run_timers_until(31000);
    EXPECT_EQ(recorded_legs()[leg].in_use, 1) << r.what;
    run_timers_until(33000);
    // Let go as an unacknowledged answer lets a leg go: DialogHangup, release.
    EXPECT_EQ(recorded_legs()[leg].in_use, 1 - r.released) << r.what;
    EXPECT_EQ(recorded_control_events().size(), static_cast<size_t>(r.released)) << r.what;
    EXPECT_EQ(kept_tryings(), 0u) << r.what;
  }
}

TEST(trying_answer, other_cases_take_the_transaction_path) {
  trying_scope scope;
  install_entry(transport_hook, &transport_hooks::connection_is_tls, +[](str const&) { return -1; });
  int const signalled = take_recorded_leg(str("ta-1"), str("lt"), str("rt"));
  ASSERT_GE(signalled, 0);
  recorded_legs()[signalled].control_signalled = 1;
  struct row {
    char const* what;
    char const* method;
    char const* via;
    char const* socket;
    int leg;
    bool record_route;
  } const rows[] = {
      {"another method", "BYE", nullptr, "udp:77", -1, false},
      {"maddr", "INVITE", "SIP/2.0/UDP 127.0.0.1:5060;maddr=224.0.1.75;branch=z9hG4bK-m", "udp:77",
       -1, false},
      {"host name", "INVITE", "SIP/2.0/UDP phone.example:5060;branch=z9hG4bK-h", "udp:77", -1, false},
      {"socket gone", "INVITE", nullptr, "udp:78", -1, false},
      {"connection", "INVITE", "SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK-c", "127.0.0.1:5060", -1,
       false},
      {"Record-Route to echo", "INVITE", nullptr, "udp:77", -1, true},
      {"answers go to call control", "INVITE", nullptr, "udp:77", signalled, false},
  };
  unsigned cseq = 10;  // one transaction each: a later 100 would replace an earlier one
  for (row const& r : rows) {
    sip_message request = invite_from(scope.phone, cseq++);
    request.method = str(r.method);
    request.cseq_method = str(r.method);
    if (r.via) request.vias.front() = str(r.via);
    request.socket = str(r.socket);
    request.port_index = r.leg;
    if (r.record_route) request.record_routes.push_back(from_to_spec(str("<sip:192.0.2.7;lr>")));
    size_t const before = pending_packets().size() + recorded_control_events().size();
    send_trying(request);
    EXPECT_EQ(pending_packets().size() + recorded_control_events().size(), before + 1) << r.what;
  }
  EXPECT_EQ(scope.phone.received(), "");
  EXPECT_EQ(kept_tryings(), 0u);
}

}  // namespace
}  // namespace vantrel
