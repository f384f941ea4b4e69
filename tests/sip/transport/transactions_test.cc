// The transaction layer: packet numbers and superseded responses, dialog
// CSeq counters and the listing, retransmission schedules and time-outs on
// a fake clock, refused destinations, the PRACK stop, and the matching of
// received messages (repetitions, ACKs, the late provisional response).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/settings.h"
#include "foundation/log.h"
#include "sip/transport/engine_graveyard.h"
#include "sip/transport/matching.h"
#include "tests/sip/transport/transaction_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transactions;
using testing_config::logged;

// The times (ms) of the transmissions of `what` with `direction`.
std::vector<int64_t> times_of(std::string const& what, std::string const& direction) {
  std::vector<int64_t> out;
  for (auto const& t : trecord().sent)
    if (t.what == what && t.direction == direction) out.push_back(t.at_ms);
  return out;
}

// Compares the gaps between consecutive transmissions (the first one at 0)
// with those of the wanted schedule: the fake clock moves exactly to each
// due time, only the real time a step takes adds to a gap.
void expect_schedule(std::vector<int64_t> const& got, std::vector<int64_t> const& want,
                     int64_t first, char const* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  int64_t got_before = first;
  int64_t want_before = 0;
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_NEAR(static_cast<double>(got[i] - got_before),
                static_cast<double>(want[i] - want_before), 25.0)
        << what << " #" << i;
    got_before = got[i];
    want_before = want[i];
  }
}

// Time-outs are absolute from the packet's creation; the creation itself
// may come late on a loaded machine.
constexpr double creation_slack_ms = 250.0;

// Every Call-ID finds exactly its own numbers, in the order they were
// entered, whether its text is a prefix of another, differs only in case or
// is empty; an entry a packet keeps stays usable while thousands of other
// Call-IDs come (the table grows) and go, and leaves with its last number.
TEST(transactions, call_id_index_finds_each_call_id_exactly) {
  std::vector<std::string> const ids = {"", "a", "A", "a@h", "a@h.example", "abc", "1-2@x",
                                        "1-2@x ", "2-1@x"};
  call_id_index index;
  std::vector<call_id_index::entry*> kept;
  int number = 0;
  for (auto const& id : ids)
    for (size_t k = 0; k <= id.size() % 3; k++) kept.push_back(index.add(str(id.c_str()), --number));
  size_t const entered = index.size();
  for (int i = 0; i < 5000; i++) index.add(str(("grow-" + std::to_string(i)).c_str()), i);
  number = 0;
  for (auto const& id : ids) {
    std::vector<int> want;
    for (size_t k = 0; k <= id.size() % 3; k++) want.push_back(--number);
    EXPECT_EQ(index.numbers(str(id.c_str())), want) << "'" << id << "'";
  }
  EXPECT_EQ(index.count(str("b")), 0u);
  EXPECT_TRUE(index.numbers(str("b")).empty());

  // "a@h.example" holds -7 -8 -9: the middle one leaves by its entry, the
  // first by Call-ID; a number not under the Call-ID changes nothing.
  index.remove(kept[7], -8);
  index.remove(str("a@h.example"), -7);
  index.remove(str("a@h.example"), -1);
  index.remove(str("nowhere"), -9);
  EXPECT_EQ(index.numbers(str("a@h.example")), std::vector<int>{-9});
  EXPECT_EQ(index.numbers(str("")), std::vector<int>{-1});
  EXPECT_EQ(index.size(), entered + 5000 - 2);
  for (int i = 0; i < 5000; i++) index.remove(str(("grow-" + std::to_string(i)).c_str()), i);
  index.remove(kept[8], -9);
  EXPECT_EQ(index.count(str("a@h.example")), 0u);
  EXPECT_EQ(index.numbers(str("a@h")), std::vector<int>{-6});
  EXPECT_EQ(index.size(), entered - 3);
  index.clear();
  EXPECT_TRUE(index.empty());
  EXPECT_EQ(index.count(str("a")), 0u);
}

