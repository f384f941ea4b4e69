// The threads of SIP TCP/TLS connections and their read loop.
#include "sip/transport/connection_thread.h"

#include <linux/sockios.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "config/settings.h"
#include "crypto/x509.h"
#include "engine_control/queues.h"
#include "engine_control/security.h"
#include "foundation/address.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/service_ports.h"
#include "sip/transport/connection.h"
#include "sip/transport/hooks.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/sip_ports.h"

namespace vantrel {

std::atomic<int> fail_next_sip_thread_for_tests{0};

namespace {

int thread_counter = 0;  // guarded by srv_run_mutex

// Whether bytes wait to be read on a connection's socket now.
bool stream_input_waiting(int fd) {
  int bytes = 0;
  return ::ioctl(fd, SIOCINQ, &bytes) == 0 && bytes > 0;
}

// Set while stop_sip_connections runs: a connection thread that wakes ends
// at once.
std::atomic<int> connections_stopping{0};

void note(int category, int level, str const& text) {
  if (log_enabled(category, level)) log_line(category, level, text);
}

void* sip_tcp_thread_func(void* argument);

// Whether `a` is a better connection to close than `b`: one that carries no
// registration (no phone's flow) before one that does, then the one quiet
// the longest.
bool closes_before(sip_connection const& a, sip_connection const& b) {
  if (a.registrations.empty() != b.registrations.empty()) return a.registrations.empty();
  return a.last_message.ns() < b.last_message.ns();
}

// All slots are taken and a connection from `source` came in: when the
// source holds less than its share, the best victim among the accepted
// connections of sources above their share is shut down (its thread ends
// at once and cleans up) and true is returned.
bool make_room(str const& source, int limit) VANTREL_REQUIRES(srv_run_mutex) {
  int const share = sip_source_share(limit);
  std::map<str, int> per_source;
  for (auto const& [name, c] : sip_connections()) {
    if (!c.evicted) per_source[c.connection.get_peer().adr]++;
  }
  if (per_source[source] >= share) return false;
  sip_connection* victim = nullptr;
  for (auto& [name, c] : sip_connections()) {
    if (c.evicted || !c.accepted || c.output_pending() ||
        per_source[c.connection.get_peer().adr] <= share)
      continue;
    if (!victim || closes_before(c, *victim)) victim = &c;
  }
  if (!victim) return false;
  str const holder = victim->connection.get_peer().adr;
  note(log_sip, 5,
       str_format("SIP connection %s of %s (%d connections) closed to make room for %s",
                  str::arg_str(victim->name), str::arg_str(ip_adr_to_str(holder, 1)),
                  str::arg_int(per_source[holder]), str::arg_str(ip_adr_to_str(source, 1))));
  victim->evicted = 1;
  ::shutdown(victim->connection.get_socket(), SHUT_RDWR);
  return true;
}

// Connections closed at once because every slot is taken come in bursts;
// the line is logged for the first of a burst, which ends after
// refused_burst_seconds without such a connection.
constexpr int refused_burst_seconds = 10;
rtimestamp last_refused;  // guarded by srv_run_mutex

void note_refused(int count, int limit) VANTREL_REQUIRES(srv_run_mutex) {
  rtimestamp const now = rtimestamp::now();
  bool const new_burst =
      last_refused.empty() || now.ns() - last_refused.ns() > sec_to_ns(refused_burst_seconds);
  last_refused = now;
  if (!new_burst) return;
  note(log_sip, 3,
       str_format("Current number of SIP threads %d has reached maximum %d, further "
                  "connections are closed",
                  str::arg_int(count), str::arg_int(limit)));
}

// The program's exit runs static destructors while detached connection
// threads may still be working on globals: they are stopped first. When the
// exiting thread holds srv_run_mutex (the engine stopped by pbxsrv_stop), no
// connection thread can touch anything any more and there is nothing to
// wait for.
void stop_connections_at_exit() {
  if (srv_run_mutex.owned_by_caller()) return;
  mutex_guard guard(srv_run_mutex, "stop_connections_at_exit", __LINE__);
  (void)stop_sip_connections(2000);
}

// Encrypts the taken texts of a TLS connection into its output and writes
// what the socket takes now (the connection's thread only: the endpoint is
// its alone). An empty text takes out what the endpoint made by itself (a
// handshake message, an alert). 0 after a write error.
int write_output(sip_connection& record, std::deque<str>& texts) {
  if (texts.empty()) return 1;
  for (str const& text : texts) (void)output_queue(record.out, record.endpoint.write(text), 0);
  texts.clear();
  return output_flush(record.out);
}

// Moves the queued texts of a TLS connection out of the record (the
// connection's thread, with or without srv_run_mutex). `waiting`: whether a
// text queued from now on is to wake the thread.
void take_output(sip_connection& record, std::deque<str>& texts, int waiting) {
  std::lock_guard<std::mutex> guard(record.output_mutex);
  texts.swap(record.output);
  record.output_bytes = 0;
  record.thread_waiting = waiting;
  record.woken = 0;
}

// The thread stops waiting for output: what is queued meanwhile is taken
// at its next wait without waking it.
void stop_waiting(sip_connection& record) {
  std::lock_guard<std::mutex> guard(record.output_mutex);
  record.thread_waiting = 0;
}

// What the loop does last on a connection it closes itself: answers queued
// meanwhile (a fault answer before the close, a TLS close alert) still go
// out, as far as the socket takes them at once.
void flush_before_close(sip_connection& record) VANTREL_REQUIRES(srv_run_mutex) {
  if (record.overflowed.load()) return;
  std::deque<str> texts;
  take_output(record, texts, 0);
  // A TLS alert made meanwhile is pulled out with an empty write.
  if (record.tls_flag) texts.push_back(str());
  (void)write_output(record, texts);
  (void)output_flush(record.out);
}

}  // namespace

int sip_source_share(int limit) { return std::max(1, limit / 4); }

int next_sip_thread_number() { return ++thread_counter; }

int sip_connection_thread_count() { return static_cast<int>(sip_thread_table().size()); }

size_t sip_thread_stack_bytes() {
  str const text = ctrl_read_registry(setting::thread_stack_size).trim(str(" \t"));
  int mib = text.is_number() ? text.to_int() : 0;
  if (mib < 1 || mib > 10) mib = 4;
  return static_cast<size_t>(mib) * 1048576;
}

int fork_sip_tcp(tcp_tls_socket& listener) {
  tcp::connection socket;
  socket.accept(listener.listener);
  // The peer is known once the system gave a socket, also when the address
  // list then refused it.
  bool const taken = !socket.get_peer().adr.empty();
  if (socket.get_socket() < 0) return taken ? 1 : 0;
  str const name = ip_port_to_str(socket.get_peer());
  if (sip_connections().count(name)) {
    // A peer's address and port name one connection; the record that is
    // there keeps serving it.
    note(log_sip, 3,
         str_format("SIP connection from %s already exists, new connection closed",
                    str::arg_str(name)));
    return 1;
  }
  int const limit = ctrl_read_registry(setting::sip_threads).to_int();
  int const busy = static_cast<int>(sip_thread_table().size());
  if (busy >= limit && !make_room(socket.get_peer().adr, limit)) {
    note_refused(busy, limit);
    return 1;
  }
  int const number = next_sip_thread_number();
  sip_thread_table()[number] = name;
  note(log_sip, 8, str_format("Received SIP connection %d from %s", str::arg_int(number),
                              str::arg_str(name)));
  int const maximum = ctrl_read_registry(setting::sip_threads).to_int();
  int const size = static_cast<int>(sip_thread_table().size());
  if (size >= maximum)
    note(log_sip, 3,
         str_format("Current number of SIP threads %d has reached maximum %d, further "
                    "connections will not be accepted",
                    str::arg_int(size), str::arg_int(maximum)));
  auto [it, added] = sip_connections().try_emplace(name, socket, 1);
  it->second.name = name;
  it->second.tls_flag = listener.is_tls ? 1 : 0;
  it->second.waiting_since = rtimestamp::now();
  run_sip_connection(number);
  return 1;
}

int stop_sip_connections(int ms) {
  connections_stopping.store(1);
  for (int waited = 0;; waited += 10) {
    // Every pass: a connection made meanwhile is shut down as well.
    for (auto& [name, record] : sip_connections()) {
      int const fd = record.connection.get_socket();
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
    if (sip_thread_table().empty() || waited >= ms) break;
    srv_run_mutex.unlock("stop_sip_connections", __LINE__);
    ::usleep(10000);
    srv_run_mutex.lock("stop_sip_connections", __LINE__);
  }
  connections_stopping.store(0);
  int const left = static_cast<int>(sip_thread_table().size());
  if (left == 0) return 1;
  log_line(log_sip, 1,
           str_format("SIP: %d connection threads did not stop", str::arg_int(left)));
  return 0;
}

int close_sip_connections() {
  srv_run_mutex.must_own("close_sip_connections", __LINE__);
  int marked = 0;
  for (auto& [name, record] : sip_connections()) {
    if (record.closing.exchange(1)) continue;
    ++marked;
    // Its wait ends as for a peer's close; the writing side stays open for
    // what is still queued.
    int const fd = record.connection.get_socket();
    if (fd >= 0) ::shutdown(fd, SHUT_RD);
  }
  if (marked > 0)
    note(log_sip, 5, str_format("SIP: Reset closes %d connections", str::arg_int(marked)));
  return marked;
}

void run_sip_connection(int number) {
  static std::once_flag exit_stop;
  std::call_once(exit_stop, [] { std::atexit(stop_connections_at_exit); });
  srv_run_mutex.unlock("run_sip_connection", __LINE__);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, sip_thread_stack_bytes());
  pthread_t thread;
  int error = 0;
  if (fail_next_sip_thread_for_tests.exchange(0))
    error = EAGAIN;
  else
    error = pthread_create(&thread, &attributes, sip_tcp_thread_func,
                           reinterpret_cast<void*>(static_cast<intptr_t>(number)));
  pthread_attr_destroy(&attributes);
  srv_run_mutex.lock("run_sip_connection", __LINE__);
  if (error == 0) return;
  note(log_general, 0,
       str_format("PBX failed to create thread, error %d, current threads %d",
                  str::arg_int(error), str::arg_int(static_cast<int>(sip_thread_table().size()))));
  auto it = sip_thread_table().find(number);
  if (it == sip_thread_table().end()) return;
  sip_connections().erase(it->second);
  sip_thread_table().erase(it);
}

void remove_connection_registrations(str const& name) {
  auto it = sip_connections().find(name);
  if (it == sip_connections().end()) return;
  std::set<str> const call_ids = it->second.registrations;
  // A proxy's connection may carry thousands of registrations: a waiting
  // engine thread gets the lock between two of them once this one has held
  // it a slice, as between two datagrams.
  constexpr int slice_ms = 1;
  timespec held_since;
  clock_gettime(CLOCK_MONOTONIC, &held_since);
  for (str const& call_id : call_ids) {
    // Looked up again each time: a registration that moved to another
    // connection while the lock was handed over (its phone connected anew)
    // is no longer this connection's and stays.
    it = sip_connections().find(name);
    if (it != sip_connections().end() && !it->second.registrations.count(call_id)) continue;
    if (it != sip_connections().end()) it->second.registrations.erase(call_id);
    int const domain = registration_domain_of(call_id);
    if (domain >= 0 && log_enabled(log_register, 5))
      log_line_domain(log_register, 5, domain,
                      str_format("Registration %s closed connection, removing it",
                                 str::arg_str(call_id)));
    call_hook(registrar_hook, &registrar_hooks::remove_registration, call_id);
    srv_run_mutex.yield_to_waiter("remove_connection_registrations", __LINE__, held_since,
                                  slice_ms);
  }
}

void sip_tcp_loop(str const& name) {
  auto found = sip_connections().find(name);
  if (found != sip_connections().end()) {
    found->second.last_message = rtimestamp::now();
    if (found->second.tls_flag) {
      // Text queued for encryption wakes the thread through it.
      found->second.wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      output_set_wake(*found->second.out, found->second.wake_fd);
      if (found->second.wake_fd < 0)
        note(log_sip, 2, str_format("SIP connection %s: no wake-up descriptor, error %d",
                                    str::arg_str(name), str::arg_int(errno)));
      found->second.endpoint.set_domain(0);
      found->second.endpoint.set_description(str_format("SIP %s", str::arg_str(name)));
      // A phone may prove itself with a certificate; one that cannot be
      // verified is reported for approval ("rc") and the call goes on.
      if (found->second.accepted) found->second.endpoint.request_client_certificate(true);
      found->second.endpoint.set_lowest_version(
          tls::parse_version_setting(ctrl_read_registry(setting::tls_lowest_version), tls_1_0));
    }
  }
  // Since when nothing was received: the idle time-out counts from here.
  rtimestamp idle_from = rtimestamp::now();
  std::deque<str> texts;
  // The units of one read; freed after the engine lock is let go (thousands
  // of string releases that would otherwise hold every engine thread up).
  std::vector<stream_item> items;
  for (;;) {
    if (connections_stopping.load()) return;
    auto it = sip_connections().find(name);
    if (it == sip_connections().end()) return;
    sip_connection* record = &it->second;
    if (record->tls_flag && record->endpoint.alerted()) return;
    int const fd = record->connection.get_socket();
    if (fd < 0) {
      // A connect refused at once: the queued requests go to their next
      // route step as for a refusal seen later.
      if (!record->accepted && record->output_pending()) {
        ip_port const peer = record->connection.get_peer();
        note(log_sip, 5,
             str_format("Connection refused on %s", str::arg_str(ip_port_to_str(peer))));
        str const transport = record->tls_flag ? "tls" : "tcp";
        call_hook(transport_hook, &transport_hooks::on_connection_refused, transport, peer);
      }
      return;
    }
    int const idle_s = std::max(8, record->idle_timeout);
    int64_t wait_ms = int64_t{idle_s} * 1000 - rtimestamp_diff_ms(rtimestamp::now(), idle_from);
    if (wait_ms <= 0) {
      note(log_sip, 6, str_format("SIP TCP/TLS timeout on %s, closing connection",
                                  str::arg_str(name)));
      if (record->tls_flag) record->endpoint.send_alert(tls_close_notify, 1);
      flush_before_close(*record);
      return;
    }
    int const deadline_s = sip_message_deadline_seconds.load();
    if (!record->waiting_since.empty()) {
      int64_t const left = int64_t{deadline_s} * 1000 -
                           rtimestamp_diff_ms(rtimestamp::now(), record->waiting_since);
      wait_ms = std::clamp<int64_t>(left, 1, wait_ms);
    }
    if (record->tls_flag && record->wake_fd < 0) wait_ms = std::min<int64_t>(wait_ms, 10);
    // Without the lock this thread waits, reads, decrypts, frames and
    // parses, and on TLS encrypts what was queued: only this thread uses the
    // TLS endpoint and the buffer, and the record stays until this thread
    // erases it. Senders meanwhile queue (plain text goes to the writer
    // thread) and wake it; a wake-up alone needs no srv_run_mutex.
    sip_connection& own = *record;
    bool const tls = own.tls_flag != 0;
    ip_port const stream_peer = own.connection.get_peer();
    int64_t const until_ns = rtimestamp::now().ns() + wait_ms * 1000000;
    str data;
    str plain;
    bool received = false;
    int result = 0;
    short events = 0;
    // As the SIP thread before it waits: the registration events that what
    // this connection brought posted for call control are handled here,
    // right after, when call control's thread is idle and nothing more waits
    // on the connection (a REGISTER's answer then needs no wake-up of another
    // thread); otherwise call control's thread is woken to work beside this one.
    bool const kept = keep_control_wake();
    bool const here = kept && !stream_input_waiting(fd);
    srv_run_mutex.unlock("sip_tcp_loop", __LINE__);
    if (kept) run_control_events_here(here ? control_events_here_budget_ns : 0);
    items.clear();
    for (;;) {
      take_output(own, texts, 1);
      (void)write_output(own, texts);
      int64_t const left_ms = (until_ns - rtimestamp::now().ns()) / 1000000;
      if (left_ms <= 0) {
        result = 0;
        break;
      }
      pollfd watch[2] = {{fd, POLLIN, 0}, {own.wake_fd, POLLIN, 0}};
      int const watched = own.wake_fd >= 0 ? 2 : 1;
      result = ::poll(watch, watched, static_cast<int>(left_ms));
      if (result > 0 && (watch[1].revents & POLLIN)) {
        uint64_t count = 0;
        (void)!::read(own.wake_fd, &count, sizeof count);
      }
      events = result > 0 ? watch[0].revents : 0;
      if (result <= 0 || (events & (POLLIN | POLLERR | POLLHUP)) || connections_stopping.load() ||
          own.overflowed.load() || own.closing.load())
        break;
    }
    stop_waiting(own);
    if ((events & (POLLIN | POLLERR | POLLHUP)) && !connections_stopping.load() &&
        !own.closing.load()) {
      data = own.connection.receive();
      received = true;
      if (!data.empty()) {
        idle_from = rtimestamp::now();
        plain = data;
        if (tls) {
          plain = own.endpoint.read(data);
          texts.push_back(str());
          (void)write_output(own, texts);
        }
        own.buffer += plain;
        (void)frame_sip_stream(own.buffer, name, stream_peer, tls, items);
      }
    }
    srv_run_mutex.lock("sip_tcp_loop", __LINE__);
    if (result < 0 || connections_stopping.load()) return;
    it = sip_connections().find(name);
    if (it == sip_connections().end()) return;
    record = &it->second;
    if (record->closing.load()) {
      // Reset: what was queued leaves before the close_notify.
      flush_before_close(*record);
      if (record->tls_flag) {
        record->endpoint.send_alert(tls_close_notify, 1);
        flush_before_close(*record);
      }
      return;
    }
    // A connection that holds a slot without ever completing a message is
    // closed, whatever trickles in meanwhile.
    if (!record->waiting_since.empty() &&
        rtimestamp_diff_ms(rtimestamp::now(), record->waiting_since) >=
            int64_t{deadline_s} * 1000) {
      note(log_sip, 5,
           str_format("SIP TCP/TLS connection %s brought no complete message within %d s, "
                      "closing connection",
                      str::arg_str(name), str::arg_int(deadline_s)));
      flush_before_close(*record);
      return;
    }
    // A refused or reset connect shows as an error; it reads as "nothing
    // received" below.
    if (!received) continue;
    if (data.empty()) {
      if (record->connection.would_block()) continue;
      // A write error that dropped bytes counts as output still queued.
      bool const pending = !record->overflowed.load() &&
                           (record->output_pending() || output_failed(*record->out));
      ip_port const peer = record->connection.get_peer();
      str const transport = tls ? "tls" : "tcp";
      // Removed once: the thread's end finds none left to remove.
      remove_connection_registrations(name);
      if (pending) {
        note(log_sip, 5,
             str_format("Connection refused on %s", str::arg_str(ip_port_to_str(peer))));
        call_hook(transport_hook, &transport_hooks::on_connection_refused, transport, peer);
      }
      return;
    }
    if (tls && record->tls_description.empty()) record->tls_description = record->endpoint.describe();
    if (tls && record->endpoint.certificate_rejected() && !record->certificate_reported) {
      record->certificate_reported = 1;
      certificate const rejected(str("default"), record->endpoint.get_rejected_certificate());
      str_list const domains = rejected.get_domain();
      if (!domains.empty())
        out_report_rejected_certificate(domains.front(),
                                        str(record->endpoint.is_server() ? "rc" : "rs"),
                                        record->endpoint.get_rejected_certificate());
    }
    if (!deliver_sip_stream(*record, items)) {
      it = sip_connections().find(name);
      if (it != sip_connections().end()) flush_before_close(it->second);
      return;
    }
    it = sip_connections().find(name);
    if (it == sip_connections().end()) return;
    record = &it->second;
    if (!plain.empty()) {
      if (record->buffer.empty())
        record->waiting_since = rtimestamp();
      else if (record->waiting_since.empty())
        record->waiting_since = rtimestamp::now();
    }
    if (record->buffer.length() > sip_connection_buffer_limit) {
      note(log_sip, 4, str("Received too long packet"));
      flush_before_close(*record);
      return;
    }
    if (rtimestamp::now().ns() - record->last_message.ns() >
        static_cast<int64_t>(record->idle_timeout) * 1000000000LL) {
      note(log_sip, 4, str("SIP transport layer timeout"));
      flush_before_close(*record);
      return;
    }
  }
}

namespace {

void* sip_tcp_thread_func(void* argument) {
  int const number = static_cast<int>(reinterpret_cast<intptr_t>(argument));
  // The name `top -H` and the scheduler traces show.
  (void)pthread_setname_np(pthread_self(), "vantrel conn");
  utils::srand();
  mutex_guard guard(srv_run_mutex, "sip_tcp_thread_func", __LINE__);
  auto entry = sip_thread_table().find(number);
  if (entry == sip_thread_table().end()) {
    note(log_sip, 2, str_format("SIP thread %d not found", str::arg_int(number)));
    return nullptr;
  }
  str const name = entry->second;
  auto it = sip_connections().find(name);
  if (it != sip_connections().end()) {
    it->second.connection.set_tos(ctrl_read_registry(setting::tos_sip));
    it->second.connection.set_linger();
    it->second.name = name;
    sip_tcp_loop(name);
  }
  it = sip_connections().find(name);
  if (it != sip_connections().end()) {
    remove_connection_registrations(name);
    sip_connections().erase(name);
  }
  note(log_sip, 8, str_format("Release SIP thread %d", str::arg_int(number)));
  sip_thread_table().erase(number);
  return nullptr;
}

}  // namespace

}  // namespace vantrel
