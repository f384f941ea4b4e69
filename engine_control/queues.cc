// The engine and control text queues and their pumps.
#include "engine_control/queues.h"

#include <time.h>

#include <atomic>
#include <list>
#include <string_view>
#include <vector>

#include "config/run_mutex.h"
#include "engine_control/dispatch.h"
#include "engine_control/register_policy_cache.h"
#include "foundation/log.h"
#include "foundation/mutex.h"
#include "foundation/timeout.h"

namespace vantrel {

namespace {

// A text of a queue. `joined`: handled right after the text before it,
// within the same hold of the engine lock (no other engine thread between).
struct queued_text {
  str text;
  bool joined = false;
};

// A queue of texts with its own leaf lock and the one timeout that schedules
// its pump.
struct text_queue {
  mutex lock;
  std::list<queued_text> texts;  // guarded by lock
  // A post held back the wake-up of the pump (see `held_queue`); the next
  // post from another thread, or the end of the holding text, gives it.
  bool owed = false;  // guarded by lock
  timeout job;
};

text_queue engine_queue;
text_queue control_queue;

// Set while the SIP thread holds srv_run_mutex for what it received: it
// handles the engine queue before it lets the lock go when a handler of
// call control left requests to it (`engine_pump_owed`) instead of waking
// the SIP timer thread, which would only wait for the lock. Both guarded
// by engine_queue.lock.
bool engine_pump_coming = false;
bool engine_pump_owed = false;

// The queue of the other half while this thread's pump handles a text: the
// texts that handler posts wake the other half once, when it is done, so
// that the other timer thread does not take the CPU from the handler for
// each of them (call control sends four to seven requests for one new
// call; the engine tells call control the new leg's index before it sends
// the INVITE).
thread_local text_queue* held_queue = nullptr;
// Whether the handler that holds `held_queue` has posted to it.
thread_local bool held_posted = false;
// Whether this thread is call control's, inside a handler of an event.
thread_local bool in_control_handler = false;
// The requests call control's handler posted and the engine queue has not
// got yet: they enter it behind the handler's next StartDialog, or when the
// handler returns.
thread_local std::vector<str> control_requests;

// Runs the queue's pump with delay 0 on its timer thread.
void schedule(text_queue& q) {
  if (&q == &engine_queue)
    q.job.callback(sip_timeout_queue, int64_t{0}, callback_argument(pbxsrv_soap));
  else
    q.job.callback(ctrl_timeout_queue, int64_t{0}, callback_argument(vantrel_soap));
}

// Whether this thread owes call control's pump the wake-up of an event it
// posted holding srv_run_mutex (`control_queue.owed` then says whether it
// is still owed: a post of another thread may have given it).
thread_local bool control_wake_held = false;

// srv_run_mutex's wake hook: gives the wake-up this thread held back.
void give_held_control_wake() {
  if (!control_wake_held) return;
  control_wake_held = false;
  bool wake;
  {
    mutex_guard guard(control_queue.lock, "give_held_control_wake", __LINE__);
    wake = control_queue.owed;
    control_queue.owed = false;
  }
  if (wake) schedule(control_queue);
}

// An event posted by a thread that holds srv_run_mutex wakes call control
// only when that thread lets the lock go (or has kept it a slice, see
// `mutex::yield_to_waiter`): woken at once, call control's thread took the
// processor from the engine thread, ran its handler, and found the lock
// still held for the requests it posted (for a new call, its StartDialog
// then waited for the SIP timer thread). True when the wake-up waits.
bool hold_control_wake(text_queue const& q) {
  if (&q != &control_queue || !srv_run_mutex.owned_by_caller()) return false;
  static bool const installed = [] {
    srv_run_mutex.set_wake_hook(give_held_control_wake);
    return true;
  }();
  static_cast<void>(installed);
  control_wake_held = true;
  return true;
}

// `urgent`: the text wakes the other half at once also while held.
// `joined`: the texts after the first are handled right after it (see
// `queued_text`).
void post(text_queue& q, str const* texts, size_t n, char const* label, bool urgent,
          bool joined) {
  if (n == 0) return;
  bool wake;
  {
    mutex_guard guard(q.lock, label, __LINE__);
    bool const was_empty = q.texts.empty();
    for (size_t i = 0; i < n; ++i) q.texts.push_back({texts[i], joined && i > 0});
    if (held_queue == &q) held_posted = true;
    if ((held_queue == &q && !urgent) || hold_control_wake(q)) {
      if (was_empty) q.owed = true;
      wake = false;
    } else {
      // Only the post that makes the queue non-empty schedules the pump: a
      // pump that is pending or running takes every text queued behind the
      // first before it leaves (it looks at the queue under its lock), so
      // the other posts neither move the job nor wake the timer thread.
      wake = was_empty || q.owed;
      q.owed = false;
    }
  }
  if (wake) schedule(q);
}

void post(text_queue& q, str const& text, char const* label, bool urgent) {
  post(q, &text, 1, label, urgent, false);
}

// Handles one text with the other half's wake-ups held until it is done.
template <typename handler>
auto holding_wakes(text_queue& other, handler const& handle) {
  text_queue* const outer = held_queue;
  held_queue = &other;
  auto const result = handle();
  held_queue = outer;
  bool wake;
  {
    mutex_guard guard(other.lock, "holding_wakes", __LINE__);
    wake = other.owed;
    if (wake && hold_control_wake(other)) wake = false;
    if (wake) other.owed = false;
  }
  if (wake) schedule(other);
  return result;
}

int size_of(text_queue& q, char const* label) {
  mutex_guard guard(q.lock, label, __LINE__);
  return static_cast<int>(q.texts.size());
}

constexpr int64_t start_spacing_ns = 5'000'000;

// The real monotonic clock: the spacing is a real pause, whatever the tests
// do to the program's clock.
int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// When the last text that held a StartDialog was handled (0: none yet);
// the pump writes it under srv_run_mutex, call control's posts read it.
std::atomic<int64_t> last_start_ns{0};

// Nanoseconds still to wait before the next StartDialog text.
int64_t start_spacing_left_ns() {
  int64_t const last = last_start_ns.load(std::memory_order_relaxed);
  if (last == 0) return 0;
  return start_spacing_ns - (monotonic_ns() - last);
}

void sleep_ns(int64_t ns) {
  timespec t{0, static_cast<long>(ns)};
  while (nanosleep(&t, &t) != 0) {
  }
}

// Whether a request text holds a StartDialog; a text that merely names it
// elsewhere is handled as one, which only costs a pause.
bool holds_start_dialog(str const& text) { return text.find(str("StartDialog")) >= 0; }

void run_engine_after_handler();

// Hands call control's held requests to the engine queue; `first`, when
// not empty, goes ahead of them and they are joined to it.
void post_control_requests(str const& first) {
  std::vector<str> texts;
  texts.swap(control_requests);
  if (!first.empty()) texts.insert(texts.begin(), first);
  post(engine_queue, texts.data(), texts.size(), "pbxsrv_post", false, !first.empty());
}

}  // namespace

// A new leg's StartDialog is the one request that a call waits for: it
// wakes the engine at once. Posted by a handler of call control, it is
// handled right away on that thread when the engine lock is free (the rest
// of the handler, timers and states, can wait for the phone's INVITE;
// the SIP timer thread's wake-up took longer than the INVITE itself), and
// ahead of the requests the handler posted before it (the caller's codecs
// and state: the phone's INVITE does not depend on them), which follow it
// within the same hold of the engine lock, so the phone's answer finds them
// done. A StartDialog that must wait out the spacing keeps its place
// behind them: they are not held up for it.
void pbxsrv_post(str const& text) {
  if (in_control_handler && held_queue == &engine_queue) {
    held_posted = true;
    if (!holds_start_dialog(text)) {
      control_requests.push_back(text);
      return;
    }
    if (start_spacing_left_ns() > 0) {
      control_requests.push_back(text);
      post_control_requests(str());
    } else {
      post_control_requests(text);
    }
    run_engine_after_handler();
    return;
  }
  post(engine_queue, text, "pbxsrv_post", holds_start_dialog(text));
}

void out_post(str const& text) { post(control_queue, text, "out_post", false); }

namespace {

// Handles the engine's texts in order; the caller holds srv_run_mutex.
// Without `may_pause` it stops before a StartDialog that would have to wait
// out the spacing and returns true: texts are left for the timer thread.
bool pump_engine(bool may_pause) VANTREL_REQUIRES(srv_run_mutex) {
  // The engine lock is handed to a waiting SIP or media thread once the
  // pump has kept it this long (the SIP thread's slice).
  constexpr int lock_slice_ms = 1;
  timespec held_since;
  clock_gettime(CLOCK_MONOTONIC, &held_since);
  engine_queue.lock.lock("pbxsrv_soap", __LINE__);
  while (!engine_queue.texts.empty()) {
    str const text = engine_queue.texts.front().text;
    if (!may_pause && holds_start_dialog(text) && start_spacing_left_ns() > 0) {
      engine_queue.lock.unlock("pbxsrv_soap", __LINE__);
      return true;
    }
    engine_queue.texts.pop_front();
    engine_queue.lock.unlock("pbxsrv_soap", __LINE__);
    // New outgoing dialogs are spaced by a short pause so that a burst of
    // them is spread out; the pause is taken before the next such text, so
    // the texts between (a ringing or an answer to relay) are not held up.
    if (holds_start_dialog(text)) {
      int64_t const left = start_spacing_left_ns();
      if (left > 0) {
        srv_run_mutex.unlock("pbxsrv_soap", __LINE__);
        sleep_ns(left);
        srv_run_mutex.lock("pbxsrv_soap", __LINE__);
      }
    }
    if (holding_wakes(control_queue, [&] { return handle_soap_request(text); }))
      last_start_ns.store(monotonic_ns(), std::memory_order_relaxed);
    // Other engine threads run between two requests (not before a joined
    // one): one waiting for the lock gets it before the next text once the
    // slice is over.
    engine_queue.lock.lock("pbxsrv_soap", __LINE__);
    if (engine_queue.texts.empty() || engine_queue.texts.front().joined) continue;
    engine_queue.lock.unlock("pbxsrv_soap", __LINE__);
    srv_run_mutex.yield_to_waiter("pbxsrv_soap", __LINE__, held_since, lock_slice_ms);
    engine_queue.lock.lock("pbxsrv_soap", __LINE__);
  }
  engine_queue.lock.unlock("pbxsrv_soap", __LINE__);
  return false;
}

// Takes srv_run_mutex when it is free, without waiting. The plain try-lock
// keeps no records, so the lock is taken again the traced way (it is
// recursive) and the plain hold let go: the pump's own release and
// hand-over then keep the lock's records right.
bool try_engine_lock() VANTREL_TRY_ACQUIRE(true, srv_run_mutex) VANTREL_NO_THREAD_SAFETY_ANALYSIS {
  if (!srv_run_mutex.try_lock_plain()) return false;
  srv_run_mutex.lock("run_engine_after_handler", __LINE__);
  srv_run_mutex.unlock_plain();
  return true;
}

// After a handler of call control: the requests it posted are handled on
// this thread when the engine lock is free (call control may take it, see
// foundation/lock_order.h), which spares the wake-up of the SIP timer
// thread, the largest part of a hop on an idle machine; otherwise the timer
// thread is woken, and it takes what this thread leaves (a StartDialog that
// must wait out the spacing: call control never pauses).
void run_engine_after_handler() {
  if (!held_posted) return;
  held_posted = false;
  bool waiting, owed;
  {
    mutex_guard guard(engine_queue.lock, "run_engine_after_handler", __LINE__);
    waiting = !engine_queue.texts.empty();
    owed = engine_queue.owed;
    engine_queue.owed = false;
  }
  if (!waiting) return;
  if (try_engine_lock()) {
    bool const left = pump_engine(false);
    srv_run_mutex.unlock("run_engine_after_handler", __LINE__);
    if (left && !engine_queue.job.pending()) schedule(engine_queue);
    return;
  }
  if (!owed) return;
  {
    mutex_guard guard(engine_queue.lock, "run_engine_after_handler", __LINE__);
    if (engine_pump_coming) {
      engine_pump_owed = true;
      return;
    }
  }
  schedule(engine_queue);
}

}  // namespace

void hold_engine_requests() {
  held_queue = &engine_queue;
  held_posted = false;
}

void run_held_engine_requests() {
  if (held_queue == &engine_queue) held_queue = nullptr;
  if (!held_posted) return;
  held_posted = false;
  bool waiting;
  {
    mutex_guard guard(engine_queue.lock, "run_held_engine_requests", __LINE__);
    waiting = !engine_queue.texts.empty();
    // The wake-up this thread held is not needed: it takes the texts now. A
    // post of another thread from here on finds the queue busy or wakes the
    // timer thread itself.
    engine_queue.owed = false;
  }
  if (!waiting) return;
  bool const left = pump_engine(false);
  if (left && !engine_queue.job.pending()) schedule(engine_queue);
}

void expect_engine_pump() {
  mutex_guard guard(engine_queue.lock, "expect_engine_pump", __LINE__);
  engine_pump_coming = true;
}

namespace {

// The engine queue in order when a handler of call control left its
// requests to the SIP thread; `coming` stays the promise for what follows.
void run_owed_engine_queue(bool coming) VANTREL_REQUIRES(srv_run_mutex) {
  bool owed, waiting;
  {
    mutex_guard guard(engine_queue.lock, "run_owed_engine_queue", __LINE__);
    engine_pump_coming = coming;
    owed = engine_pump_owed;
    engine_pump_owed = false;
    waiting = !engine_queue.texts.empty();
  }
  if (!owed || !waiting) return;
  bool const left = pump_engine(false);
  if (left && !engine_queue.job.pending()) schedule(engine_queue);
}

}  // namespace

void run_engine_queue_here() { run_owed_engine_queue(false); }

void run_owed_engine_requests() { run_owed_engine_queue(true); }

void pbxsrv_soap() {
  srv_run_mutex.must_own("pbxsrv_soap", __LINE__);
  static_cast<void>(pump_engine(true));
}

namespace {

// One event through call control's handler; the requests it posts are
// handled after it (see `run_engine_after_handler`). ctrl_run_mutex held.
void handle_event(str const& text) {
  text_queue* const outer = held_queue;
  held_queue = &engine_queue;
  held_posted = false;
  in_control_handler = true;
  handle_soap_event(text);
  post_control_requests(str());
  in_control_handler = false;
  held_queue = outer;
  run_engine_after_handler();
}

// Takes ctrl_run_mutex when it is free, without waiting (the traced way,
// as `try_engine_lock`).
bool try_control_lock() VANTREL_TRY_ACQUIRE(true, ctrl_run_mutex) VANTREL_NO_THREAD_SAFETY_ANALYSIS {
  if (!ctrl_run_mutex.try_lock_plain()) return false;
  ctrl_run_mutex.lock("run_control_events_here", __LINE__);
  ctrl_run_mutex.unlock_plain();
  return true;
}

}  // namespace

void vantrel_soap() {
  // Every text waiting is taken at one lock taking, so the engine threads
  // that post meanwhile wait for the queue's lock once per batch, not once
  // per text.
  std::list<queued_text> batch;
  for (;;) {
    {
      mutex_guard guard(control_queue.lock, "vantrel_soap", __LINE__);
      if (control_queue.texts.empty()) return;
      batch.swap(control_queue.texts);
    }
    for (queued_text const& queued : batch) handle_event(queued.text);
    batch.clear();
  }
}

namespace {

// Whether an event is one the SIP thread may handle itself: a registration's
// (its policy, its request, a refresh, an expiry: short table work) or a new
// dialog's question (its policy, its state: a phone waits for the challenge
// or the call's first ring). The events of calls under way (which may write
// records) are left to call control's thread.
bool sip_thread_event(str const& text) {
  std::string_view const v = text.view();
  size_t const at = v.find("<sns:");
  if (at == std::string_view::npos) return false;
  std::string_view const name = v.substr(at + 5);
  for (std::string_view const known : {"GetRegisterPolicy>", "RegisterRequest>", "RRU>",
                                       "RegisterExpires>", "GetDialogPolicy>", "GetDialogState>"}) {
    if (name.substr(0, known.size()) == known) return true;
  }
  return false;
}

}  // namespace

bool keep_control_wake() {
  if (!control_wake_held) return false;
  control_wake_held = false;
  return true;
}

void run_control_events_here(int64_t budget_ns) {
  if (budget_ns <= 0 || !try_control_lock()) {
    // Call control's thread is at work (or a web thread holds its lock):
    // the wake-up this thread kept is given as the lock's hook would have.
    bool wake;
    {
      mutex_guard guard(control_queue.lock, "run_control_events_here", __LINE__);
      wake = control_queue.owed;
      control_queue.owed = false;
    }
    if (wake) schedule(control_queue);
    return;
  }
  int64_t const began = monotonic_ns();
  bool left = false;
  for (bool first = true;; first = false) {
    str text;
    {
      mutex_guard guard(control_queue.lock, "run_control_events_here", __LINE__);
      // Nobody needs waking for what this thread takes now; a post from
      // here on finds the queue busy or empty and acts as ever.
      control_queue.owed = false;
      if (control_queue.texts.empty()) break;
      if ((!first && monotonic_ns() - began >= budget_ns) ||
          !sip_thread_event(control_queue.texts.front().text)) {
        left = true;
        break;
      }
      text = control_queue.texts.front().text;
      control_queue.texts.pop_front();
    }
    handle_event(text);
  }
  ctrl_run_mutex.unlock("run_control_events_here", __LINE__);
  // The rest is call control's thread's, in the order it waits.
  if (left) schedule(control_queue);
}

int pbxsrv_queue_size() { return size_of(engine_queue, "pbxsrv_queue_size"); }
int control_queue_size() { return size_of(control_queue, "control_queue_size"); }

void pbxsrv_stop() {
  srv_run_mutex.lock("pbxsrv_stop", __LINE__);
  logging_active = 0;
}

namespace {

str take_front(text_queue& q) {
  mutex_guard guard(q.lock, "take_text", __LINE__);
  if (q.texts.empty()) return str();
  str const text = q.texts.front().text;
  q.texts.pop_front();
  return text;
}

}  // namespace

str take_request_text() { return take_front(engine_queue); }
str take_event_text() { return take_front(control_queue); }

void clear_soap_queues() {
  control_requests.clear();
  for (text_queue* q : {&engine_queue, &control_queue}) {
    q->job.clear();
    mutex_guard guard(q->lock, "clear_soap_queues", __LINE__);
    q->texts.clear();
    q->owed = false;
  }
  {
    mutex_guard guard(engine_queue.lock, "clear_soap_queues", __LINE__);
    engine_pump_owed = false;
  }
  clear_register_policy_cache();
}

}  // namespace vantrel