TEST(transactions, packet_numbers_and_superseded_responses) {
  transaction_scope scope;
  testing_config::start_log_capture();
  sip_message no_from = request("OPTIONS", "n-1");
  no_from.from = from_to_spec();
  send_packet(no_from);
  EXPECT_TRUE(logged("send_packet OPTIONS: From missing n-1"));
  sip_message no_to = request("OPTIONS", "n-2");
  no_to.to = from_to_spec();
  send_packet(no_to);
  EXPECT_TRUE(logged("send_packet OPTIONS: To missing n-2"));
  EXPECT_EQ(pending_packets_size(), 0);

  send_packet(request("INVITE", "n-3"));
  ASSERT_EQ(pending_packets().count(-1), 1u);  // the dropped ones took no number
  EXPECT_EQ(trecord().sent.size(), 1u);
  sip_message const invite = pending_packets()[-1].sent;

  // Our answers to a received INVITE: the 200 replaces the 180, a second
  // 180 the first; a response to ACK is never sent.
  sip_message const in = received_request("INVITE", "n-4", 7);
  send_packet(sip_message(180, str("Ringing"), in));
  send_packet(sip_message(180, str("Ringing"), in));
  EXPECT_EQ(pending_packets().count(-2), 0u);
  EXPECT_EQ(pending_packets().count(-3), 1u);
  send_packet(sip_message(200, str("OK"), in));
  EXPECT_EQ(pending_packets().count(-3), 0u);
  ASSERT_EQ(pending_packets().count(-4), 1u);
  EXPECT_EQ(pending_packets()[-4].sent.code, 200);
  EXPECT_EQ(pending_call_ids().count(str("n-4")), 1u);
  size_t const before = trecord().sent.size();
  sip_message const ack = received_request("ACK", "n-5", 7);
  send_packet(sip_message(200, str("OK"), ack));
  EXPECT_EQ(trecord().sent.size(), before);
  EXPECT_EQ(pending_packets_size(), 2);

  // Via and branch of our request: "z9hG4bK-" and 32 hex digits.
  ASSERT_EQ(invite.vias.size(), 1u);
  std::string const via = s(invite.vias.front());
  EXPECT_EQ(via.rfind("SIP/2.0/XXX {x-pre-adr}:{x-pre-port};branch=z9hG4bK-", 0), 0u) << via;
  EXPECT_EQ(via.substr(via.size() - 6), ";rport");
  std::string const branch = s(invite.branch);
  ASSERT_EQ(branch.size(), std::string(";branch=z9hG4bK-").size() + 32);
  EXPECT_EQ(branch.find_first_not_of("0123456789abcdef", 16), std::string::npos) << branch;
}

// A flood of requests answered here (registrations at a thousand a second)
// keeps at most max_kept_answers answers for their repetitions, the newest;
// our requests and the INVITE answers that are repeated until acknowledged
// are never dropped for it.
TEST(transactions, answers_kept_for_repetitions_are_capped) {
  transaction_scope scope;
  send_packet(request("OPTIONS", "cap-request"));
  sip_message const invite = received_request("INVITE", "cap-invite", 1);
  send_packet(sip_message(200, str("OK"), invite));
  int const flood = static_cast<int>(max_kept_answers) + 50;
  for (int i = 0; i < flood; i++) {
    std::string const call_id = "cap-" + std::to_string(i);
    send_packet(
        sip_message(401, str("Unauthorized"), received_request("REGISTER", call_id.c_str(), 1)));
  }
  EXPECT_EQ(pending_packets_size(), static_cast<int>(max_kept_answers) + 2);
  EXPECT_EQ(pending_call_ids().count(str("cap-request")), 1u);
  EXPECT_EQ(pending_call_ids().count(str("cap-invite")), 1u);
  EXPECT_EQ(pending_call_ids().count(str("cap-0")), 0u);
  EXPECT_EQ(pending_call_ids().count(str("cap-49")), 0u);
  EXPECT_EQ(pending_call_ids().count(str("cap-50")), 1u);
  EXPECT_EQ(pending_call_ids().count(str(("cap-" + std::to_string(flood - 1)).c_str())), 1u);
  // The answers pushed out wait to be freed until the engine lock is let go.
  EXPECT_EQ(engine_graves_waiting(), 50);
}

