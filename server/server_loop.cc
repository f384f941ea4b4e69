// The server loop of the main thread and the keep-alive job.
#include "server/server_loop.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "net/address_list.h"
#include "server/hooks.h"
#include "server/snmp.h"
#include "server/sntp.h"
#include "server/startup.h"
#include "server/stop_signal.h"
#include "server/threads.h"
#include "server/web_connection.h"

namespace vantrel {

timeout keep_alive_timeout;

namespace {

int next_connection_number = 1;

// The loop's wake-up: a pipe whose read end every pass watches, so that
// work queued by another thread (output released by a timer) is taken up
// at once instead of after the wait.
int wake_read = -1;
std::atomic<int> wake_write{-1};

void open_wake_pipe() {
  if (wake_read >= 0) return;
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;
  wake_read = ends[0];
  wake_write = ends[1];
}
// Connections taken from one ready listener in one pass at most.
constexpr int accepts_per_pass = 64;
int idle_passes = 0;
atimestamp last_statistics_sample;

bool source_allowed(ip_port const& source, int sip) {
  return bw_valid_source(source.adr, sip) == 1;
}

// What one polled descriptor stands for. Sockets are named by descriptor
// and looked up again after the wait: the port refresh on the control timer
// thread may change the listener list while this thread waits.
struct poll_target {
  enum kind_t { snmp, sntp4, sntp6, tftp, tftp_transfer, web, listener, wake } kind;
  int connection = 0;
};

udp* find_udp(std::list<udp>& list, int fd) {
  for (udp& s : list) {
    if (s.get_socket() == fd) return &s;
  }
  return nullptr;
}

tcp_tls_socket const* find_listener(int fd) {
  for (tcp_tls_socket const& l : web_listeners) {
    if (l.listener.get_socket() == fd) return &l;
  }
  return nullptr;
}

void add(std::vector<pollfd>& fds, std::vector<poll_target>& targets, int fd, short events,
         poll_target const& target) {
  if (fd < 0) return;
  fds.push_back({fd, events, 0});
  targets.push_back(target);
}

// A connection that is to end once its answer is out, and whose answer is
// out.
bool answered_and_closing(http_request const& r) {
  return r.close_when_sent && !r.suspended && !r.connection.output_pending() && r.stream_file < 0;
}

void serve_web_connection(int id, short revents) {
  auto it = http_connections.find(id);
  if (it == http_connections.end()) return;
  http_request& r = it->second;
  if (revents & POLLOUT) {
    if (r.connection.output_pending()) {
      (void)r.connection.send(str());
    } else if (r.stream_file >= 0) {
      str const chunk = call_hook(web_hook, &web_hooks::next_file_chunk, r);
      if (!chunk.empty()) web_send(r, chunk);
    }
    // Output that moves keeps the connection open like input does: a peer
    // reading a long download is not idle. One that reads nothing stops
    // the writability, and the idle time-out runs out.
    call_hook(web_hook, &web_hooks::arm_idle_timeout, r);
  }
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    str const data = r.connection.receive();
    if (data.empty()) {
      if (!r.connection.would_block()) {
        http_connections.erase(it);
        return;
      }
    } else {
      web_request_begins(r);
      call_hook(web_hook, &web_hooks::arm_idle_timeout, r);
      call_hook(web_hook, &web_hooks::on_input, r, data);
    }
  }
  // on_input may have removed the connection.
  it = http_connections.find(id);
  if (it != http_connections.end() && answered_and_closing(it->second)) http_connections.erase(it);
}

// Whether a connection may be closed to make room: it waits for input (idle
// between requests, or in the middle of one) and nothing of an answer is
// under way.
bool may_make_room(http_request const& r) {
  return !r.suspended && r.stream_file < 0 && !r.connection.output_pending();
}

// Connections closed at once because every slot is taken, or to make room,
// come in bursts (a flood, or a busy minute); each line is logged for the
// first of a burst, which ends after refused_burst_seconds without such a
// connection.
constexpr int refused_burst_seconds = 10;
rtimestamp last_refused;
rtimestamp last_made_room;

// Whether a connection may go for any newcomer: besides may_make_room, no
// request of it is under way.
bool idle_between_requests(http_request const& r) { return may_make_room(r) && !r.request_open; }

// All slots are taken and connection `id` came in; the longest-quiet
// connection that may go is closed to make room for it:
// - a source at or above its share (web_source_share) makes room only from
//   its own connections, so it cannot take more from the others;
// - any other source takes first from sources above their share (also in
//   the middle of a request), else from the connections that wait between
//   requests, whoever holds them.
// False when none may go.
bool make_room(int id, int limit) {
  int const share = web_source_share(limit);
  str const source = http_connections[id].connection.get_peer().adr;
  std::map<str, int> per_source;
  for (auto const& [other, r] : http_connections) {
    if (other != id) per_source[r.connection.get_peer().adr]++;
  }
  bool const own_only = per_source[source] >= share;
  auto oldest = [&](auto eligible) {
    auto victim = http_connections.end();
    for (auto it = http_connections.begin(); it != http_connections.end(); ++it) {
      if (it->first == id || !eligible(it->second)) continue;
      if (victim == http_connections.end() || it->second.last_input < victim->second.last_input)
        victim = it;
    }
    return victim;
  };
  auto victim = http_connections.end();
  if (own_only) {
    victim = oldest([&](http_request const& r) {
      return r.connection.get_peer().adr == source && idle_between_requests(r);
    });
  } else {
    victim = oldest([&](http_request const& r) {
      return may_make_room(r) && per_source[r.connection.get_peer().adr] > share;
    });
    if (victim == http_connections.end()) victim = oldest(idle_between_requests);
  }
  if (victim == http_connections.end()) return false;
  // Logged for the first of a burst, as the refusals are: a flood of one
  // address takes its own places once per connection.
  rtimestamp const now = rtimestamp::now();
  bool const new_burst =
      last_made_room.empty() || now.ns() - last_made_room.ns() > sec_to_ns(refused_burst_seconds);
  last_made_room = now;
  if (new_burst && log_enabled(log_webserver, 5)) {
    str const holder = victim->second.connection.get_peer().adr;
    log_add_message(
        log_webserver, 5, 0,
        str_format("HTTP: Closing connection %d of %s (%d connections) to make room for %s",
                   str::arg_int(victim->first), str::arg_str(ip_adr_to_str(holder, 1)),
                   str::arg_int(per_source[holder]), str::arg_str(ip_adr_to_str(source, 1))));
  }
  http_connections.erase(victim);
  return true;
}

// A newcomer closed at once: logged for the first of a burst.
void note_refused(int count, int limit) {
  rtimestamp const now = rtimestamp::now();
  bool const new_burst =
      last_refused.empty() || now.ns() - last_refused.ns() > sec_to_ns(refused_burst_seconds);
  last_refused = now;
  if (!new_burst) return;
  log_line(log_webserver, 3,
           str_format("Current number of HTTP requests %d has reached maximum %d, further "
                      "connections will not be accepted",
                      str::arg_int(count), str::arg_int(limit)));
}

}  // namespace

