// The call port table: the 512 ports, the Call-ID map, allocation, lookup,
// counts and the status rows.
#include "call_legs/port_table.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "call_legs/hooks.h"
#include "config/run_mutex.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"

namespace vantrel {

namespace {

call_port* ports = nullptr;
std::multimap<str, int> call_ids;  // guarded by srv_run_mutex
int next_port = 0;                 // guarded by srv_run_mutex
// The last generation given to a port's call; never reset, so no two calls
// on any port share one. Guarded by srv_run_mutex.
uint64_t last_generation = 0;

// The 512 ports take about 16 MB, every page of it written by their
// constructors: on huge pages that costs a few page faults at start-up
// instead of thousands. Null when no such mapping can be made. Under
// AddressSanitizer (g++ or clang) the ports stay ordinary heap memory, which
// its leak checker scans: in a private mapping, whatever the ports point to
// would count as leaked.
#if defined(__SANITIZE_ADDRESS__)
#define PORTS_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PORTS_ON_HEAP 1
#endif
#endif
call_port* map_port_storage() {
#if defined(PORTS_ON_HEAP)
  return nullptr;
#else
  size_t const huge = size_t(2) << 20;
  size_t const bytes = (sizeof(call_port) * call_port_count + huge - 1) / huge * huge;
  void* mapped = ::mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto const first = reinterpret_cast<uintptr_t>(mapped);
  uintptr_t const at = (first + huge - 1) / huge * huge;
  // The unaligned head and tail of the mapping go back.
  if (at > first) ::munmap(mapped, at - first);
  if (first + huge > at) ::munmap(reinterpret_cast<void*>(at + bytes), first + huge - at);
  (void)::madvise(reinterpret_cast<void*>(at), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<call_port*>(at);
#endif
}

}  // namespace

void build_call_ports() {
  if (ports) return;
  call_port* table = map_port_storage();
  if (!table) {
    ports = new call_port[call_port_count];
    return;
  }
  for (int i = 0; i < call_port_count; i++) new (&table[i]) call_port();
  ports = table;
}

call_port* get_call_port(int index) {
  if (index < 0 || index >= call_port_count) return nullptr;
  build_call_ports();
  return &ports[index];
}

std::multimap<str, int>& call_id_map_nolock() { return call_ids; }

uint64_t call_port_generation(int index) {
  mutex_guard guard(srv_run_mutex, "call_port_generation", __LINE__);
  if (index < 0 || index >= call_port_count || !ports) return 0;
  return ports[index].generation;
}

int allocate_call_port(str const& call_id, str const& local_tag) {
  mutex_guard guard(srv_run_mutex, "allocate_call_port", __LINE__);
  build_call_ports();
  for (int tries = 0; tries < call_port_count; tries++) {
    int i = next_port;
    next_port = (next_port + 1) % call_port_count;
    if (!ports[i].empty()) continue;
    call_ids.emplace(call_id, i);
    ports[i].index = i;
    ports[i].generation = ++last_generation;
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
    call_port const& port = ports[i];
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
    if (!ports[i].empty() && ports[i].get_send_codec() == codec) n++;
  }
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
    call_port const& port = ports[i];
    if (port.empty()) continue;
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
  call_port& port = ports[index];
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
  ports[index].index = -1;
}

void reset_call_port_table() {
  mutex_guard guard(srv_run_mutex, "reset_call_port_table", __LINE__);
  build_call_ports();
  // Each port back to its built state, as at start-up.
  for (int i = 0; i < call_port_count; i++) {
    ports[i].~call_port();
    new (&ports[i]) call_port();
  }
  call_ids.clear();
  next_port = 0;
}

}  // namespace vantrel