// A kept answer that leaves the table another way (replaced by a later
// answer of its transaction, or erased after a failed route) stays a gone
// entry of the kept list: the list passes it by when it drops its oldest,
// and neither frees an answer twice nor leaves one behind.
TEST(transactions, kept_answers_that_left_another_way_are_passed_by) {
  transaction_scope scope;
  sip_message const replaced = received_request("REGISTER", "g-1", 1);
  send_packet(sip_message(401, str("Unauthorized"), replaced));
  send_packet(sip_message(200, str("Ok"), replaced));
  send_packet(sip_message(200, str("Ok"), received_request("REGISTER", "g-2", 1)));
  ASSERT_EQ(pending_call_ids().count(str("g-2")), 1u);
  erase_pending_packet(pending_call_ids().numbers(str("g-2")).front());
  send_packet(sip_message(200, str("Ok"), received_request("REGISTER", "g-3", 1)));
  EXPECT_EQ(pending_packets_size(), 2);
  EXPECT_EQ(engine_graves_waiting(), 2);

  // Four entries ahead of a flood that fills the list, two of them gone:
  // four answers more drop all four and free only the two still there.
  for (size_t i = 0; i + 4 < max_kept_answers; i++) {
    std::string const call_id = "g-flood-" + std::to_string(i);
    send_packet(sip_message(200, str("Ok"), received_request("REGISTER", call_id.c_str(), 1)));
  }
  EXPECT_EQ(pending_packets_size(), static_cast<int>(max_kept_answers) - 2);
  for (int i = 0; i < 4; i++) {
    std::string const call_id = "g-last-" + std::to_string(i);
    send_packet(sip_message(200, str("Ok"), received_request("REGISTER", call_id.c_str(), 1)));
  }
  EXPECT_EQ(pending_packets_size(), static_cast<int>(max_kept_answers));
  EXPECT_EQ(pending_call_ids().size(), max_kept_answers);
  EXPECT_EQ(pending_call_ids().count(str("g-1")), 0u);
  EXPECT_EQ(pending_call_ids().count(str("g-3")), 0u);
  EXPECT_EQ(pending_call_ids().count(str("g-flood-0")), 1u);
  EXPECT_EQ(engine_graves_waiting(), 4);

  // The rest end with their transaction time.
  run_timers_until(33000);
  EXPECT_EQ(pending_packets_size(), 0);
  EXPECT_TRUE(pending_call_ids().empty());
}

// An answer to a non-INVITE request is kept for the 32 s of its
// transaction: a repetition within them is answered with it again, one
// after them is handled anew, and the answer is gone then without a 408 or
// any other event (no timer of its own ends it).
TEST(transactions, answers_kept_until_their_transaction_ends) {
  transaction_scope scope;
  sip_message const first = received_request("REGISTER", "k-1", 1);
  send_packet(sip_message(401, str("Unauthorized"), first));
  advance_monotonic_clock_for_tests(10000LL * 1000000);
  sip_message const second = received_request("REGISTER", "k-2", 2);
  send_packet(sip_message(200, str("Ok"), second));
  EXPECT_EQ(pending_packets_size(), 2);

  sip_message again = first;
  EXPECT_EQ(message_repetition(again, str("udp")), 1);
  EXPECT_EQ(transmissions_of("401").size(), 2u);
  EXPECT_EQ(transmissions_of("401").back().rfind("Tr@", 0), 0u);

  run_timers_until(33000);
  EXPECT_EQ(pending_call_ids().count(str("k-1")), 0u);
  EXPECT_EQ(pending_call_ids().count(str("k-2")), 1u);
  again = first;
  EXPECT_EQ(message_repetition(again, str("udp")), 0);
  sip_message repeated = second;
  EXPECT_EQ(message_repetition(repeated, str("udp")), 1);

  run_timers_until(50000);
  EXPECT_EQ(pending_packets_size(), 0);
  EXPECT_TRUE(trecord().backward.empty());
  EXPECT_EQ(transmissions_of("200").size(), 2u);
}

