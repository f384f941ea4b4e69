#pragma once
// The main thread's loop: it finishes start-up (in-memory tables, worker
// threads, the start notice, the periodic jobs, the service ports) and then
// serves every socket of the control half with one poll per pass, holding
// ctrl_run_mutex except inside the wait. Also the keep-alive job. Engine
// events reach the control half through the pump of engine_control/queues.h
// (`out_post`, `vantrel_soap`), which runs on the control timer queue.

#include "config/run_mutex.h"
#include "foundation/mutex.h"
#include "foundation/str.h"
#include "foundation/timeout.h"
#include "server/service_ports.h"

namespace vantrel {

extern timeout keep_alive_timeout;

// Never returns.
[[noreturn]] void run_server();
// Accepts one pending connection of a listener. When all `http_threads`
// slots are taken, the longest-quiet connection that may go makes room: of
// the newcomer's own source when that holds its share already, else of a
// source above its share, else any that waits between requests; without
// one the newcomer is closed at once. False when nothing was pending.
bool accept_connection(tcp_tls_socket const& listener);
// The connections a source address keeps against others' demand with
// `limit` slots: a quarter of them, 1 to 8 (a browser opens up to six
// connections to a server, plus one for live updates).
int web_source_share(int limit);
// The periodic job on the control queue.
void keep_alive_timer();

// One pass of the loop, waiting at most `wait_ms`; the caller holds
// ctrl_run_mutex. Returns the number of ready sockets (0 on time-out, -1 on
// error).
int serve_once(int wait_ms) VANTREL_REQUIRES(ctrl_run_mutex);
// Ends the loop's current wait soon: for another thread that queued work
// the loop must take up (output a timer released). Any thread.
void wake_server_loop();
// Opens the SNTP sockets, the web, SNMP and TFTP ports and arms the
// keep-alive job, as run_server does before its loop (also for tests).
void open_service_sockets();

}  // namespace vantrel
