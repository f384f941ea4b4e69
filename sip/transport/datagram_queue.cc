// The SIP datagram queue and its writer thread.
#include "sip/transport/datagram_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "config/run_mutex.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "net/deferred_datagrams.h"
#include "sip/transport/connection_output.h"
#include "sip/transport/engine_graveyard.h"

namespace vantrel {

bool datagram_queue::push(int fd, ip_port const& destination, str const& text) {
  if (size() >= limit_) return false;
  waiting_datagram& d = waiting_.emplace_back();
  d.fd = fd;
  d.message.destination = destination;
  d.message.data = text;
  return true;
}

void datagram_queue::take(std::vector<waiting_datagram>& out) {
  for (auto& d : waiting_) out.push_back(std::move(d));
  waiting_.clear();
}

int send_datagrams(std::vector<waiting_datagram> const& batch) {
  constexpr size_t run_limit = 64;
  int accepted = 0;
  udp_message run[run_limit];
  size_t i = 0;
  while (i < batch.size()) {
    int const fd = batch[i].fd;
    size_t n = 0;
    for (; i < batch.size() && n < run_limit && batch[i].fd == fd; i++)
      run[n++] = batch[i].message;
    accepted += udp_send_many(fd, run, static_cast<int>(n));
  }
  return accepted;
}

namespace {

// How long a flush waits at most for another thread that sends: sends
// never block, so only a flood keeps it that long.
constexpr auto datagram_flush_wait_limit = std::chrono::seconds(1);

struct datagram_sender_state {
  std::mutex mutex;                 // a leaf lock over everything below
  std::condition_variable drained;  // flushes wait for the sender
  datagram_queue queue{sip_datagram_queue_limit};  // guarded by mutex
  bool queuing = false;  // datagrams under srv_run_mutex wait; guarded by mutex
  bool sending = false;  // a thread sends what it took; guarded by mutex
  int dropped = 0;       // drops not yet logged; guarded by mutex
  rtimestamp dropped_logged;  // guarded by mutex
  std::atomic<uint64_t> dropped_total{0};
};

// Never destroyed: threads may still send while the program exits.
datagram_sender_state& datagram_sender() {
  static auto* state = new datagram_sender_state;
  return *state;
}

// This thread queued datagrams that leave when it lets srv_run_mutex go.
thread_local bool datagrams_pending = false;

// Sends what waits, in order, unless another thread does already (it goes
// on until the queue is empty, so it takes these too).
void send_waiting(datagram_sender_state& s) {
  thread_local std::vector<waiting_datagram> batch;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.sending || s.queue.empty()) return;
  s.sending = true;
  while (!s.queue.empty()) {
    s.queue.take(batch);
    lock.unlock();
    send_datagrams(batch);
    // The texts are let go here, without the lock.
    batch.clear();
    lock.lock();
  }
  s.sending = false;
  s.drained.notify_all();
}

}  // namespace

void send_queued_sip_datagrams() {
  write_deferred_outputs();
  if (!datagrams_pending) return;
  datagrams_pending = false;
  send_waiting(datagram_sender());
}

void after_engine_lock_release() {
  send_queued_sip_datagrams();
  // The media after the SIP: an answer never waits behind a clock tick's
  // packets.
  flush_deferred_datagrams();
  (void)free_engine_graves();
}

int send_sip_datagram(int fd, ip_port const& destination, str const& text) {
  datagram_sender_state& s = datagram_sender();
  int dropped_to_log = 0;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.queuing) {
      if (s.queue.push(fd, destination, text)) {
        lock.unlock();
        if (srv_run_mutex.owned_by_caller()) {
          datagrams_pending = true;
        } else {
          send_waiting(s);
        }
        return 1;
      }
      s.dropped_total.fetch_add(1, std::memory_order_relaxed);
      s.dropped++;
      rtimestamp const now = rtimestamp::now();
      if (!s.dropped_logged.empty() && rtimestamp_diff_ms(now, s.dropped_logged) < 1000) return 0;
      dropped_to_log = s.dropped;
      s.dropped = 0;
      s.dropped_logged = now;
    }
  }
  if (dropped_to_log) {
    if (log_enabled(log_sip, 2))
      log_line(log_sip, 2,
               str_format("SIP datagram queue full (%d waiting): %d datagrams dropped",
                          str::arg_int(sip_datagram_queue_limit), str::arg_int(dropped_to_log)));
    return 0;
  }
  udp_message const message{destination, text};
  return udp_send_many(fd, &message, 1);
}

void start_sip_datagram_queue() {
  srv_run_mutex.set_release_hook(after_engine_lock_release);
  datagram_sender_state& s = datagram_sender();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.queuing = true;
}

void flush_sip_datagrams() {
  datagrams_pending = false;
  datagram_sender_state& s = datagram_sender();
  send_waiting(s);
  std::unique_lock<std::mutex> lock(s.mutex);
  s.drained.wait_for(lock, datagram_flush_wait_limit,
                     [&s] { return !s.sending && s.queue.empty(); });
}

namespace {

bool holds_engine_lock() { return srv_run_mutex.owned_by_caller(); }

}  // namespace

void start_sip_output_queues() {
  start_sip_datagram_queue();
  start_output_deferral();
  set_datagram_deferral(holds_engine_lock);
}

void stop_sip_output_queues() {
  set_datagram_deferral(nullptr);
  flush_deferred_datagrams();
  stop_output_deferral();
  stop_sip_datagrams();
}

void stop_sip_datagrams() {
  datagram_sender_state& s = datagram_sender();
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    s.queuing = false;
  }
  flush_sip_datagrams();
}

uint64_t sip_datagrams_dropped() {
  return datagram_sender().dropped_total.load(std::memory_order_relaxed);
}

}  // namespace vantrel
