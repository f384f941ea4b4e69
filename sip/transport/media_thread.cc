// The media thread's loop: the poll set, the waits, the timer queue and the
// CPU meter. The per-leg work is in media_serve.cc.
#include "sip/transport/media_thread.h"

#include <poll.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>

#include "config/run_mutex.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timeout.h"
#include "sip/transport/cpu_meter.h"
#include "sip/transport/hooks.h"
#include "sip/transport/internal/media_watch.h"

namespace vantrel {

namespace {

constexpr int long_wait_ms = 200;
constexpr int longest_timer_wait_ms = 300;
// A pass that served this many sockets counts as busy.
constexpr int busy_pass_sockets = 4;
constexpr long gather_ns = 1000000;

}  // namespace

void run_media_thread_until(std::atomic<int> const& stop) {
  semaphore wakeup;
  media_watch watch;
  rtimestamp prev;
  rtimestamp before;
  rtimestamp now;
  // The thread's processor time at `prev`: the meter counts what the
  // thread used, not the time other programs held the processor.
  int64_t prev_cpu = thread_cpu_ns();
  auto const count_pass = [&](rtimestamp work_end) {
    now = rtimestamp::now();
    int64_t const cpu = thread_cpu_ns();
    performance_statistics(prev, work_end, now, cpu >= 0 && prev_cpu >= 0 ? cpu - prev_cpu : -1);
    prev = now;
    prev_cpu = cpu;
  };
  srv_run_mutex.lock("run_pbxsrv_rtp", __LINE__);
  while (!stop) {
    watch.collect(rtimestamp::now());
    int wait_id = 0;
    bool const nothing_watched = watch.empty();
    int const d = rtp_timeout_queue.delay(before, wait_id, 1, nothing_watched ? &wakeup : nullptr);
    int wait_ms;
    bool run_on_timeout = true;
    bool only_poll = false;
    if (d == 0) {
      wait_ms = 0;
      only_poll = true;
    } else if (d < 0 || d > longest_timer_wait_ms) {
      wait_ms = long_wait_ms;
      run_on_timeout = false;
    } else {
      wait_ms = d;
    }

    int result = 0;
    int error = 0;
    if (!nothing_watched) {
      srv_run_mutex.unlock("run_pbxsrv_rtp", __LINE__);
      result = watch.wait(wait_ms);
      error = errno;
      srv_run_mutex.lock("run_pbxsrv_rtp", __LINE__);
    } else if (wait_ms > 0) {
      srv_run_mutex.unlock("run_pbxsrv_rtp", __LINE__);
      int const woken = wakeup.wait(static_cast<uint32_t>(wait_ms));
      srv_run_mutex.lock("run_pbxsrv_rtp", __LINE__);
      rtp_timeout_queue.register_wakeup();
      if (woken == 2) {
        count_pass(before);
        continue;
      }
    }
    count_pass(before);

    if (result < 0) {
      if (error != EINTR)
        if (log_enabled(log_general, 4))
          log_line(log_general, 4,
                   str_format("select returns error %d (rtp)", str::arg_int(error)));
      continue;
    }
    if ((result == 0 && run_on_timeout) || only_poll) {
      if (rtp_timeout_queue.wait_id() == wait_id && wait_id != 0) rtp_timeout_queue.next();
    }
    if (result > 0) watch.serve(now);
    // Under load many sockets turn ready within a millisecond: waking for
    // each costs more than the datagrams. After a busy pass the thread
    // lets the next ones gather for up to a millisecond (no longer than the
    // next timer), which adds at most that much delay.
    if (result >= busy_pass_sockets) {
      rtimestamp timer_now;
      int timer_id = 0;
      int const due = rtp_timeout_queue.delay(timer_now, timer_id, 1, nullptr);
      if (due < 0 || due >= 1) {
        // The gathering is waiting, not work, to the CPU meter.
        rtimestamp const start = rtimestamp::now();
        srv_run_mutex.unlock("run_pbxsrv_rtp", __LINE__);
        timespec const gather{0, gather_ns};
        ::nanosleep(&gather, nullptr);
        srv_run_mutex.lock("run_pbxsrv_rtp", __LINE__);
        count_pass(start);
      }
    }
  }
  srv_run_mutex.unlock("run_pbxsrv_rtp", __LINE__);
}

void run_pbxsrv_rtp() {
  std::atomic<int> never{0};
  run_media_thread_until(never);
  for (;;) ::pause();
}

}  // namespace vantrel
