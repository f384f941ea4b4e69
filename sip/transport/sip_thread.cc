// The SIP thread: one poll over the SIP UDP sockets, the SIP listeners and
// the DNS sockets.
#include "sip/transport/sip_thread.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/framing.h"
#include "foundation/log.h"
#include "net/address_list.h"
#include "net/dns.h"
#include "net/interfaces.h"
#include "net/stun.h"
#include "net/udp_stamps.h"
#include "sip/transport/hooks.h"
#include "sip/transport/intake.h"
#include "sip/transport/internal/invalid_descriptors.h"
#include "sip/transport/sip_ports.h"

namespace vantrel {

namespace {

// The DNS sockets: written by open/close before the thread runs, used by
// the SIP thread (receive) and by the resolver's sends (under dns_mutex).
udp& dns_socket4() {
  static udp* s = new udp();
  return *s;
}
udp& dns_socket6() {
  static udp* s = new udp();
  return *s;
}

// The wake-up pipe of the SIP thread (stop requests of tests; the server's
// SIP thread never stops and has none): made before the thread starts and
// closed after it ended; atomics, because the thread and its stopper read
// the descriptors on different threads.
std::atomic<int> wake_read{-1};
std::atomic<int> wake_write{-1};
// Set (under srv_run_mutex) before the SIP thread lets the lock go for its
// wait, cleared as soon as poll() returns: while it is set, the sockets
// watched stay open in the kernel even when their last descriptor closes.
std::atomic<bool> sip_thread_waiting{false};

enum class watched_kind { wake, sip_udp, listener, dns4, dns6 };

struct watched {
  watched_kind kind;
  str key;  // table key of a SIP UDP socket or listener
};

void read_dns_answer(udp& socket) {
  str data;
  ip_port from;
  socket.receive(data, from);
  if (!data.empty()) process_dns_packet(dns, data, from);
}

// Datagrams taken from one SIP UDP socket per system call, and at most per
// pass of the thread (the listeners and the DNS sockets get their turn).
constexpr int sip_datagrams_per_pass = 1024;
// A thread waiting for the engine lock gets it between two datagrams once
// the SIP thread has kept it this long (the timer loop and the pumps do the
// same): a request's answer, made by another engine thread, waits for at
// most about one slice of each. Shorter than a millisecond the threads take
// turns at the pace of their wake-ups.
constexpr int sip_lock_slice_ms = 1;

// Whether a datagram waits on one of the SIP UDP sockets now.
bool sip_datagram_waiting() VANTREL_REQUIRES(srv_run_mutex) {
  for (auto& [name, socket] : sip_udp_sockets()) {
    int const fd = socket.get_socket();
    int bytes = 0;
    if (fd >= 0 && ::ioctl(fd, SIOCINQ, &bytes) == 0 && bytes > 0) return true;
  }
  return false;
}

// Lets srv_run_mutex go for a wait or for the lock-free part of a batch.
// The engine requests that call control left to this thread are handled
// first. Before a wait (`idle`) with no datagram waiting, the events of
// registrations and new dialogs that the work under the lock posted for
// call control are handled next, on this thread, when call control's thread
// is idle: a REGISTER's policy and its answer, or an INVITE's challenge and
// its first ring, then need no wake-up of another thread. With
// datagrams waiting, call control's thread is woken to work beside this one.
void release_engine_lock(bool idle) VANTREL_RELEASE(srv_run_mutex) {
  run_engine_queue_here();
  bool const kept = keep_control_wake();
  bool const here = kept && idle && !sip_datagram_waiting();
  srv_run_mutex.unlock("run_pbxsrv_sip", __LINE__);
  if (kept) run_control_events_here(here ? control_events_here_budget_ns : 0);
}

// Connections accepted on one listener in one pass of the SIP thread.
constexpr int sip_accepts_per_pass = 64;

// New connections are limited to `sip_accepts_per_pass` per accept interval
// (`sip_rate` intervals a second) by a bucket of that many accepts that
// fills again at that pace: a connection that finds the bucket not empty is
// taken at once (a phone that reconnects, every phone after a restart), and
// only a burst beyond it waits in the listen queue for the bucket.
struct accept_bucket {
  int interval_ms = 0;  // 0: no limit
  double tokens = sip_accepts_per_pass;
  rtimestamp filled;  // when `tokens` was last brought up to date

