// The two text queues: order, one run and one wake-up for many posts, the spacing of
// StartDialogs, the release of srv_run_mutex between requests, posting that
// never waits for a run mutex, and the hand-off to the timer threads.
#include "engine_control/queues.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "config/run_mutex.h"
#include "engine_control/dispatch.h"
#include "engine_control/frame.h"
#include "foundation/log.h"
#include "foundation/timeout.h"
#include "tests/engine_control/soap_test_util.h"

namespace vantrel {
namespace {

using testing_soap::s;
using clock_type = std::chrono::steady_clock;

std::vector<std::string> handled;

str request(char const* name, char const* content) {
  return soap_envelope(str("<sns:") + name + ">" + content + "</sns:" + name + ">");
}

void record(str const& content) {
  handled.push_back(s(content));
  if (content == "first") pbxsrv_post(request("SendReinvite", "posted while pumping"));
}

// Puts `record` in place of three readers and gives the program's own
// readers back at the end: later tests of this binary decode with them.
struct reader_scope {
  soap_reader const reinvite = get_request_reader(request_send_reinvite);
  soap_reader const start_dialog = get_request_reader(request_start_dialog);
  soap_reader const dialog_end = get_event_reader(event_dialog_end);
  reader_scope() {
    handled.clear();
    clear_soap_queues();
    set_request_reader(request_send_reinvite, record);
    set_request_reader(request_start_dialog, record);
    set_event_reader(event_dialog_end, record);
  }
  ~reader_scope() {
    set_request_reader(request_send_reinvite, reinvite);
    set_request_reader(request_start_dialog, start_dialog);
    set_event_reader(event_dialog_end, dialog_end);
    clear_soap_queues();
  }
};

// Call control's answer to an event: a request naming it ("answer to ...").
void answer_with_reinvite(str const& content) {
  pbxsrv_post(request("SendReinvite", (std::string("answer to ") + s(content)).c_str()));
}

// Runs the engine pump as the SIP timer thread would: holding srv_run_mutex.
void run_engine_pump() {
  srv_run_mutex.lock("test", __LINE__);
  pbxsrv_soap();
  srv_run_mutex.unlock("test", __LINE__);
}

TEST(engine_control_queues, order_and_one_run) {
  reader_scope readers;
  pbxsrv_post(request("SendReinvite", "first"));
  pbxsrv_post(request("SendReinvite", "second"));
  EXPECT_EQ(pbxsrv_queue_size(), 2);
  run_engine_pump();
  // The text posted by a reader is handled in the same run, after the others.
  EXPECT_EQ(handled, (std::vector<std::string>{"first", "second", "posted while pumping"}));
  EXPECT_EQ(pbxsrv_queue_size(), 0);
  // A run that finds the queue empty does nothing.
  run_engine_pump();
  EXPECT_EQ(handled.size(), 3u);

  handled.clear();
  out_post(soap_event_envelope("<sns:DialogEND>a</sns:DialogEND>"));
  out_post(soap_event_envelope("<sns:DialogEND>b</sns:DialogEND>"));
  EXPECT_EQ(control_queue_size(), 2);
  ctrl_run_mutex.lock("test", __LINE__);
  vantrel_soap();
  ctrl_run_mutex.unlock("test", __LINE__);
  EXPECT_EQ(handled, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(control_queue_size(), 0);
}

// Signals a timer queue's owner would wake up for.
int signals_taken(semaphore& wakeup) {
  int n = 0;
  while (wakeup.wait(0) == 2) n++;
  return n;
}

// A burst of posts wakes the other half's timer thread once: the run it
// wakes takes every text queued behind the first. A post after that run
// wakes it again.
TEST(engine_control_queues, a_burst_of_posts_wakes_the_timer_thread_once) {
  reader_scope readers;
  struct target {
    timeout_queue& queue;
    void (*post)(str const&);
    void (*pump)();
    str text;
  };
  target const targets[] = {
      {sip_timeout_queue, pbxsrv_post, run_engine_pump, request("SendReinvite", "x")},
      {ctrl_timeout_queue, out_post,
       [] {
         ctrl_run_mutex.lock("test", __LINE__);
         vantrel_soap();
         ctrl_run_mutex.unlock("test", __LINE__);
       },
       soap_event_envelope("<sns:DialogEND>x</sns:DialogEND>")},
  };
  for (target const& t : targets) {
    SCOPED_TRACE(t.queue.name());
    if (t.queue.size() != 0) GTEST_SKIP() << "another test left a timer pending";
    semaphore wakeup;
    t.queue.register_wakeup(&wakeup);
    for (int i = 0; i < 10; ++i) t.post(t.text);
    EXPECT_EQ(signals_taken(wakeup), 1);
    EXPECT_EQ(t.queue.size(), 1);
    t.pump();
    t.queue.register_wakeup(&wakeup);
    t.post(t.text);
    EXPECT_EQ(signals_taken(wakeup), 1);
    t.queue.register_wakeup();
    handled.clear();
    t.pump();
    EXPECT_EQ(handled.size(), 1u);
    clear_soap_queues();
  }
}

// While a pump handles a text, the texts its handler posts to the other
// half wake that half once, when the handler is done. Call control's
// requests are handled on the control thread itself when the engine lock is
// free (no wake-up then): a StartDialog at once, inside the handler, ahead
// of the requests posted before it, the rest after it; they are left to the
// SIP timer thread when the lock is taken (a StartDialog wakes it at once
// then, and it handles them in the same order), or when a StartDialog would
// have to wait out the spacing (the requests before it are not held up for
// it). A post from another thread gives a held wake-up at once.
TEST(engine_control_queues, a_handler_wakes_the_other_half_when_it_is_done) {
  reader_scope readers;
  if (sip_timeout_queue.size() != 0 || ctrl_timeout_queue.size() != 0)
    GTEST_SKIP() << "another test left a timer pending";
  static semaphore engine_wakeup, control_wakeup;
  static std::vector<int> seen;  // engine wake-ups seen inside the handler
  static std::thread::id handled_on;
  seen.clear();
  auto run_control_pump = [] {
    ctrl_run_mutex.lock("test", __LINE__);
    vantrel_soap();
    ctrl_run_mutex.unlock("test", __LINE__);
  };
  auto dialog_end = [] { out_post(soap_event_envelope("<sns:DialogEND>x</sns:DialogEND>")); };
  set_request_reader(request_send_reinvite, [](str const& content) {
    handled.push_back(s(content));
    handled_on = std::this_thread::get_id();
  });

  // Call control's handler: three requests, the new leg, one more. The
  // engine lock is free: this thread handles all five, the new leg first,
  // the first four as the new leg is posted.
  static size_t handled_at_the_leg = 0;
  set_event_reader(event_dialog_end, [](str const&) {
    for (int i = 0; i < 3; ++i) pbxsrv_post(request("SendReinvite", "before"));
    seen.push_back(signals_taken(engine_wakeup));
    pbxsrv_post(request("StartDialog", "leg"));
    handled_at_the_leg = handled.size();
    seen.push_back(signals_taken(engine_wakeup));
    pbxsrv_post(request("SendReinvite", "after"));
    seen.push_back(signals_taken(engine_wakeup));
  });
  sip_timeout_queue.register_wakeup(&engine_wakeup);
  dialog_end();
  run_control_pump();
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(handled_at_the_leg, 4u);
  EXPECT_EQ(handled, (std::vector<std::string>{"leg", "before", "before", "before", "after"}));
  EXPECT_EQ(handled_on, std::this_thread::get_id());
  EXPECT_EQ(pbxsrv_queue_size(), 0);

  // The engine lock is taken: the timer thread is woken once, by the new
  // leg, and the requests wait for it behind the new leg.
  handled.clear();
  seen.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(6));  // past the "leg" above
  set_event_reader(event_dialog_end, [](str const&) {
    pbxsrv_post(request("SendReinvite", "x"));
    pbxsrv_post(request("SendReinvite", "y"));
    seen.push_back(signals_taken(engine_wakeup));
    pbxsrv_post(request("StartDialog", "busy leg"));
    seen.push_back(signals_taken(engine_wakeup));
  });
  std::atomic<int> engine_busy{0}, release{0};
  std::thread engine([&] {
    srv_run_mutex.lock("engine", __LINE__);
    engine_busy = 1;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    srv_run_mutex.unlock("engine", __LINE__);
  });
  while (!engine_busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  sip_timeout_queue.register_wakeup(&engine_wakeup);
  dialog_end();
  run_control_pump();
  release = 1;
  engine.join();
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
  EXPECT_EQ(signals_taken(engine_wakeup), 0);
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(pbxsrv_queue_size(), 3);
  run_engine_pump();
  EXPECT_EQ(handled, (std::vector<std::string>{"busy leg", "x", "y"}));
  clear_soap_queues();  // the timer thread's pump ran: nothing pending

  // A StartDialog within 5 ms of the one before is left to the timer
  // thread; call control does not pause for it.
  handled.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(6));  // past the "leg" above
  set_event_reader(event_dialog_end, [](str const&) {
    pbxsrv_post(request("StartDialog", "first leg"));
    pbxsrv_post(request("SendReinvite", "between"));
    pbxsrv_post(request("StartDialog", "second leg"));
  });
  sip_timeout_queue.register_wakeup(&engine_wakeup);
  dialog_end();
  run_control_pump();
  EXPECT_EQ(handled, (std::vector<std::string>{"first leg", "between"}));
  EXPECT_EQ(pbxsrv_queue_size(), 1);
  EXPECT_EQ(signals_taken(engine_wakeup), 1);
  run_engine_pump();
  EXPECT_EQ(handled, (std::vector<std::string>{"first leg", "between", "second leg"}));

  // The engine's handler holds call control's wake-up the same way; a post
  // of another thread meanwhile gives it at once.
  seen.clear();
  set_request_reader(request_send_reinvite, [](str const&) {
    out_post(soap_event_envelope("<sns:DialogEND>index</sns:DialogEND>"));
    seen.push_back(signals_taken(control_wakeup));
    std::thread([] { out_post(soap_event_envelope("<sns:DialogEND>other</sns:DialogEND>")); })
        .join();
    seen.push_back(signals_taken(control_wakeup));
  });
  ctrl_timeout_queue.register_wakeup(&control_wakeup);
  pbxsrv_post(request("SendReinvite", "x"));
  run_engine_pump();
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
  EXPECT_EQ(signals_taken(control_wakeup), 0);
  EXPECT_EQ(control_queue_size(), 2);
  sip_timeout_queue.register_wakeup();
  ctrl_timeout_queue.register_wakeup();
}

// An event posted by a thread that holds the engine lock wakes call control
// when the lock is let go entirely, or while still held once the holder has
// kept it a slice: woken earlier, call control's requests found the lock
// taken. The event keeps its place in the queue either way.
TEST(engine_control_queues, an_event_under_the_engine_lock_wakes_call_control_at_its_release) {
  reader_scope readers;
  if (ctrl_timeout_queue.size() != 0) GTEST_SKIP() << "another test left a timer pending";
  set_request_reader(request_send_reinvite, [](str const&) {
    out_post(soap_event_envelope("<sns:DialogEND>from a request</sns:DialogEND>"));
  });
  struct case_row {
    char const* name;
    void (*post)();  // called holding srv_run_mutex once
    bool slice_over;
  };
  case_row const rows[] = {
      {"posted in a nested hold",
       [] {
         srv_run_mutex.lock("test", __LINE__);
         out_post(soap_event_envelope("<sns:DialogEND>nested</sns:DialogEND>"));
         srv_run_mutex.unlock("test", __LINE__);
       },
       false},
      {"posted by a request's handler",
       [] {
         pbxsrv_post(request("SendReinvite", "x"));
         run_engine_pump();
       },
       false},
      {"kept past the slice",
       [] { out_post(soap_event_envelope("<sns:DialogEND>slice</sns:DialogEND>")); }, true},
  };
  semaphore control_wakeup;
  for (case_row const& row : rows) {
    SCOPED_TRACE(row.name);
    handled.clear();
    ctrl_timeout_queue.register_wakeup(&control_wakeup);
    srv_run_mutex.lock("test", __LINE__);
    row.post();
    EXPECT_EQ(signals_taken(control_wakeup), 0);
    EXPECT_EQ(control_queue_size(), 1);
    if (row.slice_over) {
      timespec since;
      clock_gettime(CLOCK_MONOTONIC, &since);
      since.tv_sec -= 1;
      srv_run_mutex.yield_to_waiter("test", __LINE__, since, 1);
      EXPECT_EQ(signals_taken(control_wakeup), 1);
    }
    srv_run_mutex.unlock("test", __LINE__);
    EXPECT_EQ(signals_taken(control_wakeup), row.slice_over ? 0 : 1);
    ctrl_timeout_queue.register_wakeup();
    ctrl_run_mutex.lock("test", __LINE__);
    vantrel_soap();
    ctrl_run_mutex.unlock("test", __LINE__);
    EXPECT_EQ(handled.size(), 1u);
    clear_soap_queues();
  }
}

// The requests a handler of call control posted before a new leg follow
// its StartDialog within the same hold of the engine lock: an engine thread
// that waits for the lock (the phone's answer) comes in after them, even
// when the pump's slice is over.
TEST(engine_control_queues, a_new_leg_and_the_requests_before_it_share_one_hold) {
  reader_scope readers;
  std::this_thread::sleep_for(std::chrono::milliseconds(6));  // past earlier StartDialogs
  static std::thread waiter;
  set_request_reader(request_start_dialog, [](str const& content) {
    handled.push_back(s(content));
    waiter = std::thread([] {
      srv_run_mutex.lock("waiter", __LINE__);
      handled.push_back("waiter");
      srv_run_mutex.unlock("waiter", __LINE__);
    });
    // The waiter blocks on the lock, and the 1 ms slice runs out.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  set_event_reader(event_dialog_end, [](str const&) {
    pbxsrv_post(request("SendReinvite", "codecs"));
    pbxsrv_post(request("SendReinvite", "state"));
    pbxsrv_post(request("StartDialog", "leg"));
  });
  out_post(soap_event_envelope("<sns:DialogEND>x</sns:DialogEND>"));
  ctrl_run_mutex.lock("test", __LINE__);
  vantrel_soap();
  ctrl_run_mutex.unlock("test", __LINE__);
  waiter.join();
  EXPECT_EQ(handled, (std::vector<std::string>{"leg", "codecs", "state", "waiter"}));
}

// An engine thread that holds the lock across its own work (a SIP
// connection's thread and a message) handles what that work posted right after it: in queue
// order behind a text posted before, without waking the SIP timer thread;
// a StartDialog that must wait out the spacing is left to the timer thread,
// which is woken once. Posts of other threads still wake it.
TEST(engine_control_queues, held_requests_run_on_the_posting_engine_thread) {
  reader_scope readers;
  if (sip_timeout_queue.size() != 0) GTEST_SKIP() << "another test left a timer pending";
  static semaphore engine_wakeup;
  sip_timeout_queue.register_wakeup(&engine_wakeup);
  std::thread([] { pbxsrv_post(request("SendReinvite", "earlier")); }).join();
  EXPECT_EQ(signals_taken(engine_wakeup), 1);

  srv_run_mutex.lock("test", __LINE__);
  hold_engine_requests();
  pbxsrv_post(request("SendReinvite", "policy"));
  pbxsrv_post(request("SendReinvite", "second"));
  EXPECT_EQ(signals_taken(engine_wakeup), 0);
  run_held_engine_requests();
  EXPECT_EQ(handled, (std::vector<std::string>{"earlier", "policy", "second"}));
  EXPECT_EQ(pbxsrv_queue_size(), 0);
  EXPECT_EQ(signals_taken(engine_wakeup), 0);
  // After the run nothing is held: a post wakes the timer thread at once.
  pbxsrv_post(request("SendReinvite", "later"));
  EXPECT_EQ(signals_taken(engine_wakeup), 1);
  run_engine_pump();

  // A held wake-up is given by another thread's post; a StartDialog wakes
  // at once, and the one that must wait out the spacing is left to the
  // timer thread.
  handled.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(6));
  hold_engine_requests();
  pbxsrv_post(request("SendReinvite", "a"));
  EXPECT_EQ(signals_taken(engine_wakeup), 0);
  run_held_engine_requests();
  EXPECT_EQ(handled, (std::vector<std::string>{"a"}));
  hold_engine_requests();
  pbxsrv_post(request("SendReinvite", "b"));
  std::thread([] { pbxsrv_post(request("SendReinvite", "other thread")); }).join();
  EXPECT_EQ(signals_taken(engine_wakeup), 1);  // the held wake-up is given
  run_held_engine_requests();
  EXPECT_EQ(handled, (std::vector<std::string>{"a", "b", "other thread"}));
  handled.clear();
  hold_engine_requests();
  std::this_thread::sleep_for(std::chrono::milliseconds(6));
  pbxsrv_post(request("StartDialog", "first leg"));
  pbxsrv_post(request("StartDialog", "second leg"));
  run_held_engine_requests();
  EXPECT_EQ(handled, (std::vector<std::string>{"first leg"}));
  EXPECT_EQ(signals_taken(engine_wakeup), 1);
  srv_run_mutex.unlock("test", __LINE__);
  run_engine_pump();
  EXPECT_EQ(handled, (std::vector<std::string>{"first leg", "second leg"}));
  sip_timeout_queue.register_wakeup();
}

// The SIP thread keeps the wake-up its events owe call control and, about
// to wait, handles a registration's events and a new dialog's questions
// itself when call control's lock is free: the event and the request its
// handler posts run on that thread, in order, waking neither timer thread.
// With the lock taken or no budget the wake-up is given; past the budget,
// or from the event of a call under way on, the rest is left to call
// control's thread, in order.
TEST(engine_control_queues, the_sip_thread_handles_registrations_and_new_dialogs_itself) {
  reader_scope readers;
  if (sip_timeout_queue.size() != 0 || ctrl_timeout_queue.size() != 0)
    GTEST_SKIP() << "another test left a timer pending";
  soap_reader const expires = get_event_reader(event_register_expires);
  soap_reader const dialog_policy = get_event_reader(event_get_dialog_policy);
  soap_reader const dialog_state = get_event_reader(event_get_dialog_state);
  static std::thread::id handled_on;
  auto const answer = [](str const& content) {
    handled.push_back(s(content));
    handled_on = std::this_thread::get_id();
    answer_with_reinvite(content);
  };
  set_event_reader(event_register_expires, answer);
  set_event_reader(event_dialog_end, answer);
  set_event_reader(event_get_dialog_policy, answer);
  set_event_reader(event_get_dialog_state, answer);
  semaphore engine_wakeup, control_wakeup;
  struct case_row {
    char const* name;
    char const* second;  // the second event's element
    bool control_busy;   // another thread holds ctrl_run_mutex
    int64_t budget_ns;
    std::vector<std::string> handled_here;
    int control_wakes;
  };
  // A budget far beyond the work, or so small that the first event spends
  // it: the outcome does not depend on the machine's speed.
  int64_t const ample = 60'000'000'000;
  std::vector<std::string> const both{"one", "answer to one", "two", "answer to two"};
  std::vector<std::string> const first{"one", "answer to one"};
  case_row const rows[] = {
      {"call control idle", "RegisterExpires", false, ample, both, 0},
      {"call control busy", "RegisterExpires", true, ample, {}, 1},
      {"no budget", "RegisterExpires", false, 0, {}, 1},
      {"budget spent by the first", "RegisterExpires", false, 1, first, 1},
      {"a new dialog's policy", "GetDialogPolicy", false, ample, both, 0},
      {"a new dialog's state", "GetDialogState", false, ample, both, 0},
      {"a call's event", "DialogEND", false, ample, first, 1},
  };
  for (case_row const& row : rows) {
    SCOPED_TRACE(row.name);
    handled.clear();
    sip_timeout_queue.register_wakeup(&engine_wakeup);
    ctrl_timeout_queue.register_wakeup(&control_wakeup);
    srv_run_mutex.lock("test", __LINE__);
    out_post(soap_event_envelope("<sns:RegisterExpires>one</sns:RegisterExpires>"));
    out_post(soap_event_envelope(str("<sns:") + row.second + ">two</sns:" + row.second + ">"));
    EXPECT_TRUE(keep_control_wake());
    EXPECT_FALSE(keep_control_wake());  // taken over once
    srv_run_mutex.unlock("test", __LINE__);
    EXPECT_EQ(signals_taken(control_wakeup), 0);  // the lock's hook gave none

    std::atomic<int> holding{0}, release{0};
    std::thread control;
    if (row.control_busy) {
      control = std::thread([&] {
        ctrl_run_mutex.lock("control", __LINE__);
        holding = 1;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ctrl_run_mutex.unlock("control", __LINE__);
      });
      while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run_control_events_here(row.budget_ns);
    release = 1;
    if (control.joinable()) control.join();
    EXPECT_EQ(handled, row.handled_here);
    if (!row.handled_here.empty()) {
      EXPECT_EQ(handled_on, std::this_thread::get_id());
    }
    EXPECT_EQ(signals_taken(engine_wakeup), 0);
    EXPECT_EQ(signals_taken(control_wakeup), row.control_wakes);
    EXPECT_EQ(pbxsrv_queue_size(), 0);
    // What is left waits in order for call control's thread.
    std::vector<std::string> all = handled;
    handled.clear();
    ctrl_run_mutex.lock("test", __LINE__);
    vantrel_soap();
    ctrl_run_mutex.unlock("test", __LINE__);
    all.insert(all.end(), handled.begin(), handled.end());
    EXPECT_EQ(all, both);
    sip_timeout_queue.register_wakeup();
    ctrl_timeout_queue.register_wakeup();
    clear_soap_queues();
  }
  set_event_reader(event_register_expires, expires);
  set_event_reader(event_get_dialog_policy, dialog_policy);
  set_event_reader(event_get_dialog_state, dialog_state);
}

// While the SIP thread holds the engine lock for what it received, call
// control's handler leaves its requests to it instead of waking the SIP
// timer thread; the SIP thread handles them, in order, before it lets the
// lock go. Without that promise the timer thread is woken as ever.
TEST(engine_control_queues, requests_wait_for_the_sip_thread_that_holds_the_lock) {
  reader_scope readers;
  if (sip_timeout_queue.size() != 0) GTEST_SKIP() << "another test left a timer pending";
  set_event_reader(event_dialog_end, answer_with_reinvite);
  semaphore engine_wakeup;
  for (bool const promised : {true, false}) {
    SCOPED_TRACE(promised ? "promised" : "not promised");
    handled.clear();
    sip_timeout_queue.register_wakeup(&engine_wakeup);
    std::atomic<int> holding{0}, release{0};
    std::thread sip([&] {
      srv_run_mutex.lock("sip", __LINE__);
      if (promised) expect_engine_pump();
      holding = 1;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      run_engine_queue_here();
      srv_run_mutex.unlock("sip", __LINE__);
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    out_post(soap_event_envelope("<sns:DialogEND>x</sns:DialogEND>"));
    out_post(soap_event_envelope("<sns:DialogEND>y</sns:DialogEND>"));
    ctrl_run_mutex.lock("test", __LINE__);
    vantrel_soap();
    ctrl_run_mutex.unlock("test", __LINE__);
    EXPECT_EQ(signals_taken(engine_wakeup), promised ? 0 : 1);
    EXPECT_EQ(pbxsrv_queue_size(), 2);
    release = 1;
    sip.join();
    std::vector<std::string> const answers{"answer to x", "answer to y"};
    if (promised) {
      EXPECT_EQ(handled, answers);
    } else {
      EXPECT_TRUE(handled.empty());
      run_engine_pump();
      EXPECT_EQ(handled, answers);
    }
    sip_timeout_queue.register_wakeup();
    clear_soap_queues();
  }
}

// Between two datagrams the SIP thread sends what call control answered
// meanwhile, and its promise stands: what call control answers after that
// is still left to it (no wake-up of the timer thread), for the next stop
// or the end of its hold.
TEST(engine_control_queues, the_sip_thread_sends_answers_between_datagrams) {
  reader_scope readers;
  if (sip_timeout_queue.size() != 0) GTEST_SKIP() << "another test left a timer pending";
  set_event_reader(event_dialog_end, answer_with_reinvite);
  semaphore engine_wakeup;
  handled.clear();
  sip_timeout_queue.register_wakeup(&engine_wakeup);
  std::atomic<int> stage{0};
  auto wait_for = [&stage](int n) {
    for (int i = 0; i < 10000 && stage.load() < n; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::thread sip([&] {
    srv_run_mutex.lock("sip", __LINE__);
    expect_engine_pump();
    stage = 1;
    wait_for(2);
    run_owed_engine_requests();  // between two datagrams
    stage = 3;
    wait_for(4);
    run_engine_queue_here();  // the hold ends
    srv_run_mutex.unlock("sip", __LINE__);
  });
  auto answer = [](char const* content) {
    out_post(soap_event_envelope((std::string("<sns:DialogEND>") + content + "</sns:DialogEND>").c_str()));
    ctrl_run_mutex.lock("test", __LINE__);
    vantrel_soap();
    ctrl_run_mutex.unlock("test", __LINE__);
  };
  wait_for(1);
  answer("x");
  EXPECT_TRUE(handled.empty());
  stage = 2;
  wait_for(3);
  EXPECT_EQ(handled, std::vector<std::string>{"answer to x"});
  answer("y");
  EXPECT_EQ(pbxsrv_queue_size(), 1);
  stage = 4;
  sip.join();
  EXPECT_EQ(handled, (std::vector<std::string>{"answer to x", "answer to y"}));
  EXPECT_EQ(signals_taken(engine_wakeup), 0);
  sip_timeout_queue.register_wakeup();
  clear_soap_queues();
}

// Voluntary context switches of the calling thread so far. Each pause is a
// sleep and so one switch: counting them shows whether the pump paused
// after each request without timing it (a slow build or a loaded machine
// stretches the work, not the count).
long voluntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// When each text was handled, by the clock and by the pump thread's
// voluntary switches.
struct handled_at {
  std::string content;
  clock_type::time_point when;
  long switches;
};
std::vector<handled_at> handled_times;

void record_time(str const& content) {
  handled_times.push_back(handled_at{s(content), clock_type::now(), voluntary_switches()});
}

// `record` and `record_time` both.
void record_with_time(str const& content) {
  record(content);
  record_time(content);
}

// StartDialogs are handled at least 5 ms apart, with the engine lock let go
// meanwhile; other requests are not paced. The spacing is checked by the
// clock as a lower bound only (a loaded machine may stretch the work so far
// that no pause is left to take, which a count of sleeps would call a fault).
TEST(engine_control_queues, start_dialog_pacing_and_lock_release) {
  reader_scope readers;
  for (int i = 0; i < 10; ++i) pbxsrv_post(request("SendReinvite", "x"));
  long const before_plain = voluntary_switches();
  run_engine_pump();
  long const plain_switches = voluntary_switches() - before_plain;

  handled_times.clear();
  set_request_reader(request_start_dialog, record_with_time);
  for (int i = 0; i < 10; ++i) pbxsrv_post(request("StartDialog", "x"));
  // Another engine thread gets srv_run_mutex while the pump works through
  // the paced requests.
  std::atomic<int> other_ran{0};
  std::atomic<int> pump_done{0};
  std::thread other([&] {
    while (!pump_done) {
      srv_run_mutex.lock("other", __LINE__);
      if (!pump_done && !handled.empty() && handled.size() < 20) other_ran = 1;
      srv_run_mutex.unlock("other", __LINE__);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto const t0 = clock_type::now();
  run_engine_pump();
  auto const paced = clock_type::now() - t0;
  pump_done = 1;
  other.join();

  EXPECT_EQ(handled.size(), 20u);
  EXPECT_GE(paced, std::chrono::milliseconds(45));  // nine gaps of 5 ms
  ASSERT_EQ(handled_times.size(), 10u);
  for (size_t i = 1; i < handled_times.size(); ++i) {
    EXPECT_GE(handled_times[i].when - handled_times[i - 1].when, std::chrono::milliseconds(5)) << i;
  }
  EXPECT_LT(plain_switches, 9);  // no pause before the other requests
  EXPECT_EQ(other_ran, 1);
}

// A text between two StartDialogs (the ringing of the new leg to relay) is
// handled at once; only the next StartDialog waits out the 5 ms.
TEST(engine_control_queues, only_the_next_start_dialog_waits) {
  reader_scope readers;
  handled_times.clear();
  set_request_reader(request_send_reinvite, record_time);
  set_request_reader(request_start_dialog, record_time);
  pbxsrv_post(request("StartDialog", "a"));
  pbxsrv_post(request("SendReinvite", "b"));
  pbxsrv_post(request("SendReinvite", "c"));
  pbxsrv_post(request("StartDialog", "d"));
  run_engine_pump();
  ASSERT_EQ(handled_times.size(), 4u);
  EXPECT_EQ(handled_times[2].content, "c");
  EXPECT_EQ(handled_times[2].switches, handled_times[0].switches);  // no sleep before b and c
  EXPECT_GE(handled_times[3].when - handled_times[0].when, std::chrono::milliseconds(5));

  // A StartDialog that comes after the 5 ms does not wait.
  handled_times.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(6));
  pbxsrv_post(request("SendReinvite", "e"));
  pbxsrv_post(request("StartDialog", "f"));
  run_engine_pump();
  ASSERT_EQ(handled_times.size(), 2u);
  EXPECT_EQ(handled_times[1].switches, handled_times[0].switches);
}

TEST(engine_control_queues, posting_never_waits_for_a_run_mutex) {
  reader_scope readers;
  srv_run_mutex.lock("test", __LINE__);
  ctrl_run_mutex.lock("test", __LINE__);
  auto posted = std::async(std::launch::async, [] {
    for (int i = 0; i < 1000; ++i) {
      pbxsrv_post(request("SendReinvite", "x"));
      out_post(soap_event_envelope("<sns:DialogEND>y</sns:DialogEND>"));
    }
  });
  EXPECT_EQ(posted.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ctrl_run_mutex.unlock("test", __LINE__);
  srv_run_mutex.unlock("test", __LINE__);
  EXPECT_EQ(pbxsrv_queue_size(), 1000);
  EXPECT_EQ(control_queue_size(), 1000);
}

// A post hands the text to the timer thread of the other half: the reader
// runs there, under that half's run mutex.
TEST(engine_control_queues, posts_run_on_the_timer_threads) {
  reader_scope readers;
  std::atomic<int> stop{0};
  std::thread sip([&] { sip_timeout_queue.run(&srv_run_mutex, "sip_timer", stop); });
  std::thread ctrl([&] { ctrl_timeout_queue.run(&ctrl_run_mutex, "ctrl_timer", stop); });
  static std::atomic<int> engine_owned{0}, control_owned{0};
  static std::thread::id engine_thread, control_thread;
  set_request_reader(request_send_reinvite, [](str const&) {
    engine_owned = srv_run_mutex.owned_by_caller();
    engine_thread = std::this_thread::get_id();
  });
  set_event_reader(event_dialog_end, [](str const&) {
    control_owned = ctrl_run_mutex.owned_by_caller();
    control_thread = std::this_thread::get_id();
  });
  pbxsrv_post(request("SendReinvite", "x"));
  out_post(soap_event_envelope("<sns:DialogEND/>"));
  for (int i = 0; i < 500 && (pbxsrv_queue_size() || control_queue_size() || !engine_owned ||
                              !control_owned);
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::thread::id const sip_id = sip.get_id(), ctrl_id = ctrl.get_id();
  stop = 1;
  sip_timeout_queue.wake();
  ctrl_timeout_queue.wake();
  sip.join();
  ctrl.join();
  EXPECT_EQ(engine_owned, 1);
  EXPECT_EQ(control_owned, 1);
  EXPECT_EQ(engine_thread, sip_id);
  EXPECT_EQ(control_thread, ctrl_id);
}

// Posts from several threads while the timer thread pumps: no text is left
// behind, also when a post meets a pump that is about to leave (only the
// post that finds a queue empty schedules its pump, and the control pump
// takes its texts in batches).
TEST(engine_control_queues, no_text_is_left_behind_by_racing_posts) {
  static std::atomic<int> count{0};
  struct {
    char const* name;
    timeout_queue& timer;
    mutex& run_mutex;
    void (*post_one)();
    int (*waiting)();
  } const queues[] = {
      {"engine", sip_timeout_queue, srv_run_mutex,
       [] { pbxsrv_post(request("SendReinvite", "x")); }, pbxsrv_queue_size},
      {"control", ctrl_timeout_queue, ctrl_run_mutex,
       [] { out_post(soap_event_envelope("<sns:DialogEND>x</sns:DialogEND>")); },
       control_queue_size},
  };
  for (auto const& q : queues) {
    SCOPED_TRACE(q.name);
    reader_scope readers;
    std::atomic<int> stop{0};
    std::thread pump([&] { q.timer.run(&q.run_mutex, "timer", stop); });
    count = 0;
    set_request_reader(request_send_reinvite, [](str const&) { ++count; });
    set_event_reader(event_dialog_end, [](str const&) { ++count; });
    constexpr int per_thread = 3000;
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t) {
      posters.emplace_back([&q] {
        for (int i = 0; i < per_thread; ++i) {
          q.post_one();
          if (i % 64 == 0) std::this_thread::yield();
        }
      });
    }
    for (auto& poster : posters) poster.join();
    for (int i = 0; i < 1000 && count < 3 * per_thread; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = 1;
    q.timer.wake();
    pump.join();
    EXPECT_EQ(count, 3 * per_thread);
    EXPECT_EQ(q.waiting(), 0);
  }
}

// pbxsrv_stop freezes the engine for good: it keeps srv_run_mutex and
// switches logging off. Run in a child process, which it leaves frozen.
TEST(engine_control_queues, stop_freezes_the_engine) {
  EXPECT_EXIT(
      {
        server_running = 1;
        pbxsrv_stop();
        std::atomic<int> taken{0};
        std::thread other([&] {
          if (srv_run_mutex.try_lock_plain()) {
            taken = 1;
            srv_run_mutex.unlock_plain();
          }
        });
        other.join();
        // _exit: the frozen lock is never destroyed (no lock report).
        _exit(taken == 0 && log_enabled(log_general, 0) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vantrel
