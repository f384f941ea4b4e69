#pragma once
// The bytes a SIP connection has to write, and the one writer thread that
// writes them. Senders queue with srv_run_mutex held; once deferral started,
// the sender itself writes right after it lets that lock go, otherwise the
// writer does (or any thread that wants its bytes out at once), always
// without srv_run_mutex, under the output's own leaf lock, in the order
// queued. A socket that is full is watched for writability by the writer
// until it takes the rest.
// Thread-safety: every function takes the output's lock itself.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "foundation/str.h"
#include "net/ip_port.h"

namespace vantrel {

struct connection_output {
  explicit connection_output(int socket, ip_port const& to) : fd(socket), peer(to) {}
  connection_output(connection_output const&) = delete;
  connection_output& operator=(connection_output const&) = delete;

  std::mutex mutex;  // a leaf lock over everything below
  int const fd;      // the connection's socket; -1 when it never opened
  ip_port const peer;
  std::deque<str> queue;  // texts not yet written whole; guarded by mutex
  int front_written = 0;  // bytes of the first text written; guarded by mutex
  int64_t bytes = 0;      // still to write; guarded by mutex
  int closed = 0;         // 1: nothing is written any more; guarded by mutex
  int failed = 0;         // 1: a write error dropped bytes; guarded by mutex
  // 1: a thread will write it without being asked again: the writer has it
  // to look at, or a sender writes it when it lets srv_run_mutex go.
  // Guarded by mutex.
  int listed = 0;
  // The event descriptor that wakes the connection's own thread (TLS), -1
  // when there is none; its owner closes it only after closing the output.
  // Guarded by mutex.
  int wake_fd = -1;
};

// Queues a text. Once deferral started, a thread that holds srv_run_mutex
// writes it itself when it lets the lock go (`write_deferred_outputs`);
// otherwise the output is handed to the writer thread (started on first
// use). 1 when queued; 0 when the output is closed; -1 when `limit` > 0 and
// bytes already wait whose sum with the text would pass it.
[[nodiscard]] int output_queue(std::shared_ptr<connection_output> const& output, str const& text,
                               int64_t limit);
// Writes what the socket takes now, without waiting; a rest stays for the
// writer, which then watches the socket. 0 after a write error (logged;
// the bytes taken for that write are dropped).
int output_flush(std::shared_ptr<connection_output> const& output);
// Nothing more is written and what waits is dropped; the socket itself is
// its owner's to close, after this.
void output_close(connection_output& output);
// Bytes waiting to be written.
int64_t output_bytes_of(connection_output& output);
// Whether a write error dropped bytes.
bool output_failed(connection_output& output);

// The descriptor `output_wake` writes to; set by the connection's thread.
void output_set_wake(connection_output& output, int fd);
// Wakes the thread of the output's connection (one count on its event
// descriptor). Like a queued text, once deferral started, a thread holding
// srv_run_mutex does so only when it lets the lock go. Nothing happens
// once the output is closed, so a descriptor its owner closed meanwhile is
// never written.
void output_wake(std::shared_ptr<connection_output> const& output);

// From now on texts queued and wake-ups asked for under srv_run_mutex wait
// until the asking thread lets the lock go (server start, with the datagram
// queue); until then, and after the stop, they are handed on at once.
void start_output_deferral();
void stop_output_deferral();
// What the calling thread queued under srv_run_mutex since its last call:
// written as far as the sockets take it now (a rest goes to the writer),
// wake-ups delivered. srv_run_mutex's release hook calls it; lock held, it
// sends at once (a message somebody waits for).
void write_deferred_outputs();

}  // namespace vantrel