  void refill(rtimestamp now) {
    if (interval_ms <= 0) return;
    if (!filled.empty()) {
      int64_t const us = (now.ns() - filled.ns()) / 1000;
      if (us > 0) tokens += static_cast<double>(us) * sip_accepts_per_pass / (interval_ms * 1000.0);
      if (tokens > sip_accepts_per_pass) tokens = sip_accepts_per_pass;
    }
    filled = now;
  }
  // Accepts allowed now (at least 1 when any).
  int allowed() const { return interval_ms <= 0 ? sip_accepts_per_pass : static_cast<int>(tokens); }
  // Milliseconds until the next accept is allowed (0: now).
  int wait_ms() const {
    if (allowed() > 0) return 0;
    double const missing = 1.0 - tokens;
    return 1 + static_cast<int>(missing * interval_ms / sip_accepts_per_pass);
  }
  void take() {
    if (interval_ms > 0) tokens -= 1.0;
  }
};

struct sip_thread_state {
  accept_bucket accepts;
  int thread_maximum = 0;
  unsigned idle_count = 0;
  rtimestamp idle_since;
  invalid_descriptors invalid;
  udp_batch_space space{sip_datagrams_per_batch};
  std::vector<udp_datagram> batch;
  std::vector<int64_t> received_ns;
  std::vector<prepared_datagram> prepared;
  // Requests dropped for their wait since the last log line about it.
  int dropped = 0;
  rtimestamp dropped_logged;
};

int64_t realtime_ns() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Empties the batch's requests that waited too long (they are skipped as
// empty datagrams); at most one log line a second tells how many.
void drop_stale_requests(sip_thread_state& t, str const& key) {
  int64_t const now = realtime_ns();
  for (size_t i = 0; i < t.batch.size() && i < t.received_ns.size(); i++) {
    if (!sip_request_waited_too_long(t.batch[i].data, t.batch[i].from, t.received_ns[i], now))
      continue;
    t.batch[i].data = str();
    t.dropped++;
  }
  if (t.dropped == 0) return;
  rtimestamp const at = rtimestamp::now();
  if (!t.dropped_logged.empty() && rtimestamp_diff_ms(at, t.dropped_logged) < 1000) return;
  if (log_enabled(log_sip, 2))
    log_line(log_sip, 2,
             str_format("SIP %s: %d requests dropped that waited longer than %d ms",
                        str::arg_str(key), str::arg_int(t.dropped),
                        str::arg_int(static_cast<int>(sip_request_wait_limit_ns / 1'000'000))));
  t.dropped = 0;
  t.dropped_logged = at;
}

// The datagrams waiting on one SIP UDP socket, a batch at a time, in the
// order they arrived, until the socket is empty or the pass has taken its
// share. A read that finds nothing looks at the socket's error queue for
// refused destinations.
void serve_sip_socket(sip_thread_state& t, str const& key, int fd, short events,
                      timespec& held_since) VANTREL_REQUIRES(srv_run_mutex) {
  int taken = 0;
  if (events & POLLIN) {
    while (taken < sip_datagrams_per_pass) {
      // Looked up again before each batch and each datagram: what a
      // datagram sets off may close or reopen the socket, and so may another
      // thread while the lock is let go. No copy of the socket is kept
      // across those moments: a socket being reopened on its own port must
      // be closed for good when its table lets it go.
      auto it = sip_udp_sockets().find(key);
      if (it == sip_udp_sockets().end() || it->second.get_socket() != fd) return;
      t.batch.clear();
      int const n = receive_batch_stamped(it->second, t.space, t.batch, t.received_ns);
      if (n == 0) break;
      // Only a full batch sheds: more are waiting behind it, so the thread
      // is behind the offered load. A late request without a backlog (the
      // machine stalled a moment) is still worked.
      if (n == sip_datagrams_per_batch) drop_stale_requests(t, key);
      // The batch is framed and parsed without the engine lock, while the
      // other engine threads may work; then handled in arrival order.
      t.prepared.clear();
      t.prepared.resize(static_cast<size_t>(n));
      release_engine_lock(false);
      for (int i = 0; i < n; i++) prepare_sip_datagram(key, t.batch[i].data, t.batch[i].from, t.prepared[i]);
      srv_run_mutex.lock("run_pbxsrv_sip", __LINE__);
      expect_engine_pump();
      clock_gettime(CLOCK_MONOTONIC, &held_since);
      for (int i = 0; i < n; i++) {
        udp_datagram const& d = t.batch[i];
        if (!d.data.empty()) {
          it = sip_udp_sockets().find(key);
          if (it == sip_udp_sockets().end() || it->second.get_socket() != fd) return;
          // The copy keeps the socket while the datagram is handled.
          udp socket = it->second;
          finish_sip_datagram(key, socket, d.data, d.from, t.prepared[i]);
        }
        // What call control answered meanwhile leaves now, not behind the
        // rest of the batch.
        run_owed_engine_requests();
        srv_run_mutex.yield_to_waiter("run_pbxsrv_sip", __LINE__, held_since, sip_lock_slice_ms);
      }
      taken += n;
      if (n < sip_datagrams_per_batch) break;
    }
    if (taken > 0) return;
  }
  auto it = sip_udp_sockets().find(key);
  if (it == sip_udp_sockets().end() || it->second.get_socket() != fd) return;
  ip_port destination;
  int error = 0;
  for (int entries = 0; entries < 64 && it->second.read_error(destination, error); entries++) {
    if (!destination.empty())
      call_hook(transport_hook, &transport_hooks::on_connection_refused, str("udp"), destination);
  }
}

void sip_thread_start(sip_thread_state& t) {
  sip_set_port();
  int const rate = ctrl_read_registry(setting::sip_rate).to_int();
  t.accepts.interval_ms = rate > 0 ? 1000 / rate : 0;
  t.thread_maximum = ctrl_read_registry(setting::sip_threads).to_int();
}

// One pass of the loop; srv_run_mutex is held on entry and on return.
void sip_thread_pass(sip_thread_state& t) VANTREL_REQUIRES(srv_run_mutex) {
  std::vector<pollfd> fds;
  std::vector<watched> what;
  auto add = [&](int fd, watched_kind kind, str const& key) {
    if (!is_valid_socket(fd) || !t.invalid.watch(fd)) return;
    fds.push_back(pollfd{fd, POLLIN, 0});
    what.push_back(watched{kind, key});
  };
  int const wake_fd = wake_read.load();
  if (wake_fd >= 0) add(wake_fd, watched_kind::wake, str());
  int const wake_slots = static_cast<int>(fds.size());
  for (auto& [name, socket] : sip_udp_sockets())
    add(socket.get_socket(), watched_kind::sip_udp, name);

  // Listeners are watched while the accept bucket allows an accept, also
  // while every connection slot is taken: the accept then closes a
  // connection to make room, or the new one.
  t.accepts.refill(rtimestamp::now());
  int const delay = t.accepts.wait_ms();
  bool const accepting = delay <= 0 && t.thread_maximum > 0;
  if (accepting) {
    for (auto& [key, entry] : sip_listen_sockets())
      add(entry.listener.get_socket(), watched_kind::listener, key);
  }
  add(dns_socket4().get_socket(), watched_kind::dns4, str());
  add(dns_socket6().get_socket(), watched_kind::dns6, str());

  int timeout_ms;
  if (delay > 0 && t.thread_maximum > 0)
    timeout_ms = delay;  // with nothing to watch but the wake-up, this is the sleep
  else
    timeout_ms = sip_ports_ready() ? -1 : 10000;
  sip_thread_waiting.store(true);
  release_engine_lock(true);
  int const result = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout_ms);
  int const error = errno;
  sip_thread_waiting.store(false);
  srv_run_mutex.lock("run_pbxsrv_sip", __LINE__);
  expect_engine_pump();
  timespec held_since;
  clock_gettime(CLOCK_MONOTONIC, &held_since);