void keep_alive_timer() {
  ctrl_run_mutex.must_own("keep_alive_timer", __LINE__);
  int delay = call_hook(phone_features_hook, &phone_features_hooks::service_flag_tick);
  if (delay < 1 || delay > 15) delay = 15;
  atimestamp const now = atimestamp::now();
  if (last_statistics_sample.empty() || atimestamp_diff_s(now, last_statistics_sample) > 240) {
    int64_t const t = static_cast<int64_t>(now.get_time());
    if (auto const named = hook_function(statistics_hook, &statistics_hooks::stat_set_max_named)) {
      named(str(), t, tables::cobjs.size(), tables::legs.size());
      std::map<int, int> per_trunk;
      for (int id = tables::legs.first_id(); id != 0; id = tables::legs.next_id(id)) {
        int const trunk = tables::legs.get(id, "trunk").to_int();
        if (trunk != 0) per_trunk[trunk]++;
      }
      for (auto const& [trunk, count] : per_trunk) {
        named(str_format("%d", str::arg_int(trunk)), t, count, count);
      }
    }
    if (hook_present(statistics_hook, &statistics_hooks::stat_set_max)) {
      int const later = static_cast<int>(atimestamp::now().get_time());
      call_hook(statistics_hook, &statistics_hooks::stat_set_max, later,
                tables::registrations.size(), tables::registrations.count("event", str()));
    }
    last_statistics_sample = now;
  }
  call_hook(phone_features_hook, &phone_features_hooks::start_scheduled_calls);
  call_hook(routing_hook, &routing_hooks::check_free_colines);
  call_hook(engine_control_hook, &engine_control_hooks::post_refresh_trunk_registration);
  call_hook(group_features_hook, &group_features_hooks::conference_schedule_tick);
  call_hook(clients_hook, &clients_hooks::activesync_timer_sync, delay);
  // Row files whose last write failed (a full disk, say) are written again
  // until they reach the disk.
  (void)retry_unwritten_rows();
  keep_alive_timeout.callback(ctrl_timeout_queue, sec_to_ns(delay), callback_argument(keep_alive_timer));
}