// A send that ends its own packet (a hook of a higher layer answering at
// once): the request's transaction timer and the answer's hold, which come
// after the route, leave the gone packet alone, and nothing times out.
TEST(transactions, a_packet_its_send_ended_is_neither_timed_nor_held) {
  transaction_scope scope;
  transport_hooks const recording = transport_hook.installed();
  transport_hooks t = recording;
  t.send_a_packet = [](pending_packet& p, str const&) {
    for (auto const& [number, packet] : pending_packets())
      if (&packet == &p) return erase_pending_packet(number);
  };
  transport_hook.install(t);
  sip_message const invite = received_request("INVITE", "e-2", 1);
  sip_message const rows[] = {request("OPTIONS", "e-1"), sip_message(180, str("Ringing"), invite),
                              sip_message(200, str("OK"), received_request("REGISTER", "e-3", 1))};
  for (sip_message const& m : rows) {
    send_packet(m);
    EXPECT_EQ(pending_packets_size(), 0) << s(m.call_id);
  }
  EXPECT_TRUE(pending_call_ids().empty());
  run_timers_until(40000);
  EXPECT_TRUE(trecord().backward.empty());
  // The kept list has no entry of theirs: a later answer is kept as usual.
  transport_hook.install(recording);
  send_packet(sip_message(200, str("OK"), received_request("REGISTER", "e-4", 1)));
  EXPECT_EQ(pending_packets_size(), 1);
}

TEST(transactions, no_rport_ends_the_via_with_the_branch) {
  set_setting_defaults();
  ctrl_write_setting(setting::no_rport, "true");
  transaction_scope scope;
  send_packet(request("OPTIONS", "r-1"));
  ctrl_write_setting(setting::no_rport, "false");
  ASSERT_EQ(pending_packets().count(-1), 1u);
  str const via = pending_packets()[-1].sent.vias.front();
  EXPECT_EQ(s(via.rightstr(40)), s(pending_packets()[-1].sent.branch.rightstr(40)));
}

TEST(transactions, dialog_cseq_counters) {
  transaction_scope scope;
  new_dialog_cseq(str("d-1"), str("ft"));
  int const start = current_dialog_cseq(str("INVITE"), str("d-1"), str("ft"));
  EXPECT_GE(start, 0);
  EXPECT_LE(start, 32767);
  new_dialog_cseq(str("d-1"), str("ft"));  // kept
  EXPECT_EQ(current_dialog_cseq(str("BYE"), str("d-1"), str("ft")), start);

  struct step {
    char const* method;
    int offset;  // expected CSeq minus the start
  } const steps[] = {{"INVITE", 0}, {"CANCEL", 0}, {"ACK", 0}, {"INFO", 1},
                     {"INVITE", 2}, {"ACK", 2},    {"BYE", 3}};
  for (step const& st : steps) {
    send_packet(request(st.method, "d-1"));
    int const number = pending_packets().begin()->first;  // the newest
    EXPECT_EQ(static_cast<int>(pending_packets()[number].sent.cseq), start + st.offset)
        << st.method;
  }
  EXPECT_EQ(current_dialog_cseq(str("ACK"), str("d-1"), str("ft")), start + 2);
  EXPECT_EQ(current_dialog_cseq(str("BYE"), str("d-1"), str("ft")), start + 4);
  EXPECT_EQ(dialog_cseqs_size(), 1);

  // Without counter (deleted, or never made): a random number, never 0;
  // an empty tag counts under the Call-ID alone.
  delete_dialog_cseq(str("d-1"), str("ft"));
  EXPECT_EQ(current_dialog_cseq(str("BYE"), str("d-1"), str("ft")), 0);
  for (int i = 0; i < 20; i++) EXPECT_GT(next_dialog_cseq(str("BYE"), str("d-1"), str("ft")), 0);
  new_dialog_cseq(str("d-2"), str());
  int const plain = current_dialog_cseq(str("INFO"), str("d-2"), str());
  EXPECT_EQ(next_dialog_cseq(str("INFO"), str("d-2"), str()), plain);
  EXPECT_EQ(current_dialog_cseq(str("INFO"), str("d-2"), str()), plain + 1);
}