  if (result < 0) {
    if (error != EINTR)
      if (log_enabled(log_general, 4))
        log_line(log_general, 4, str_format("select returns error %d (sip)", str::arg_int(error)));
    return;
  }
  if (result == 0) {
    if (t.idle_count == 0) t.idle_since = rtimestamp::now();
    if (t.idle_count > 0 && t.idle_count % 60 == 0) {
      int const seconds = rtimestamp_diff_s(rtimestamp::now(), t.idle_since);
      if (log_enabled(log_general, 4))
        log_line(log_general, 4,
                 str_format("SIP client waited for %d sec!", str::arg_int(seconds)));
    }
    t.idle_count++;
    return;
  }
  t.idle_count = 0;
  for (size_t i = 0; i < fds.size(); i++) {
    if (fds[i].revents & POLLNVAL) t.invalid.report(fds[i].fd, "SIP");
  }
  if (wake_slots && (fds[0].revents & POLLIN)) {
    char drain[64];
    while (::read(wake_fd, drain, sizeof drain) > 0) {
    }
  }
  // Every entry is looked up again by its key: the tables may have changed
  // while the lock was released.
  for (size_t i = 0; i < fds.size(); i++) {
    short const events = fds[i].revents;
    if (!(events & (POLLIN | POLLERR)) || what[i].kind != watched_kind::sip_udp) continue;
    serve_sip_socket(t, what[i].key, fds[i].fd, events, held_since);
  }
  for (size_t i = 0; i < fds.size(); i++) {
    if (!(fds[i].revents & POLLIN) || what[i].kind != watched_kind::listener) continue;
    // Every connection waiting in the queue is taken in this pass, as far
    // as the bucket allows; the listener is looked up again after each
    // (starting a connection thread releases the lock).
    t.accepts.refill(rtimestamp::now());
    for (int n = t.accepts.allowed(); n > 0; n--) {
      auto it = sip_listen_sockets().find(what[i].key);
      if (it == sip_listen_sockets().end() || it->second.listener.get_socket() != fds[i].fd) break;
      if (!call_hook(transport_hook, &transport_hooks::fork_sip_tcp, it->second)) break;
      t.accepts.take();
    }
  }
  for (size_t i = 0; i < fds.size(); i++) {
    if (!(fds[i].revents & POLLIN)) continue;
    if (what[i].kind == watched_kind::dns4 && dns_socket4().get_socket() == fds[i].fd)
      read_dns_answer(dns_socket4());
    if (what[i].kind == watched_kind::dns6 && dns_socket6().get_socket() == fds[i].fd)
      read_dns_answer(dns_socket6());
  }
}

}  // namespace

