// The threads of SIP TCP/TLS connections and their read loop.
#include "sip/transport/connection_thread.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "config/settings.h"
#include "crypto/x509.h"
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

// Set while stop_sip_connections runs: a connection thread that wakes ends
// at once.
std::atomic<int> connections_stopping{0};

void note(int category, int level, str const& text) {
  if (log_enabled(category, level)) log_line(category, level, text);
}

void* sip_tcp_thread_func(void* argument);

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

}  // namespace

int next_sip_thread_number() { return ++thread_counter; }

int sip_connection_thread_count() { return static_cast<int>(sip_thread_table().size()); }

size_t sip_thread_stack_bytes() {
  str const text = ctrl_read_registry(setting::thread_stack_size).trim(str(" \t"));
  int mib = text.is_number() ? text.to_int() : 0;
  if (mib < 1 || mib > 10) mib = 4;
  return static_cast<size_t>(mib) * 1048576;
}

void fork_sip_tcp(tcp_tls_socket& listener) {
  tcp::connection socket;
  socket.accept(listener.listener);
  if (socket.get_socket() < 0) return;
  str const name = ip_port_to_str(socket.get_peer());
  if (sip_connections().count(name)) {
    // A peer's address and port name one connection; the record that is
    // there keeps serving it.
    note(log_sip, 3,
         str_format("SIP connection from %s already exists, new connection closed",
                    str::arg_str(name)));
    return;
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
  run_sip_connection(number);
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

void remove_connection_registrations(std::set<str> const& call_ids) {
  std::set<str> const copy = call_ids;
  for (str const& call_id : copy) {
    int const domain = call_hook(registrar_hook, &registrar_hooks::registration_domain, call_id);
    if (domain >= 0 && log_enabled(log_register, 5))
      log_line_domain(log_register, 5, domain,
                      str_format("Registration %s closed connection, removing it",
                                 str::arg_str(call_id)));
    call_hook(registrar_hook, &registrar_hooks::remove_registration, call_id);
  }
}

void sip_tcp_loop(str const& name) {
  auto found = sip_connections().find(name);
  if (found != sip_connections().end()) {
    found->second.last_message = rtimestamp::now();
    if (found->second.tls_flag) {
      found->second.endpoint.set_domain(0);
      found->second.endpoint.set_description(str_format("SIP %s", str::arg_str(name)));
    }
  }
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
      if (!record->accepted && record->connection.output_pending()) {
        ip_port const peer = record->connection.get_peer();
        note(log_sip, 5,
             str_format("Connection refused on %s", str::arg_str(ip_port_to_str(peer))));
        str const transport = record->tls_flag ? "tls" : "tcp";
        call_hook(transport_hook, &transport_hooks::on_connection_refused, transport, peer);
      }
      return;
    }
    pollfd watch{fd, POLLIN, 0};
    if (record->connection.output_pending()) watch.events |= POLLOUT;
    int const before = record->idle_timeout;
    int const wait_s = before < 8 ? 8 : before;
    srv_run_mutex.unlock("sip_tcp_loop", __LINE__);
    int const result = ::poll(&watch, 1, wait_s * 1000);
    srv_run_mutex.lock("sip_tcp_loop", __LINE__);
    if (result < 0 || connections_stopping.load()) return;
    it = sip_connections().find(name);
    if (it == sip_connections().end()) return;
    record = &it->second;
    if (result == 0) {
      if (record->idle_timeout > before) continue;
      note(log_sip, 6, str_format("SIP TCP/TLS timeout on %s, closing connection",
                                  str::arg_str(name)));
      if (record->tls_flag) {
        record->endpoint.send_alert(tls_close_notify, 1);
        (void)record->send_raw(record->endpoint.write(str()));
      }
      return;
    }
    // A refused or reset connect shows as an error; it reads as "nothing
    // received" below.
    if (watch.revents & (POLLIN | POLLERR | POLLHUP)) {
      str data = record->connection.receive();
      if (data.empty() && record->connection.would_block()) continue;
      if (data.empty()) {
        std::set<str> const registrations = record->registrations;
        bool const pending = record->connection.output_pending();
        ip_port const peer = record->connection.get_peer();
        str const transport = record->tls_flag ? "tls" : "tcp";
        remove_connection_registrations(registrations);
        // Removed once: the thread's end must not remove them again.
        record->registrations.clear();
        if (pending) {
          note(log_sip, 5,
               str_format("Connection refused on %s", str::arg_str(ip_port_to_str(peer))));
          call_hook(transport_hook, &transport_hooks::on_connection_refused, transport, peer);
        }
        return;
      }
      if (record->tls_flag) {
        data = record->endpoint.read(data);
        (void)record->send_raw(record->endpoint.write(str()));
        if (record->endpoint.certificate_rejected()) {
          certificate const rejected(str("default"), record->endpoint.get_rejected_certificate());
          str_list const domains = rejected.get_domain();
          if (!domains.empty())
            out_report_rejected_certificate(domains.front(),
                                            str(record->endpoint.is_server() ? "rc" : "rs"),
                                            record->endpoint.get_rejected_certificate());
        }
      }
      if (!data.empty() && !sip_stream_input(*record, data)) return;
      it = sip_connections().find(name);
      if (it == sip_connections().end()) return;
      record = &it->second;
      if (record->buffer.length() > sip_connection_buffer_limit) {
        note(log_sip, 4, str("Received too long packet"));
        return;
      }
      if (rtimestamp::now().ns() - record->last_message.ns() >
          static_cast<int64_t>(record->idle_timeout) * 1000000000LL) {
        note(log_sip, 4, str("SIP transport layer timeout"));
        return;
      }
      continue;
    }
    if (watch.revents & POLLOUT) (void)record->connection.send(str());
  }
}

namespace {

void* sip_tcp_thread_func(void* argument) {
  int const number = static_cast<int>(reinterpret_cast<intptr_t>(argument));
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
    std::set<str> const registrations = it->second.registrations;
    remove_connection_registrations(registrations);
    sip_connections().erase(name);
  }
  note(log_sip, 8, str_format("Release SIP thread %d", str::arg_int(number)));
  sip_thread_table().erase(number);
  return nullptr;
}

}  // namespace

}  // namespace vantrel