TEST(transactions, listing_of_pending_packets) {
  transaction_scope scope;
  EXPECT_EQ(s(pending_packets_info()), "");
  sip_message invite = request("INVITE", "l-1");
  invite.destinations =
      "udp 192.0.2.1 5060\ntcp 192.0.2.2 5060\nudp 192.0.2.3 5060\nudp 192.0.2.4 5060";
  send_packet(invite);  // the first step is taken, three are left
  sip_message const in = received_request("INVITE", "l-2", 3);
  send_packet(sip_message(180, str("<b>Ringing</b>"), in));
  EXPECT_EQ(s(pending_packets_info()),
            "-2 0 180 &lt;b&gt;Ringing&lt;/b&gt;<br>\r\n"
            "-1 3 INVITE sip:bob@192.0.2.1<br>\r\n");
}

// What is retransmitted over UDP, when, and how it ends.
TEST(transactions, retransmission_schedules_on_a_fake_clock) {
  std::vector<int64_t> const invite_times = {500, 1500, 3500, 7500, 15500, 31500};
  std::vector<int64_t> const capped = {500,   1500,  3500,  7500,  11500,
                                       15500, 19500, 23500, 27500, 31500};
  std::vector<int64_t> const none;
  struct row {
    char const* what;
    int code;  // 0: a request of method `what`
    char const* rseq;
    std::vector<int64_t> const& times;
  } const rows[] = {
      {"INVITE", 0, nullptr, invite_times},
      {"BYE", 0, nullptr, capped},
      {"ACK", 0, nullptr, none},
      {"200", 200, nullptr, capped},  // final response to INVITE
      {"180", 180, "1", capped},      // reliable provisional
      {"180", 180, nullptr, none},
      {"183", 183, nullptr, none},
  };
  for (row const& r : rows) {
    transaction_scope scope;
    testing_config::start_log_capture();
    int const leg = take_recorded_leg(str("t-1"), str("lt"), str());
    recorded_legs()[leg].connected = 1;
    if (r.code == 0) {
      send_packet(request(r.what, "t-1"));
    } else {
      sip_message in = received_request("INVITE", "t-1", 1);
      sip_message response(r.code, str("Reason"), in);
      response.port_index = leg;
      if (r.rseq) response.add_other_header(str("RSeq"), str(r.rseq));
      send_packet(response);
    }
    run_timers_until(40000);
    std::string const what = r.code ? std::to_string(r.code) : r.what;
    ASSERT_EQ(times_of(what, "Tx").size(), 1u) << r.what;
    int64_t const first = times_of(what, "Tx")[0];
    expect_schedule(times_of(what, "Tr"), r.times, first, what.c_str());
    EXPECT_EQ(pending_packets_size(), 0) << what;
    bool const request_waits = r.code == 0 && std::string(r.what) != "ACK";
    ASSERT_EQ(trecord().backward.size(), request_waits ? 1u : 0u) << what;
    if (request_waits) {
      EXPECT_EQ(trecord().backward[0].code, 408);
      EXPECT_EQ(s(trecord().backward[0].reason), "Request Timeout");
      EXPECT_EQ(trecord().backward[0].local_timeout, 1);
      EXPECT_NEAR(static_cast<double>(trecord().backward_at_ms[0] - first), 32000.0,
                  creation_slack_ms);
    }
    // An unacknowledged response to INVITE ends its (answered) leg.
    bool const ends_leg = r.code >= 180;
    EXPECT_EQ(logged("Did not receive ACK, disconnecting call t-1"), ends_leg) << what;
    if (ends_leg) {
      EXPECT_EQ(s(recorded_legs()[leg].disconnected), "timeout") << what;
    }
  }
}