void prepare_sip_datagram(str const& name, str const& data, ip_port const& source,
                          prepared_datagram& out) {
  out = prepared_datagram();
  if (data.length() >= 8 && (data[0] == 0 || data[0] == 1)) {
    out.what = prepared_datagram::kind::stun;
    return;
  }
  // Over UDP a text without Content-Length runs to the end of the datagram.
  out.text = complete_message(data, 0);
  if (!out.text.empty()) {
    out.what = parse_received(name, out.text, source, str("udp"), nullptr, out.message)
                   ? prepared_datagram::kind::sip
                   : prepared_datagram::kind::none;
  } else if (data.length() > 4) {
    out.what = prepared_datagram::kind::unframed;
  }
}

void finish_sip_datagram(str const& name, udp& socket, str const& data, ip_port const& source,
                         prepared_datagram& prepared) {
  switch (prepared.what) {
    case prepared_datagram::kind::none:
      return;
    case prepared_datagram::kind::stun: {
      if (!stun_looks_like(data)) return;
      int const type = stun_message_type(data);
      if (type == stun_binding_response) {
        call_hook(registrar_hook, &registrar_hooks::trunk_stun_responses, data);
      } else if (type == stun_binding_request) {
        str const answer = stun_answer_binding_request(data, source.adr, source.port);
        socket.set_destination(source);
        socket.send(answer);
      }
      return;
    }
    case prepared_datagram::kind::sip:
      dispatch_received(prepared.message, name, prepared.text, source, str("udp"), 0);
      return;
    case prepared_datagram::kind::unframed:
      // A request that says more than its datagram holds, gives its length
      // twice or lacks the empty line still gets an answer naming the fault.
      refuse_unframed_request(name, data, source, str("udp"));
      if (log_enabled(log_sip, 8))
        log_line(log_sip, 8,
                 str_format("Illegal pdu(%s=%d): %s", str::arg_str(ip_port_to_str(source)),
                            str::arg_int(data.length()),
                            str::arg_str(bytes_to_hex(data.leftstr(100), 0))));
      return;
  }
}

