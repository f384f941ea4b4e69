// The call port table: the 512 ports, the Call-ID map, allocation, lookup,
// counts and the status rows.
#include "call_legs/port_table.h"

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "call_legs/hooks.h"
#include "config/run_mutex.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"

// Under AddressSanitizer (g++ or clang) the ports stay ordinary heap memory,
// which its leak checker scans: in a private mapping, whatever the ports
// point to would count as leaked.
#if defined(__SANITIZE_ADDRESS__)
#define PORTS_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PORTS_ON_HEAP 1
#endif
#endif
#if defined(PORTS_ON_HEAP)
#include <sanitizer/asan_interface.h>
#endif

namespace vantrel {

namespace {

call_port* ports = nullptr;
// Which ports are constructed: a port is built the first time anything asks
// for it (its first call, as a rule) and stays built, so an idle server
// never writes the memory of its 512 ports. Set under srv_run_mutex, read
// without it.
std::atomic<bool> port_built[call_port_count];
std::multimap<str, int> call_ids;  // guarded by srv_run_mutex
int next_port = 0;                 // guarded by srv_run_mutex
// The last generation given to a port's call; never reset, so no two calls
// on any port share one. Guarded by srv_run_mutex.
uint64_t last_generation = 0;

// The storage of the 512 ports (about 14 MB): an anonymous mapping on small
// pages, none of them resident until a port built on it writes it. Huge
// pages are declined: the first port built would make 2 MB resident. Null
// when no such mapping can be made (and under AddressSanitizer).
size_t const port_storage_bytes = sizeof(call_port) * call_port_count;

call_port* map_port_storage() {
#if defined(PORTS_ON_HEAP)
  return nullptr;
#else
  void* mapped = ::mmap(nullptr, port_storage_bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  (void)::madvise(mapped, port_storage_bytes, MADV_NOHUGEPAGE);
  return static_cast<call_port*>(mapped);
#endif
}

// Under AddressSanitizer the storage of a port not built is poisoned: any
// read of a port that did not come through port_at is reported.
void storage_unused(call_port* at, size_t bytes) {
#if defined(PORTS_ON_HEAP)
  ASAN_POISON_MEMORY_REGION(at, bytes);
#else
  (void)at;
  (void)bytes;
#endif
}

void storage_used(call_port* at) {
#if defined(PORTS_ON_HEAP)
  ASAN_UNPOISON_MEMORY_REGION(at, sizeof(call_port));
#else
  (void)at;
#endif
}

// Port i, built now when it never was (i in range, the storage made).
call_port& port_at(int i) {
  if (!port_built[i].load(std::memory_order_acquire)) {
    mutex_guard guard(srv_run_mutex, "build_call_port", __LINE__);
    if (!port_built[i].load(std::memory_order_relaxed)) {
      storage_used(&ports[i]);
      new (&ports[i]) call_port();
      port_built[i].store(true, std::memory_order_release);
    }
  }
  return ports[i];
}

// Port i when it was ever built; null for one never asked for (a free port
// in its built state).
call_port const* built_port(int i) {
  return port_built[i].load(std::memory_order_acquire) ? &ports[i] : nullptr;
}

}  // namespace

void build_call_ports() {
  if (ports) return;
  call_port* table = map_port_storage();
  // Raw storage: the ports themselves are built one by one by port_at.
  if (!table) {
    table = static_cast<call_port*>(
        ::operator new(port_storage_bytes, std::align_val_t(alignof(call_port))));
    storage_unused(table, port_storage_bytes);
  }
  ports = table;
}

call_port* get_call_port(int index) {
  if (index < 0 || index >= call_port_count) return nullptr;
  build_call_ports();
  return &port_at(index);
}

std::multimap<str, int>& call_id_map_nolock() { return call_ids; }

uint64_t call_port_generation(int index) {
  mutex_guard guard(srv_run_mutex, "call_port_generation", __LINE__);
  if (index < 0 || index >= call_port_count || !ports) return 0;
  call_port const* port = built_port(index);
  return port ? port->generation : 0;
}

int allocate_call_port(str const& call_id, str const& local_tag) {
  mutex_guard guard(srv_run_mutex, "allocate_call_port", __LINE__);
  build_call_ports();
  for (int tries = 0; tries < call_port_count; tries++) {
    int i = next_port;
    next_port = (next_port + 1) % call_port_count;
    call_port const* was = built_port(i);
    if (was && !was->empty()) continue;
    call_port& port = port_at(i);
    call_ids.emplace(call_id, i);
    port.index = i;
    port.generation = ++last_generation;
    call_hook(legs_transaction_hook, &legs_transaction_hooks::new_dialog_cseq, call_id, local_tag);
    if (log_enabled(log_general, 8))
      log_line(log_general, 8,
               str_format("Allocating for call port %d, SIP call id %s ", str::arg_int(i),
                          str::arg_str(call_id)));
    return i;
  }
  return -1;
}

int find_port(str const& call_id, str const& local_tag, str const& remote_tag) {
  mutex_guard guard(srv_run_mutex, "find_port", __LINE__);
  if (!ports) return -1;
  auto [first, last] = call_ids.equal_range(call_id);
  for (auto it = first; it != last; ++it) {
    int i = it->second;
    if (i < 0 || i >= call_port_count) continue;
    call_port const& port = port_at(i);
    if (!local_tag.empty() && local_tag == port.local_party.tag()) return i;
    if (!remote_tag.empty() && remote_tag == port.remote_party.tag()) return i;
  }
  return -1;
}

int count_legs(int codec) {
  mutex_guard guard(srv_run_mutex, "count_legs", __LINE__);
  if (!ports) return 0;
  int n = 0;
  for (auto const& [call_id, i] : call_ids) {
    if (i < 0 || i >= call_port_count) continue;
    call_port const& port = port_at(i);
    if (!port.empty() && port.get_send_codec() == codec) n++;
  }
  return n;
}

int call_ports_built() {
  int n = 0;
  for (int i = 0; i < call_port_count; i++)
    if (port_built[i].load(std::memory_order_acquire)) n++;
  return n;
}

int call_port_map_size() {
  mutex_guard guard(srv_run_mutex, "call_port_map_size", __LINE__);
  return static_cast<int>(call_ids.size());
}

str call_port_table_rows(str const& page) {
  mutex_guard guard(srv_run_mutex, "call_port_table_rows", __LINE__);
  str rows = str_format(
      "<tr><td class=\"cText\">Number of Call Ports in use</td><td class=\"cText\">%d</td></tr>",
      str::arg_int(static_cast<int>(call_ids.size())));
  rows += "<tr><td colspan=\"2\"><table class=\"cText\">";
  str gap(' ', 29);
  for (int i = 0; ports && i < call_port_count; i++) {
    call_port const* built = built_port(i);
    if (!built || built->empty()) continue;
    call_port const& port = *built;
    rows += str_format(
        "<tr><td class=\"cText\">%d</td><td>%S</td><td>%s</td><td>%d</td><td>%s</td><td>%s</td>",
        str::arg_int(i), str::arg_cstr(port.is_disconnected() ? "Disconnected" : "Active"),
        str::arg_str(html_attr_escape(port.get_disconnect_reason())),
        str::arg_int(port.get_state_code()),
        str::arg_str(html_attr_escape(port.get_send_codec_name())),
        str::arg_str(html_attr_escape(port.call_id)));
    rows += gap;
    rows += str_format(
        "<td><a href=\"%s?clear_callport=true&port=%d\" onclick=\"return confirm_clear();\">"
        "<img src=\"img/delete.gif\"></a></td></tr>",
        str::arg_str(html_attr_escape(page)), str::arg_int(i));
  }
  rows += "</table></td></tr>";
  return rows;
}

void unmap_call_port_entry_nolock(int index) {
  if (index < 0 || index >= call_port_count || !ports) return;
  call_port& port = port_at(index);
  // The first entry pairing the port's Call-ID with its index; a port
  // released before preparation set its Call-ID is found by its index alone,
  // so no entry outlives its port.
  auto [first, last] = call_ids.equal_range(port.call_id);
  auto found = call_ids.end();
  for (auto it = first; it != last && found == call_ids.end(); ++it)
    if (it->second == index) found = it;
  for (auto it = call_ids.begin(); it != call_ids.end() && found == call_ids.end(); ++it)
    if (it->second == index) found = it;
  if (found != call_ids.end()) call_ids.erase(found);
}

void unmap_call_port_nolock(int index) {
  if (index < 0 || index >= call_port_count || !ports) return;
  unmap_call_port_entry_nolock(index);
  port_at(index).index = -1;
}

void reset_call_port_table() {
  mutex_guard guard(srv_run_mutex, "reset_call_port_table", __LINE__);
  build_call_ports();
  // Every port back to its state at start-up: not built.
  for (int i = 0; i < call_port_count; i++) {
    if (!built_port(i)) continue;
    ports[i].~call_port();
    port_built[i].store(false, std::memory_order_release);
    storage_unused(&ports[i], sizeof(call_port));
  }
  call_ids.clear();
  next_port = 0;
}

}  // namespace vantrel
