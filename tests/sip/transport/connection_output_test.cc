// Texts queued on a connection's output by a thread that holds the engine
// lock: written once that thread lets the lock go, in the order queued, the
// rest of a full socket by the writer thread; an output that closed
// meanwhile (its connection went) writes nothing, not even to a socket that
// took over its descriptor number; a write error marks the output failed; a
// wake-up of the connection's thread waits for the release the same way.
#include "sip/transport/connection_output.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "config/run_mutex.h"
#include "foundation/log.h"
#include "sip/transport/datagram_queue.h"
#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using testing_transport::engine_lock;

bool fd_readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

// What `fd` receives until `bytes` came or nothing more arrives for `ms`.
std::string receive_up_to(int fd, size_t bytes, int ms) {
  std::string got;
  char buf[65536];
  while (got.size() < bytes && fd_readable(fd, ms)) {
    ssize_t const n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// A stream socket pair: `ours` carries the output, `peer` reads it; the
// release of the engine lock writes from the test's thread.
class deferred_connection_output : public testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ours = fds[0];
    peer = fds[1];
    out = std::make_shared<connection_output>(ours, ip_port());
    start_sip_output_queues();
  }
  void TearDown() override {
    stop_sip_output_queues();
    output_close(*out);
    close(ours);
    if (peer >= 0) close(peer);
  }
  int ours = -1;
  int peer = -1;
  std::shared_ptr<connection_output> out;
};

// Nothing is written while the lock is held (an inner unlock of a nested
// hold does not count); the last unlock writes all in order, also more than
// the socket takes at once (the writer thread finishes it). A message
// somebody waits for leaves at once, lock held.
TEST_F(deferred_connection_output, texts_leave_in_order_when_the_engine_lock_is_let_go) {
  std::string expected;
  std::string const padding(1000, 'p');
  {
    engine_lock outer;
    {
      engine_lock inner;
      for (int i = 0; i < 2000; i++) {
        std::string const text = std::to_string(i) + padding + "\n";
        ASSERT_EQ(output_queue(out, str(text.c_str()), 0), 1);
        expected += text;
      }
    }
    EXPECT_FALSE(fd_readable(peer, 20));
  }
  EXPECT_EQ(receive_up_to(peer, expected.size(), 2000), expected);
  {
    engine_lock lock;
    ASSERT_EQ(output_queue(out, str("at once"), 0), 1);
    send_queued_sip_datagrams();
    EXPECT_EQ(receive_up_to(peer, 7, 1000), "at once");
  }
  EXPECT_EQ(output_bytes_of(*out), 0);
  EXPECT_FALSE(output_failed(*out));
}

// The connection goes while its text waits: its output is closed and its
// socket too, and the number is taken over by another socket before the
// lock is let go. The new socket's peer must not see the old text.
TEST_F(deferred_connection_output, an_output_closed_before_the_release_writes_nothing) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  {
    engine_lock lock;
    ASSERT_EQ(output_queue(out, str("for the old connection"), 0), 1);
    output_close(*out);
    ASSERT_EQ(dup2(fds[0], ours), ours);
    close(fds[0]);
    EXPECT_EQ(output_queue(out, str("after the close"), 0), 0);
  }
  EXPECT_FALSE(fd_readable(fds[1], 50));
  EXPECT_EQ(receive_up_to(peer, 100, 50), "");
  EXPECT_EQ(output_bytes_of(*out), 0);
  close(fds[1]);
}

// A peer that is gone: the write after the release fails, its bytes are
// dropped and the output is marked failed, so the connection's close counts
// as a refusal of what it carried.
TEST_F(deferred_connection_output, a_failed_write_after_the_release_marks_the_output) {
  close(peer);
  peer = -1;
  {
    engine_lock lock;
    ASSERT_EQ(output_queue(out, str("nobody reads this"), 0), 1);
    EXPECT_FALSE(output_failed(*out));
  }
  EXPECT_TRUE(output_failed(*out));
  EXPECT_EQ(output_bytes_of(*out), 0);
}

// A wake-up of the connection's thread asked for under the lock arrives
// after the release, and never once the output closed (the descriptor is
// then its owner's to close).
TEST_F(deferred_connection_output, a_wake_up_waits_for_the_release_and_skips_a_closed_output) {
  int const wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ASSERT_GE(wake, 0);
  output_set_wake(*out, wake);
  {
    engine_lock lock;
    output_wake(out);
    EXPECT_FALSE(fd_readable(wake, 20));
  }
  uint64_t count = 0;
  ASSERT_TRUE(fd_readable(wake, 0));
  ASSERT_EQ(read(wake, &count, sizeof count), static_cast<ssize_t>(sizeof count));
  EXPECT_EQ(count, 1u);
  {
    engine_lock lock;
    output_wake(out);
    output_close(*out);
  }
  EXPECT_FALSE(fd_readable(wake, 20));
  close(wake);
}

}  // namespace
}  // namespace vantrel