int web_source_share(int limit) { return std::clamp(limit / 4, 1, 8); }

bool accept_connection(tcp_tls_socket const& listener) {
  int const limit = ctrl_read_registry(setting::http_threads).to_int();
  int const id = next_connection_number++;
  http_request& r = http_connections[id];
  r.connection_id = id;
  accept_web_connection(r, listener.listener);
  // The peer is known once the system gave a socket, also when the address
  // list then refused it.
  bool const taken = !r.connection.get_peer().adr.empty();
  if (r.connection.get_socket() < 0) {
    http_connections.erase(id);
    return taken;
  }
  int const others = static_cast<int>(http_connections.size()) - 1;
  if (others >= limit && !make_room(id, limit)) {
    http_connections.erase(id);
    note_refused(others, limit);
    return true;
  }
  r.secure = listener.is_tls;
  r.kind = listener.listener_kind;
  r.last_input = rtimestamp::now();
  if (r.secure) {
    r.tls = std::make_unique<tls>();
    r.tls->enable_session(true);
    r.tls->request_client_certificate(true);
    r.tls->set_lowest_version(
        tls::parse_version_setting(ctrl_read_registry(setting::tls_lowest_version_web), tls_1_2));
  }
  call_hook(web_hook, &web_hooks::arm_idle_timeout, r);
  return true;
}

void wake_server_loop() {
  int const fd = wake_write.load();
  if (fd >= 0) (void)!::write(fd, "w", 1);
}

