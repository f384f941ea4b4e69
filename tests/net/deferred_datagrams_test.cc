// Datagrams deferred on their thread: they leave at that thread's flush in
// order (a queue past its limit sends what waits at once), work handed over
// runs once after them, and a socket
// closed while a queue may name it keeps its descriptor number until every
// such queue was flushed, so a queued datagram never reaches a socket that
// took the number over.
#include "net/deferred_datagrams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/address.h"
#include "net/udp.h"
#include "tests/net/udp_reader.h"

namespace vantrel {
namespace {

using testing_udp::drain;
using testing_udp::readable;

// The test's own deferral: the threads that set it queue.
thread_local bool deferring = false;
bool test_defers() { return deferring; }

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A reader and two senders on 127.0.0.1, both senders aimed at the reader.
class deferred_datagrams : public testing::Test {
 protected:
  void SetUp() override {
    ip_port const to = testing_udp::open_reader_and_senders(reader, first, second);
    ASSERT_NE(to.port, 0);
    ASSERT_EQ(first.set_destination(to), 1);
    ASSERT_EQ(second.set_destination(to), 1);
    set_datagram_deferral(test_defers);
  }
  void TearDown() override {
    deferring = false;
    flush_deferred_datagrams();
    set_datagram_deferral(nullptr);
  }
  std::string from(udp& u, std::string const& text) { return std::to_string(u.get_port()) + ":" + text; }
  udp reader, first, second;
};

// Queued datagrams of two sockets leave at the flush in the order handed
// over; a full queue sends what waits at once and goes on queuing, so the
// order holds across it too. Without deferral a datagram leaves at once.
TEST_F(deferred_datagrams, leave_at_the_flush_in_order) {
  deferring = true;
  std::vector<std::string> expected;
  for (int i = 0; i < deferred_datagram_limit + 5; i++) {
    udp& by = i % 3 ? first : second;
    std::string const text = "m" + std::to_string(i);
    EXPECT_EQ(by.send_media(str(text)), 1);
    expected.push_back(from(by, text));
  }
  EXPECT_EQ(deferred_datagrams_waiting(), 5);
  std::vector<std::string> got = drain(reader);
  EXPECT_EQ(got.size(), static_cast<size_t>(deferred_datagram_limit));
  flush_deferred_datagrams();
  EXPECT_EQ(deferred_datagrams_waiting(), 0);
  std::vector<std::string> const rest = drain(reader);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, expected);

  deferring = false;
  EXPECT_EQ(first.send_media(str("at once")), 1);
  EXPECT_EQ(drain(reader), std::vector<std::string>{from(first, "at once")});
}

int work_runs = 0;
void count_work() { work_runs++; }

// Work handed over while the thread defers runs once at its flush, however
// often it was handed over, after the datagrams left; without deferral it
// runs at once.
TEST_F(deferred_datagrams, work_runs_once_after_the_flush) {
  work_runs = 0;
  deferring = true;
  EXPECT_EQ(first.send_media(str("before the work")), 1);
  run_after_flush(count_work);
  run_after_flush(count_work);
  EXPECT_EQ(work_runs, 0);
  flush_deferred_datagrams();
  EXPECT_EQ(work_runs, 1);
  EXPECT_EQ(drain(reader), std::vector<std::string>{from(first, "before the work")});
  flush_deferred_datagrams();
  EXPECT_EQ(work_runs, 1);
  deferring = false;
  run_after_flush(count_work);
  EXPECT_EQ(work_runs, 2);
}

// A socket with a datagram queued is closed, by the queuing thread or by
// another one, and a new socket is made at once: the new one gets another
// number, the queued datagram leaves from the closed socket's port at the
// flush, and the number is free after it.
TEST_F(deferred_datagrams, a_closed_socket_keeps_its_number_until_the_flush) {
  for (bool const closed_by_other_thread : {false, true}) {
    SCOPED_TRACE(closed_by_other_thread ? "closed by another thread" : "closed by the queuing thread");
    udp sender;
    str const loopback = parse_ip_adr(str("127.0.0.1"));
    ASSERT_EQ(sender.open_port(0, loopback, 1), 1);
    ASSERT_EQ(sender.set_destination(ip_port(loopback, reader.get_port())), 1);
    int const number = sender.get_socket();
    std::string const sent_from = from(sender, "last words");
    deferring = true;
    EXPECT_EQ(sender.send_media(str("last words")), 1);
    int taken_over = -1;
    auto close_and_reopen = [&] {
      sender.close();
      taken_over = socket(AF_INET, SOCK_STREAM, 0);
    };
    if (closed_by_other_thread)
      std::thread(close_and_reopen).join();
    else
      close_and_reopen();
    EXPECT_NE(taken_over, number);
    EXPECT_TRUE(is_open(number));
    EXPECT_EQ(descriptors_closing(), 1);
    EXPECT_FALSE(readable(reader, 20));

    flush_deferred_datagrams();
    deferring = false;
    EXPECT_EQ(drain(reader), std::vector<std::string>{sent_from});
    EXPECT_EQ(descriptors_closing(), 0);
    EXPECT_FALSE(is_open(number));
    close(taken_over);
  }
}

// Regression: a close waited until no thread held a queue at all, so while
// two threads took turns sending media (one always held a queue) the ended
// calls' sockets stayed open. Two threads hand a held queue back and forth
// (each begins its next queue before the other flushes); every socket
// closed meanwhile is closed once the queues held at its close were
// flushed, two hand-offs later.
TEST_F(deferred_datagrams, closes_finish_while_queues_overlap) {
  std::atomic<int> step{0};  // hand-offs so far; thread step % 2 acts next
  std::atomic<bool> stop{false};
  auto take_turns = [&](int self, udp& by) {
    deferring = true;
    while (!stop) {
      if (step.load() % 2 != self) {
        std::this_thread::yield();
        continue;
      }
      flush_deferred_datagrams();
      EXPECT_EQ(by.send_media(str("turn")), 1);
      step++;
    }
    flush_deferred_datagrams();
    deferring = false;
  };
  std::thread a(take_turns, 0, std::ref(first));
  std::thread b(take_turns, 1, std::ref(second));
  while (step.load() < 2) std::this_thread::yield();
  str const loopback = parse_ip_adr(str("127.0.0.1"));
  int left_open = 0;
  for (int i = 0; i < 50; i++) {
    udp u;
    ASSERT_EQ(u.open_port(0, loopback, 1), 1);
    int const number = u.get_socket();
    u.close();
    int const closed_at = step.load();
    while (step.load() < closed_at + 3) std::this_thread::yield();
    if (is_open(number)) left_open++;
  }
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(left_open, 0);
  EXPECT_EQ(descriptors_closing(), 0);
}

}  // namespace
}  // namespace vantrel
