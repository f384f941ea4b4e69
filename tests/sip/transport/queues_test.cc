// The engine text queue with the SIP timer thread draining it: posting
// order, many posts in one run, the pause after StartDialog, and posting
// from control threads that never waits on srv_run_mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine_control/dispatch.h"
#include "engine_control/frame.h"
#include "engine_control/queues.h"
#include "foundation/format.h"
#include "foundation/timeout.h"
#include "sip/transport/sip_thread.h"
#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transport;
using clock_type = std::chrono::steady_clock;

// What the readers saw, in order, with the time of each; guarded by
// srv_run_mutex (the readers run on the SIP timer thread).
struct seen_text {
  std::string name;
  std::string content;
  clock_type::time_point at;
};
std::vector<seen_text>& seen() {
  static std::vector<seen_text> list;
  return list;
}

void read_codecs(str const& content) { seen().push_back({"SetCodecs", s(content), clock_type::now()}); }
void read_start(str const& content) { seen().push_back({"StartDialog", s(content), clock_type::now()}); }

class sip_timer_thread_runner {
 public:
  sip_timer_thread_runner() : thread_([this] { run_sip_timer_thread_until(stop_); }) {}
  ~sip_timer_thread_runner() {
    stop_ = 1;
    sip_timeout_queue.wake();
    thread_.join();
  }
  sip_timer_thread_runner(sip_timer_thread_runner const&) = delete;
  sip_timer_thread_runner& operator=(sip_timer_thread_runner const&) = delete;

 private:
  std::atomic<int> stop_{0};
  std::thread thread_;
};

class reader_scope {
 public:
  reader_scope() {
    clear_soap_queues();
    seen().clear();
    old_codecs_ = get_request_reader(request_set_codecs);
    old_start_ = get_request_reader(request_start_dialog);
    set_request_reader(request_set_codecs, read_codecs);
    set_request_reader(request_start_dialog, read_start);
  }
  ~reader_scope() {
    set_request_reader(request_set_codecs, old_codecs_);
    set_request_reader(request_start_dialog, old_start_);
    clear_soap_queues();
  }
  reader_scope(reader_scope const&) = delete;
  reader_scope& operator=(reader_scope const&) = delete;

 private:
  soap_reader old_codecs_;
  soap_reader old_start_;
};

str body(char const* name, std::string const& content) {
  return str_format("<sns:%S>%s</sns:%S>", str::arg_cstr(name), str::arg_str(str(content.c_str())),
                    str::arg_cstr(name));
}

size_t seen_count() {
  engine_lock lock;
  return seen().size();
}

TEST(engine_queues, order_kept_and_many_posts_make_one_run) {
  reader_scope readers;
  // Posted while the timer thread is not running: one scheduled run only.
  for (int i = 0; i < 100; i++) post_soap_request(body("SetCodecs", std::to_string(i)));
  EXPECT_EQ(pbxsrv_queue_size(), 100);
  EXPECT_EQ(sip_timeout_queue.size(), 1);
  sip_timer_thread_runner thread;
  ASSERT_TRUE(eventually([] { return seen_count() == 100; }));
  engine_lock lock;
  for (int i = 0; i < 100; i++) EXPECT_EQ(seen()[i].content, std::to_string(i));
  EXPECT_EQ(pbxsrv_queue_size(), 0);
}

TEST(engine_queues, start_dialog_requests_are_paced) {
  reader_scope readers;
  sip_timer_thread_runner thread;
  for (int i = 0; i < 10; i++) post_soap_request(body("StartDialog", std::to_string(i)));
  post_soap_request(body("SetCodecs", "after"));
  ASSERT_TRUE(eventually([] { return seen_count() == 11; }));
  for (int i = 0; i < 10; i++) post_soap_request(body("SetCodecs", std::to_string(i)));
  ASSERT_TRUE(eventually([] { return seen_count() == 21; }));
  engine_lock lock;
  auto ms = [](clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  // A StartDialog waits until 5 ms have passed since the one before it
  // (without srv_run_mutex): the tenth comes at least 45 ms after the first.
  // The text after the tenth is not held back.
  for (int i = 1; i < 10; i++) EXPECT_GE(ms(seen()[i - 1].at, seen()[i].at), 4.9) << i;
  double const paced = ms(seen()[0].at, seen()[9].at);
  EXPECT_GE(paced, 44.9);
  // Other requests are not paused.
  double const unpaced = ms(seen()[11].at, seen()[20].at);
  EXPECT_LT(unpaced, paced);
}

// Control threads post while an engine thread holds srv_run_mutex: every
// post completes without it, and every text arrives once, in the order of
// its poster.
TEST(engine_queues, posting_never_waits_on_the_engine_lock) {
  reader_scope readers;
  sip_timer_thread_runner thread;
  constexpr int posters = 4;
  constexpr int per_poster = 2000;
  std::atomic<int> posted{0};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    engine_lock lock;
    // Held until every poster is done (at most 20 s); a post that waited
    // for the lock would never finish.
    for (int i = 0; i < 2000 && posted.load() < posters; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    release = posted.load() == posters;
  });
  std::vector<std::thread> threads;
  for (int p = 0; p < posters; p++) {
    threads.emplace_back([p, &posted] {
      for (int i = 0; i < per_poster; i++)
        post_soap_request(body("SetCodecs", std::to_string(p) + ":" + std::to_string(i)));
      posted++;
    });
  }
  for (auto& t : threads) t.join();
  holder.join();
  EXPECT_TRUE(release.load());
  ASSERT_TRUE(eventually([] { return seen_count() == posters * per_poster; }, 20000));
  engine_lock lock;
  int next[posters] = {};
  for (seen_text const& t : seen()) {
    size_t const colon = t.content.find(':');
    int const p = std::stoi(t.content.substr(0, colon));
    EXPECT_EQ(std::stoi(t.content.substr(colon + 1)), next[p]++) << t.content;
  }
  for (int p = 0; p < posters; p++) EXPECT_EQ(next[p], per_poster);
}

}  // namespace
}  // namespace vantrel