TEST(transactions, time_outs_over_tcp_and_short_time_outs) {
  {
    transaction_scope scope;
    sip_message bye = request("BYE", "o-1");
    bye.destinations = "tcp 192.0.2.1 5060";
    send_packet(bye);
    run_timers_until(40000);
    EXPECT_EQ(times_of("BYE", "Tx").size(), 1u);
    EXPECT_TRUE(times_of("BYE", "Tr").empty());  // never over TCP
    ASSERT_EQ(trecord().backward.size(), 1u);
    EXPECT_NEAR(static_cast<double>(trecord().backward_at_ms[0]), 32000.0, creation_slack_ms);
  }
  {
    transaction_scope scope;
    sip_message options = request("OPTIONS", "o-2");
    options.timeout = 5;
    send_packet(options);
    run_timers_until(40000);
    ASSERT_EQ(times_of("OPTIONS", "Tx").size(), 1u);
    expect_schedule(times_of("OPTIONS", "Tr"), {500, 1500, 3500}, times_of("OPTIONS", "Tx")[0],
                    "timeout 5");
    ASSERT_EQ(trecord().backward.size(), 1u);
    EXPECT_NEAR(static_cast<double>(trecord().backward_at_ms[0]), 5000.0, creation_slack_ms);
  }
  {
    // An unanswered provisional response to an INVITE of a leg that never
    // connected: the leg is aborted.
    transaction_scope scope;
    int const leg = take_recorded_leg(str("o-3"), str("lt"), str());
    sip_message response(183, str("Session Progress"), received_request("INVITE", "o-3", 1));
    response.port_index = leg;
    send_packet(response);
    run_timers_until(40000);
    EXPECT_EQ(recorded_legs()[leg].in_use, 0);
    ASSERT_EQ(recorded_control_events().size(), 1u);
    EXPECT_EQ(s(recorded_control_events()[0]).rfind("hangup 0 timeout", 0), 0u);
  }
}

TEST(transactions, refused_destination_and_prack_stop) {
  transaction_scope scope;
  testing_config::start_log_capture();
  for (char const* id : {"f-1", "f-2"}) {
    sip_message m = request("MESSAGE", id);
    m.destinations = "tcp 192.0.2.7 5070\nudp 192.0.2.8 5060";
    send_packet(m);
  }
  sip_message other = request("MESSAGE", "f-3");
  other.destinations = "tcp 192.0.2.9 5070\nudp 192.0.2.8 5060";
  send_packet(other);
  on_connection_refused(str("tcp"), ip_port(parse_ip_adr("192.0.2.7"), 5070));
  EXPECT_TRUE(logged("Connection refused on tcp:192.0.2.7:5070"));
  EXPECT_EQ(pending_packets()[-1].destination, ip_port(parse_ip_adr("192.0.2.8"), 5060));
  EXPECT_EQ(pending_packets()[-2].destination, ip_port(parse_ip_adr("192.0.2.8"), 5060));
  EXPECT_EQ(pending_packets()[-3].destination, ip_port(parse_ip_adr("192.0.2.9"), 5070));
  on_connection_refused(str("tls"), ip_port(parse_ip_adr("192.0.2.7"), 5070));
  EXPECT_TRUE(logged("Could not find packet for connection refused"));

  // A PRACK stops the reliable 180; it stays pending.
  sip_message response(180, str("Ringing"), received_request("INVITE", "f-4", 9));
  response.add_other_header(str("RSeq"), str("1"));
  send_packet(response);
  ASSERT_TRUE(pending_packets()[-4].retransmit_timer.pending());
  stop_message_repetition(str("f-4"), 8, str("INVITE"));  // another CSeq
  EXPECT_TRUE(pending_packets()[-4].retransmit_timer.pending());
  stop_message_repetition(str("f-4"), 9, str("INVITE"));
  EXPECT_FALSE(pending_packets()[-4].retransmit_timer.pending());
  EXPECT_EQ(pending_packets().count(-4), 1u);

  // A leg's refusal of an INVITE that its caller's port refuses ends the
  // transaction and lets the leg go at once; a 2xx is still sent again.
  // (Regression: a flood's challenged legs each waited 32 s for an ACK.)
  int const leg = take_recorded_leg(str("f-5"), str("lt"), str());
  sip_message challenge(401, str("Unauthorized"), received_request("INVITE", "f-5", 1));
  challenge.port_index = leg;
  send_packet(challenge);
  ASSERT_EQ(pending_packets().count(-5), 1u);
  on_connection_refused(str("udp"), pending_packets()[-5].destination);
  EXPECT_EQ(pending_packets().count(-5), 0u);
  EXPECT_EQ(recorded_legs()[leg].in_use, 0);
  send_packet(sip_message(200, str("OK"), received_request("INVITE", "f-6", 1)));
  ASSERT_EQ(pending_packets().count(-6), 1u);
  on_connection_refused(str("udp"), pending_packets()[-6].destination);
  EXPECT_EQ(pending_packets().count(-6), 1u);
}

