#pragma once
// The threads of SIP TCP/TLS connections: one detached thread per
// connection, accepted (`fork_sip_tcp`) or opened by the send path, that
// reads the socket, decrypts TLS, hands the bytes to the stream framing and
// enforces the idle time-out and the buffer limit. The thread table, its
// counter and the connection table are guarded by srv_run_mutex.

#include <atomic>

#include "config/run_mutex.h"
#include "foundation/str.h"

namespace vantrel {

struct tcp_tls_socket;

// Accepts one connection on a SIP listener and starts its thread: 1 when a
// connection was taken (served, or closed at once), 0 when none waited.
// When every connection slot (`sip_threads`) is taken, a connection from a
// source below its share (sip_source_share) closes the longest-quiet
// connection of a source above its share; any other is closed at once.
int fork_sip_tcp(tcp_tls_socket& listener) VANTREL_REQUIRES(srv_run_mutex);
// The connections a source (address) may hold while all slots are taken:
// a quarter of the slots, at least 1.
int sip_source_share(int limit);
// The next thread number (1, 2, ...; never reused during a run).
int next_sip_thread_number() VANTREL_REQUIRES(srv_run_mutex);
// Creates the thread for the entries already made under `number` in
// sip_thread_table and sip_connections; releases srv_run_mutex meanwhile.
// When the thread cannot be made, both entries are removed (the socket
// closes) so that they do not count toward `sip_threads` for ever.
void run_sip_connection(int number) VANTREL_REQUIRES(srv_run_mutex);
// The read loop of the named connection; returns when it is to close.
void sip_tcp_loop(str const& name) VANTREL_REQUIRES(srv_run_mutex);
// Removes the registrations the named connection carries (it closes),
// handing srv_run_mutex to a waiting thread every millisecond between two;
// one that moved to another connection meanwhile is left alone.
void remove_connection_registrations(str const& name) VANTREL_REQUIRES(srv_run_mutex);
// Stack of a connection thread in bytes: `thread_stack_size` MiB (1..10,
// else 4).
size_t sip_thread_stack_bytes();
// Number of connection threads (the SIP thread's accept throttle).
int sip_connection_thread_count();
// Ends every connection thread: shuts each connection's socket down, so
// that its thread leaves its wait and ends without acting on it (no
// re-routing of queued requests), and waits, releasing srv_run_mutex, until
// the thread table is empty or `ms` milliseconds have passed. The caller
// holds srv_run_mutex exactly once. 1 when every thread ended; 0 (logged)
// when some are still running. Runs at the program's exit before static
// destructors (registered with the first connection thread), and ends
// tests that opened connections.
[[nodiscard]] int stop_sip_connections(int ms) VANTREL_REQUIRES(srv_run_mutex);

// The engine's Reset: every connection is marked to close and its thread
// woken (the socket's read side shut down); each thread writes what was
// queued on its connection, sends TLS close_notify, and ends through its
// usual close (registrations removed, record erased). Does not wait. The
// number of connections marked. The caller holds srv_run_mutex (checked:
// Reset reaches it through a hook entry, which the analysis cannot follow).
int close_sip_connections();

// Tests: the next thread creation fails as if the system refused it.
extern std::atomic<int> fail_next_sip_thread_for_tests;

}  // namespace vantrel
