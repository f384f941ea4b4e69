#pragma once
// The table of the 512 call ports and the index from SIP Call-ID to port:
// allocation of a free port, lookup of a message's port by Call-ID and tags,
// the counting queries and the status page's rows. The table, the map and
// the allocation cursor are guarded by srv_run_mutex; every operation here
// takes it itself (it is recursive, callers may hold it already).

#include <map>

#include "call_legs/call_port.h"
#include "foundation/str.h"

namespace vantrel {

// Makes the storage of the 512 ports once (before the engine threads
// start); later calls do nothing. No port is built here: each one is built
// free the first time it is asked for, keeps its address and is never freed.
void build_call_ports();
// Port i (0..511), built on first use (taking srv_run_mutex for that); null
// outside the range.
call_port* get_call_port(int index);
// The Call-ID map; the caller holds srv_run_mutex.
std::multimap<str, int>& call_id_map_nolock();

// The generation of port `index`'s call (of its last call while free); 0
// when it never had one.
uint64_t call_port_generation(int index);

// Takes the next free port in round-robin order for the Call-ID, creates
// the dialog's CSeq counter for (Call-ID, local tag); -1 when all 512 ports
// are in use.
[[nodiscard]] int allocate_call_port(str const& call_id, str const& local_tag);
// The first port of the Call-ID (in insertion order) whose local tag equals
// `local_tag` (when not empty) or whose remote tag equals `remote_tag` (when
// not empty); -1 when none.
[[nodiscard]] int find_port(str const& call_id, str const& local_tag, str const& remote_tag);
// Ports in use whose send codec is `codec`.
int count_legs(int codec);
// Entries of the Call-ID map (the ports in use).
int call_port_map_size();
// The status page's rows of the ports in use; `page` is the page's own path
// for the delete links. Peer texts are HTML-escaped.
str call_port_table_rows(str const& page);

// Removes the map entry of port `index` (the one pairing its Call-ID with
// it) and marks the port free; the caller holds srv_run_mutex. The step of
// release that gives the port back to allocation.
void unmap_call_port_nolock(int index);
// Only the map entry of that removal (release clears the port afterwards).
void unmap_call_port_entry_nolock(int index);
// Ports built so far (each stays built once asked for).
int call_ports_built();
// Every port back to not built, as at start-up (destroyed; the next ask
// builds it free at the same address), the map empty and the cursor at 0
// (tests; no engine thread may run).
void reset_call_port_table();

}  // namespace vantrel