int serve_once(int wait_ms) {
  std::vector<pollfd> fds;
  std::vector<poll_target> targets;
  open_wake_pipe();
  add(fds, targets, wake_read, POLLIN, {poll_target::wake});
  for (udp& s : snmp_sockets) add(fds, targets, s.get_socket(), POLLIN, {poll_target::snmp});
  add(fds, targets, sntp_socket4.get_socket(), POLLIN, {poll_target::sntp4});
  add(fds, targets, sntp_socket6.get_socket(), POLLIN, {poll_target::sntp6});
  for (udp& s : tftp_sockets) add(fds, targets, s.get_socket(), POLLIN, {poll_target::tftp});
  // Copies: a transfer that ends while the loop waits keeps its socket
  // until this pass is over.
  std::vector<udp> transfers;
  call_hook(provisioning_hook, &provisioning_hooks::tftp_transfer_sockets, transfers);
  for (udp& s : transfers) add(fds, targets, s.get_socket(), POLLIN, {poll_target::tftp_transfer});
  bool transfer_served = false;
  // Answers that left outside this loop (the end of a hold-back on the
  // timer thread) end their connection here.
  std::erase_if(http_connections, [](auto const& entry) { return answered_and_closing(entry.second); });
  for (auto& [id, r] : http_connections) {
    short events = POLLIN;
    if (!r.suspended && (r.connection.output_pending() || r.stream_file >= 0)) events |= POLLOUT;
    add(fds, targets, r.connection.get_socket(), events, {poll_target::web, id});
  }
  ctrl_run_mutex.must_own("run_server", __LINE__);
  for (tcp_tls_socket const& l : web_listeners) {
    add(fds, targets, l.listener.get_socket(), POLLIN, {poll_target::listener});
  }

  ctrl_run_mutex.unlock("run_server", __LINE__);
  int const ready = poll(fds.data(), fds.size(), wait_ms);
  int const error = errno;
  ctrl_run_mutex.lock("run_server", __LINE__);
  if (ready < 0) {
    if (error != EINTR && error != EBADF && error != ETIMEDOUT) {
      log_line(log_general, 4, str_format("select returns error %d", str::arg_int(error)));
    }
    return -1;
  }
  if (ready == 0) {
    if (idle_passes > 0 && idle_passes % 60 == 0) {
      log_line(log_general, 8,
               str_format("HTTP/NTP/SNMP client waited for %d s", str::arg_int((idle_passes + 1) * 10)));
    }
    idle_passes++;
    return 0;
  }
  idle_passes = 0;
  for (size_t i = 0; i < fds.size(); i++) {
    short const revents = fds[i].revents;
    if (!revents) continue;
    poll_target const& t = targets[i];
    str data;
    ip_port from;
    udp* socket = nullptr;
    switch (t.kind) {
      case poll_target::snmp:
        if (!(socket = find_udp(snmp_sockets, fds[i].fd))) break;
        socket->receive(data, from);
        if (data.length() >= 5 && source_allowed(from, 0)) snmp_request(*socket, data, from);
        break;
      case poll_target::sntp4:
      case poll_target::sntp6:
        socket = t.kind == poll_target::sntp4 ? &sntp_socket4 : &sntp_socket6;
        if (socket->get_socket() != fds[i].fd) break;
        socket->receive(data, from);
        if (!data.empty()) sntp_reply(data, from);
        break;
      case poll_target::tftp:
        if (!(socket = find_udp(tftp_sockets, fds[i].fd))) break;
        socket->receive(data, from);
        if (!data.empty() && source_allowed(from, 0)) {
          call_hook(provisioning_hook, &provisioning_hooks::tftp_request, *socket, data, from);
        }
        break;
      case poll_target::tftp_transfer: {
        // One transfer datagram per pass: its handler may end transfers.
        if (transfer_served) break;
        udp* transfer = nullptr;
        for (udp& s : transfers)
          if (s.get_socket() == fds[i].fd) transfer = &s;
        if (!transfer) break;
        transfer_served = true;
        transfer->receive(data, from);
        if (!data.empty() && source_allowed(from, 0)) {
          call_hook(provisioning_hook, &provisioning_hooks::tftp_transfer_packet,
                    transfer->get_port(), data, from);
        }
        break;
      }
      case poll_target::web:
        serve_web_connection(t.connection, revents);
        break;
      case poll_target::wake: {
        char drained[64];
        while (::read(wake_read, drained, sizeof drained) > 0) {
        }
        break;
      }
      case poll_target::listener:
        ctrl_run_mutex.must_own("run_server", __LINE__);
        // A burst of connects is taken in few passes, so that a connection
        // queued behind a flood is reached quickly.
        for (int n = 0; n < accepts_per_pass; n++) {
          tcp_tls_socket const* l = find_listener(fds[i].fd);
          if (!l || !accept_connection(*l)) break;
        }
        break;
    }
  }
  return ready;
}

void open_service_sockets() {
  keep_alive_timeout.callback(ctrl_timeout_queue, sec_to_ns(10), callback_argument(keep_alive_timer));
  http_set_port();
  snmp_set_port();
  tftp_set_port();
}

void run_server() {
  sntp_open();
  ctrl_write_registry(setting::reboot, str(), true);
  declare_cdr_tables();
  declare_rates_table();
  declare_outbounds_table();
  call_hook(cti_hook, &cti_hooks::declare_csta_table);
  start_threads();
  install_stop_signals();
  call_hook(accounts_hook, &accounts_hooks::init_trunks);
  ctrl_run_mutex.lock("run_server", __LINE__);
  if (hook_present(voicemail_hook, &voicemail_hooks::send_event_notification)) {
    call_hook(
        voicemail_hook, &voicemail_hooks::send_event_notification, -1,
        setting::email_restart_system, "PBX Start",
        str_format("PBX system has been started with version %S built on %S at %S.",
                   str::arg_cstr(server_version), str::arg_cstr(__DATE__), str::arg_cstr(__TIME__)),
        str());
  }
  call_hook(engine_control_hook, &engine_control_hooks::post_replicate_domains);
  call_hook(statistics_hook, &statistics_hooks::init_statistics);
  open_service_sockets();
  idle_passes = 0;
  for (;;) serve_once(10000);
}

}  // namespace vantrel