// Received messages against what we sent.
TEST(transactions, matching_received_messages) {
  transaction_scope scope;
  new_dialog_cseq(str("m-1"), str("ft"));  // the leg's dialog
  send_packet(request("INVITE", "m-1"));
  sip_message const invite = pending_packets()[-1].sent;
  pending_packet& p = pending_packets()[-1];
  ASSERT_TRUE(p.retransmit_timer.pending());

  sip_message trying = received_response(100, "Trying", invite);
  EXPECT_EQ(message_repetition(trying, str("udp")), 1);  // dropped
  EXPECT_FALSE(p.retransmit_timer.pending());
  EXPECT_EQ(p.answered, 0);
  sip_message ringing = received_response(180, "Ringing", invite);
  EXPECT_EQ(message_repetition(ringing, str("udp")), 0);
  sip_message ok = received_response(200, "OK", invite);
  EXPECT_EQ(message_repetition(ok, str("udp")), 0);
  EXPECT_EQ(p.answered, 1);
  // A late 180 (reordered) leaves the INVITE answered: no 408 at its end.
  EXPECT_EQ(message_repetition(ringing, str("udp")), 0);
  EXPECT_EQ(p.answered, 1);
  // Another From tag is never matched.
  sip_message foreign = received_response(200, "OK", invite);
  foreign.from.set_tag(str("other"));
  EXPECT_EQ(message_repetition(foreign, str("udp")), 0);
  // The repeated 200 is passed on while the INVITE's packet lives.
  sip_message ack = request("ACK", "m-1");
  ack.destinations = "udp 192.0.2.1 5060";
  send_packet(ack);
  ASSERT_EQ(pending_packets().count(-2), 1u);
  EXPECT_EQ(pending_packets()[-2].sent.cseq, invite.cseq);
  EXPECT_EQ(message_repetition(ok, str("udp")), 0);
  // Once it is gone, the repetition makes our ACK go out again.
  size_t const sends = trecord().sent.size();
  erase_pending_packet(-1);
  EXPECT_EQ(message_repetition(ok, str("udp")), 1);
  ASSERT_EQ(trecord().sent.size(), sends + 1);
  EXPECT_EQ(trecord().sent.back().what, "ACK");
  EXPECT_EQ(trecord().sent.back().direction, "Tr");
  run_timers_until(40000);
  EXPECT_TRUE(trecord().backward.empty());  // answered: no 408
}

TEST(transactions, repeated_requests_and_acks) {
  struct row {
    int transport;
    size_t resent;  // the 200 sent again
  } const rows[] = {{transport_type::udp, 1}, {transport_type::tcp, 0}};
  for (row const& r : rows) {
    transaction_scope scope;
    sip_message const bye = received_request("BYE", "b-1", 5);
    send_packet(sip_message(200, str("OK"), bye));
    ASSERT_EQ(pending_packets().count(-1), 1u);
    pending_packets()[-1].transport = transport_type(r.transport);
    size_t const sends = trecord().sent.size();
    sip_message again = bye;
    EXPECT_EQ(message_repetition(again, str("udp")), 1);
    EXPECT_EQ(trecord().sent.size() - sends, r.resent);
  }
  // An INVITE received again while our 200 is being retransmitted is not
  // absorbed; the ACK stops the 200 and goes on to dispatch.
  transaction_scope scope;
  sip_message const invite = received_request("INVITE", "b-2", 1);
  send_packet(sip_message(200, str("OK"), invite));
  pending_packet& ok = pending_packets()[-1];
  ASSERT_TRUE(ok.retransmit_timer.pending());
  sip_message again = invite;
  EXPECT_EQ(message_repetition(again, str("udp")), 0);
  sip_message ack = received_request("ACK", "b-2", 1);
  EXPECT_EQ(message_repetition(ack, str("udp")), 0);
  EXPECT_FALSE(ok.retransmit_timer.pending());
  EXPECT_EQ(ok.answered, 1);
  run_timers_until(40000);
  EXPECT_EQ(recorded_control_events().size(), 0u);
}

}  // namespace
}  // namespace vantrel