bool sip_request_waited_too_long(str const& data, ip_port const& source, int64_t received_ns,
                                 int64_t now_ns) {
  int64_t const waited = now_ns - received_ns;
  if (received_ns == 0 || waited <= sip_request_wait_limit_ns) return false;
  if (data.length() < 8 || data[0] == 0 || data[0] == 1) return false;
  if (data.leftstr(4) == "SIP/" || data.leftstr(4) == "ACK ") return false;
  if (data.leftstr(9) == "REGISTER " && waited <= sip_register_wait_limit_ns) return false;
  return !bw_proven_source(source.adr, bw_family_sip, rtimestamp::now());
}

void handle_sip_datagram(str const& name, udp& socket, str const& data, ip_port const& source) {
  prepared_datagram prepared;
  prepare_sip_datagram(name, data, source, prepared);
  finish_sip_datagram(name, socket, data, source, prepared);
}

bool open_sip_wake_pipe() {
  if (wake_read.load() >= 0) return true;
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    log_line(log_sip, 0, str_format("SIP: Could not open the wake-up pipe, error %d",
                                    str::arg_int(errno)));
    return false;
  }
  wake_write.store(fds[1]);
  wake_read.store(fds[0]);
  return true;
}

void close_sip_wake_pipe() {
  int const r = wake_read.exchange(-1);
  int const w = wake_write.exchange(-1);
  if (r >= 0) ::close(r);
  if (w >= 0) ::close(w);
}

void run_sip_thread_until(std::atomic<int> const& stop) {
  srv_run_mutex.lock("run_pbxsrv_sip", __LINE__);
  sip_thread_state state;
  sip_thread_start(state);
  while (!stop) sip_thread_pass(state);
  run_engine_queue_here();
  srv_run_mutex.unlock("run_pbxsrv_sip", __LINE__);
}

void wake_sip_thread() {
  int const fd = wake_write.load();
  if (fd >= 0) (void)!::write(fd, "w", 1);
}

void end_sip_thread_wait() {
  if (!sip_thread_waiting.load()) return;
  srv_run_mutex.must_own("end_sip_thread_wait", __LINE__);
  wake_sip_thread();
  for (int waited_us = 0; waited_us < end_wait_limit_us; waited_us += 100) {
    ::usleep(100);
    if (!sip_thread_waiting.load()) return;
  }
  log_line(log_sip, 1, str("SIP: The SIP thread did not end its wait before its sockets closed"));
}

void run_pbxsrv_sip() {
  open_dns_sockets();
  // Its wake-up ends a wait on sockets that are about to close (failure is
  // logged; the thread then runs without it).
  (void)open_sip_wake_pipe();
  std::atomic<int> never{0};
  run_sip_thread_until(never);
  for (;;) ::pause();
}

void run_sip_timer_thread_until(std::atomic<int> const& stop) {
  sip_timeout_queue.run(&srv_run_mutex, "run_pbxsrv_sip_timer", stop);
}

void run_pbxsrv_sip_timer() {
  std::atomic<int> never{0};
  run_sip_timer_thread_until(never);
  for (;;) ::pause();
}

void make_call_ports() { call_hook(call_leg_hook, &call_leg_hooks::make_call_ports); }

void open_dns_sockets() {
  if (ipv4_enabled && !dns_socket4().open() && !dns_socket4().open_port(0, str(), 1)) {
    log_line(log_sip, 0, str("DNS: Could not open the IPv4 query socket"));
  }
  if (ipv6_enabled && !dns_socket6().open() && !dns_socket6().open_port(0, str('\0', 16), 1)) {
    log_line(log_sip, 0, str("DNS: Could not open the IPv6 query socket"));
  }
  set_dns_send_function(send_dns_query);
  set_dns_route_function([](int packet) {
    call_hook(transport_hook, &transport_hooks::route_pending_packet, packet);
  });
}

void close_dns_sockets() {
  set_dns_send_function(nullptr);
  dns_socket4().close();
  dns_socket6().close();
}

void send_dns_query(str const& server, str const& query) {
  udp& socket = server.length() == 16 ? dns_socket6() : dns_socket4();
  socket.set_destination(ip_port(server, get_dns_server_port()));
  socket.send(query);
}

}  // namespace vantrel
