// One-shot timers on time-ordered queues and the owner-thread loop.
#include "foundation/timeout.h"

#include <cstdint>
#include <new>

#include "foundation/never_destroyed.h"

namespace vantrel {

std::atomic<int> timeout_objects{0};
std::atomic<int> callback_objects{0};

namespace {

int timeout_sequence = 1;  // guarded by timeout_mutex

// Timeouts that are globals of other files may be destroyed after this
// file's globals at exit: the lock and the queues stay valid.
constinit never_destroyed<mutex> timeout_mutex_storage;
constinit never_destroyed<timeout_queue> ctrl_queue_storage("http_thread_queue");
constinit never_destroyed<timeout_queue> sip_queue_storage("sip_thread_queue");
constinit never_destroyed<timeout_queue> rtp_queue_storage("rtp_thread_queue");

}  // namespace

mutex& timeout_mutex = timeout_mutex_storage.value;
timeout_queue& ctrl_timeout_queue = ctrl_queue_storage.value;
timeout_queue& sip_timeout_queue = sip_queue_storage.value;
timeout_queue& rtp_timeout_queue = rtp_queue_storage.value;

// ---- callback_argument -------------------------------------------------------

callback_argument::callback_argument() { callback_objects++; }

callback_argument::callback_argument(function0 f) : kind_(1), function_(f) { callback_objects++; }

callback_argument::callback_argument(function_s f, str const& s1)
    : kind_(2), function_(reinterpret_cast<any_function>(f)), s1_(s1) {
  callback_objects++;
}

callback_argument::callback_argument(function_n f, int n)
    : kind_(3), function_(reinterpret_cast<any_function>(f)), n_(n) {
  callback_objects++;
}

callback_argument::callback_argument(function_ss f, str const& s1, str const& s2)
    : kind_(4), function_(reinterpret_cast<any_function>(f)), s1_(s1), s2_(s2) {
  callback_objects++;
}

callback_argument::callback_argument(function_sn f, str const& s1, int n)
    : kind_(5), function_(reinterpret_cast<any_function>(f)), s1_(s1), n_(n) {
  callback_objects++;
}

callback_argument::callback_argument(function_sss f, str const& s1, str const& s2, str const& s3)
    : kind_(6), function_(reinterpret_cast<any_function>(f)), s1_(s1), s2_(s2), s3_(s3) {
  callback_objects++;
}

callback_argument::callback_argument(callback_argument const& other)
    : kind_(other.kind_),
      function_(other.function_),
      s1_(other.s1_),
      s2_(other.s2_),
      s3_(other.s3_),
      n_(other.n_) {
  callback_objects++;
}

callback_argument& callback_argument::operator=(callback_argument const& other) {
  if (this != &other) {
    kind_ = other.kind_;
    function_ = other.function_;
    s1_ = other.s1_;
    s2_ = other.s2_;
    s3_ = other.s3_;
    n_ = other.n_;
  }
  return *this;
}

callback_argument::~callback_argument() { callback_objects--; }

void callback_argument::invoke() const {
  if (!function_) return;
  switch (kind_) {
    case 1:
      function_();
      break;
    case 2:
      reinterpret_cast<function_s>(function_)(s1_);
      break;
    case 3:
      reinterpret_cast<function_n>(function_)(n_);
      break;
    case 4:
      reinterpret_cast<function_ss>(function_)(s1_, s2_);
      break;
    case 5:
      reinterpret_cast<function_sn>(function_)(s1_, n_);
      break;
    case 6:
      reinterpret_cast<function_sss>(function_)(s1_, s2_, s3_);
      break;
    default:
      break;
  }
}

// ---- timeout_queue ---------------------------------------------------------

timeout_queue::~timeout_queue() {
  if (!entries_) return;
  {
    // Timeouts still pending here must not point at the dead queue.
    mutex_guard guard(timeout_mutex, "~timeout_queue", __LINE__);
    for (auto& entry : *entries_) entry.second.owner->queue_ = nullptr;
  }
  delete entries_;
}

timeout_queue::entry_map& timeout_queue::entries_nolock() {
  if (!entries_) entries_ = new entry_map;
  return *entries_;
}

void timeout_queue::trigger_wakeup_nolock() {
  if (wakeup_) wakeup_->signal();
}

timeout_queue::entry_map::iterator timeout_queue::insert(rtimestamp time,
                                                         callback_element const& element) {
  timeout_mutex.must_own("insert", __LINE__);
  entry_map& map = entries_nolock();
  // A multimap inserts behind the entries with an equal key.
  auto position = map.emplace(time, element);
  // Only a new first entry can be due before the owner looks again, and
  // one due after wake_at_ is found then anyway: waking the owner for it
  // only costs it a pass (and its run lock) for nothing.
  if (position == map.begin() && time < wake_at_) trigger_wakeup_nolock();
  return position;
}

int timeout_queue::delay(rtimestamp& now, int& sequence, int precise, semaphore* wakeup) {
  mutex_guard guard(timeout_mutex, "delay", __LINE__);
  if (precise)
    now = rtimestamp::now();
  else
    now.now_quick();
  int result = -1;
  rtimestamp due(INT64_MAX);
  if (entries_ && !entries_->empty()) {
    auto first = entries_->begin();
    sequence = first->second.sequence;
    due = first->first;
    result = first->first <= now ? 0 : rtimestamp_diff_ms(first->first, now);
    if (result < 0) result = 0;
  }
  // Registered in the same locked step as the delay was computed: an entry
  // due before the planned wake-up from now on signals the (counting)
  // semaphore, and the coming wait returns at once.
  if (wakeup && result != 0) {
    wakeup_ = wakeup;
    wake_at_ = due;
  }
  return result;
}

int timeout_queue::wait_id() {
  mutex_guard guard(timeout_mutex, "wait_id", __LINE__);
  if (!entries_ || entries_->empty()) return 0;
  return entries_->begin()->second.sequence;
}

void timeout_queue::next() {
  timeout_mutex.lock("next", __LINE__);
  if (!entries_ || entries_->empty()) {
    timeout_mutex.unlock("next", __LINE__);
    return;
  }
  auto first = entries_->begin();
  timeout* owner = first->second.owner;
  callback_argument argument(owner->argument_);
  owner->queue_ = nullptr;
  entries_->erase(first);
  timeout_mutex.unlock("next", __LINE__);
  argument.invoke();
}

void timeout_queue::register_wakeup(semaphore* wakeup) {
  mutex_guard guard(timeout_mutex, "register_wakeup", __LINE__);
  wakeup_ = wakeup;
  // Registered without a computed wait: the owner waits for a signal.
  wake_at_ = rtimestamp(INT64_MAX);
}

void timeout_queue::wake() {
  mutex_guard guard(timeout_mutex, "wake", __LINE__);
  trigger_wakeup_nolock();
}

int timeout_queue::size() {
  mutex_guard guard(timeout_mutex, "size", __LINE__);
  return entries_ ? static_cast<int>(entries_->size()) : 0;
}

// The run mutex is a parameter, held around the callbacks and released for
// each wait: beyond what the thread-safety analysis follows.
void timeout_queue::run(mutex* run_mutex, char const* label,
                        std::atomic<int> const& stop) VANTREL_NO_THREAD_SAFETY_ANALYSIS {
  semaphore wakeup;
  // A thread waiting for the run lock gets it between two due callbacks once
  // the loop has kept it this long (the engine pump's slice).
  constexpr int lock_slice_ms = 1;
  timespec held_since;
  if (run_mutex) run_mutex->lock(label, __LINE__);
  clock_gettime(CLOCK_MONOTONIC, &held_since);
  while (!stop) {
    int sequence = 0;
    rtimestamp now;
    int wait_ms = delay(now, sequence, 0, &wakeup);
    // Checked after the registration: a stop request that `wake` could not
    // signal yet is seen here.
    if (stop) break;
    int result = 1;
    if (wait_ms != 0) {
      if (run_mutex) run_mutex->unlock(label, __LINE__);
      // -1 (empty queue) waits until something is scheduled.
      result = wakeup.wait(static_cast<uint32_t>(wait_ms));
      if (run_mutex) run_mutex->lock(label, __LINE__);
      clock_gettime(CLOCK_MONOTONIC, &held_since);
      register_wakeup();
    }
    if (stop) break;
    if (result == 1 && wait_id() == sequence && sequence != 0) {
      next();
      // Callbacks due one after another do not keep a thread that waits
      // for the run lock out until the queue is done.
      if (run_mutex) run_mutex->yield_to_waiter(label, __LINE__, held_since, lock_slice_ms);
    }
  }
  if (run_mutex) run_mutex->unlock(label, __LINE__);
}

// ---- timeout -----------------------------------------------------------------

timeout::timeout() { timeout_objects++; }

timeout::timeout(timeout const& other) {
  timeout_objects++;
  mutex_guard guard(timeout_mutex, "timeout", __LINE__);
  if (other.queue_) insert_nolock(*other.queue_, other.position_->first, other.argument_);
}

timeout& timeout::operator=(timeout const& other) {
  if (this == &other) return *this;
  mutex_guard guard(timeout_mutex, "operator=", __LINE__);
  clear_nolock();
  if (other.queue_) insert_nolock(*other.queue_, other.position_->first, other.argument_);
  return *this;
}

timeout::~timeout() {
  clear();
  timeout_objects--;
}

void timeout::insert_nolock(timeout_queue& queue, rtimestamp time,
                            callback_argument const& argument) {
  queue_ = &queue;
  position_ = queue.insert(time, timeout_queue::callback_element{this, timeout_sequence++});
  if (&argument != &argument_) argument_ = argument;
}

void timeout::callback(timeout_queue& queue, int64_t delay_ns, callback_argument const& argument) {
  mutex_guard guard(timeout_mutex, "callback", __LINE__);
  clear_nolock();
  rtimestamp due;
  due.now_quick();
  if (delay_ns > 0) due += delay_ns;
  insert_nolock(queue, due, argument);
}

void timeout::callback(timeout_queue& queue, rtimestamp time, callback_argument const& argument) {
  mutex_guard guard(timeout_mutex, "callback", __LINE__);
  clear_nolock();
  insert_nolock(queue, time, argument);
}

void timeout::clear() {
  mutex_guard guard(timeout_mutex, "clear", __LINE__);
  clear_nolock();
}

void timeout::clear_nolock() {
  timeout_mutex.must_own("clear_nolock", __LINE__);
  if (!queue_) return;
  queue_->entries_->erase(position_);
  queue_ = nullptr;
}

bool timeout::pending() {
  mutex_guard guard(timeout_mutex, "pending", __LINE__);
  return queue_ != nullptr;
}

int timeout::seconds_left() {
  mutex_guard guard(timeout_mutex, "seconds_left", __LINE__);
  if (!queue_) return 0;
  // In nanoseconds: milliseconds in an int would wrap after 24.8 days.
  return static_cast<int>((position_->first.ns() - rtimestamp::now().ns() + 500000000) / 1000000000);
}

}  // namespace vantrel
