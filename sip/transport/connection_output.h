#pragma once
// The bytes a SIP connection has to write, and the one writer thread that
// writes them. Senders queue with srv_run_mutex held; the writer (or any
// thread that wants its bytes out at once) writes without it, under the
// output's own leaf lock, in the order queued. A socket that is full is
// watched for writability by the writer until it takes the rest.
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
  int listed = 0;         // 1: the writer has it to look at; guarded by mutex
};

// Queues a text and hands the output to the writer thread (started on first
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

}  // namespace vantrel
