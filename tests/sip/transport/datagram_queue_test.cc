// SIP datagrams sent under the engine lock: held until the lock is let go,
// then sent in the order handed over; a flush and a stop send at once; a
// flood past the queue's limit is dropped with one log line. Media
// datagrams of the same hold follow the SIP ones.
#include "sip/transport/datagram_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <optional>

#include "config/run_mutex.h"
#include "foundation/address.h"
#include "sip/transport/hooks.h"
#include "sip/transport/install.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/sip_ports.h"
#include "tests/config/config_test_util.h"
#include "tests/net/udp_reader.h"
#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transport;
using testing_udp::drain;
using testing_udp::readable;

// Two senders and one reader on 127.0.0.1; queuing on for the test.
class sip_datagrams : public testing::Test {
 protected:
  void SetUp() override {
    to = testing_udp::open_reader_and_senders(reader, first, second);
    ASSERT_NE(to.port, 0);
    start_sip_datagram_queue();
  }
  void TearDown() override { stop_sip_datagrams(); }
  std::string from(udp& u, std::string const& text) {
    return std::to_string(u.get_port()) + ":" + text;
  }
  udp reader, first, second;
  ip_port to;
};

TEST(sip_datagram_queue, holds_at_most_its_limit_in_order) {
  datagram_queue q(3);
  ip_port const to(parse_ip_adr(str("192.0.2.1")), 5060);
  for (char const* text : {"a", "b", "c"}) EXPECT_TRUE(q.push(7, to, str(text)));
  EXPECT_FALSE(q.push(7, to, str("d")));
  EXPECT_EQ(q.size(), 3);
  std::vector<waiting_datagram> out;
  q.take(out);
  ASSERT_EQ(out.size(), 3u);
  for (int i = 0; i < 3; i++) EXPECT_EQ(s(out[i].message.data), std::string(1, 'a' + i));
  EXPECT_TRUE(q.empty());
  EXPECT_TRUE(q.push(8, to, str("e")));
}

// Nothing leaves while the lock is held (an inner unlock of a nested hold
// does not count); the last unlock sends all, interleaved over two sockets,
// in the order handed over.
TEST_F(sip_datagrams, leave_in_order_when_the_engine_lock_is_let_go) {
  std::vector<std::string> expected;
  {
    engine_lock outer;
    {
      engine_lock inner;
      for (int i = 0; i < 200; i++) {
        udp& by = i % 3 ? first : second;
        std::string const text = "m" + std::to_string(i);
        EXPECT_EQ(send_sip_datagram(by.get_socket(), to, str(text)), 1);
        expected.push_back(from(by, text));
      }
    }
    EXPECT_FALSE(readable(reader, 20));
  }
  EXPECT_EQ(drain(reader), expected);
}

// A flush sends while the lock is still held (a socket about to close);
// after a stop, datagrams leave at once even under the lock; before queuing
// starts they do too.
TEST_F(sip_datagrams, flush_and_stop_send_at_once) {
  engine_lock lock;
  EXPECT_EQ(send_sip_datagram(first.get_socket(), to, str("queued")), 1);
  EXPECT_FALSE(readable(reader, 20));
  flush_sip_datagrams();
  EXPECT_EQ(drain(reader), std::vector<std::string>{from(first, "queued")});
  EXPECT_EQ(send_sip_datagram(second.get_socket(), to, str("at stop")), 1);
  stop_sip_datagrams();
  EXPECT_EQ(drain(reader), std::vector<std::string>{from(second, "at stop")});
  EXPECT_EQ(send_sip_datagram(first.get_socket(), to, str("after")), 1);
  EXPECT_EQ(drain(reader), std::vector<std::string>{from(first, "after")});
}

// Past the limit, datagrams are dropped and counted, one log line tells;
// those queued still leave, and the queue takes more once they did.
TEST_F(sip_datagrams, a_flood_past_the_limit_is_dropped_with_one_log_line) {
  testing_config::start_log_capture();
  uint64_t const dropped = sip_datagrams_dropped();
  int refused = 0;
  {
    engine_lock lock;
    for (int i = 0; i < sip_datagram_queue_limit + 10; i++)
      if (send_sip_datagram(first.get_socket(), to, str("x")) == 0) refused++;
  }
  EXPECT_EQ(refused, 10);
  EXPECT_EQ(sip_datagrams_dropped() - dropped, 10u);
  int lines = 0;
  for (auto const& m : testing_config::logged_messages())
    if (m.find("SIP datagram queue full") != std::string::npos) lines++;
  EXPECT_EQ(lines, 1);
  EXPECT_GT(drain(reader).size(), 0u);
  engine_lock lock;
  EXPECT_EQ(send_sip_datagram(second.get_socket(), to, str("room again")), 1);
}

// The whole output of the engine on: media sockets aimed at the reader too.
class engine_output : public sip_datagrams {
 protected:
  void SetUp() override {
    sip_datagrams::SetUp();
    ASSERT_EQ(first.set_destination(to), 1);
    ASSERT_EQ(second.set_destination(to), 1);
    start_sip_output_queues();
  }
  void TearDown() override { stop_sip_output_queues(); }
};

// Media handed over under a nested hold of the engine lock leaves only at
// the last unlock, behind the SIP datagrams of the same hold, each kind in
// the order handed over.
TEST_F(engine_output, media_leaves_at_the_last_unlock_behind_the_sip_datagrams) {
  std::vector<std::string> expected;
  std::vector<std::string> media;
  {
    engine_lock outer;
    {
      engine_lock inner;
      for (int i = 0; i < 300; i++) {
        udp& by = i % 3 ? first : second;
        std::string const text = "rtp" + std::to_string(i);
        EXPECT_EQ(by.send_media(str(text)), 1);
        media.push_back(from(by, text));
        if (i % 100 == 50) {
          std::string const answer = "sip" + std::to_string(i);
          EXPECT_EQ(send_sip_datagram(first.get_socket(), to, str(answer)), 1);
          expected.push_back(from(first, answer));
        }
      }
    }
    EXPECT_FALSE(readable(reader, 20));
  }
  expected.insert(expected.end(), media.begin(), media.end());
  EXPECT_EQ(drain(reader), expected);
}

// A request the engine sends in a prompt send scope is on the wire before
// send_packet returns, the engine lock still held; without the scope it
// waits for the lock's release (or a flush). Either way its transaction
// timer runs, started after the route that sent it.
TEST(sip_prompt_send, a_request_in_a_prompt_scope_leaves_before_send_packet_returns) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  port_settings settings("127.0.0.1:0", "", "");
  install_sip_transport_hooks();
  udp phone;
  ASSERT_EQ(phone.open_port(0, parse_ip_adr(str("127.0.0.1")), 1), 1);
  {
    engine_lock lock;
    sip_set_port();
    ASSERT_EQ(sip_udp_sockets().size(), 1u);
    pending_packets_reset();
    start_sip_datagram_queue();
    struct row {
      char const* call_id;
      bool prompt;
    } const rows[] = {{"queued@h", false}, {"prompt@h", true}};
    for (row const& r : rows) {
      from_to_spec from(str("<sip:alice@example.test>"));
      from.set_tag(str("ft"));
      sip_message m(str("OPTIONS"), from, from_to_spec(str("<sip:bob@example.test>")),
                    str(r.call_id), str());
      m.uri = sip_uri(str("sip:bob@127.0.0.1"));
      m.destinations = str(("udp 127.0.0.1 " + std::to_string(phone.get_port())).c_str());
      {
        std::optional<prompt_send_scope> prompt;
        if (r.prompt) prompt.emplace();
        send_packet(m);
      }
      EXPECT_EQ(readable(phone, 50), r.prompt) << r.call_id;
      flush_sip_datagrams();
      std::vector<std::string> const got = drain(phone);
      ASSERT_EQ(got.size(), 1u) << r.call_id;
      EXPECT_NE(got[0].find(r.call_id), std::string::npos);
      std::vector<int> const& numbers = pending_call_ids().numbers(str(r.call_id));
      ASSERT_EQ(numbers.size(), 1u) << r.call_id;
      EXPECT_TRUE(pending_packets()[numbers.front()].transaction_timer.pending()) << r.call_id;
    }
    EXPECT_FALSE(prompt_sending());
    stop_sip_datagrams();
    pending_packets_reset();
  }
  transport_hook.reset();
}

}  // namespace
}  // namespace vantrel
