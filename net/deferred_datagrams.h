#pragma once
// Datagrams that leave after a lock: while the owner's test says the
// calling thread defers (the engine lock held), a datagram handed over is
// copied to that thread's own queue and sent by that thread when it flushes
// (after it let the lock go), in order; otherwise it leaves at once. A UDP
// descriptor is closed only once no queue may still name it, so a queued
// datagram never leaves on a number another socket took over.
// Thread-safety: the queue is the calling thread's own (no lock per
// datagram); closes take a small leaf lock (foundation/lock_order.h).

#include <cstdint>

#include "net/ip_port.h"

namespace vantrel {

// Datagrams one thread queues before the rest waits no longer: past it the
// queue is sent at once (in order, lock held), then queuing goes on.
constexpr int deferred_datagram_limit = 4096;

// `defers` tells whether the calling thread queues now; null (the start
// state): no thread does. Set once queuing starts and cleared at the stop
// (a thread's queued datagrams still leave at its next flush).
void set_datagram_deferral(bool (*defers)());

// Sends the `count` bytes at `bytes` to `destination` on the socket `fd`,
// or queues them on the calling thread (see above). 1 when queued or
// accepted by the system; 0 for a closed socket, no bytes, port 0 or a
// refused send.
int send_deferrable(int fd, ip_port const& destination, void const* bytes, int count);

// Sends what the calling thread queued, in order, one system call per run
// of datagrams of one socket, then closes the descriptors whose close
// waited and may close now. Any thread, any time; nothing queued: nothing
// sent.
void flush_deferred_datagrams();

// Runs `work` on the calling thread right after its next flush (for the
// engine, once it let the lock go), each function once however often it
// was handed over; at once when the thread does not defer now. For system
// calls that would otherwise run under the lock, such as opening sockets
// ahead of their use.
void run_after_flush(void (*work)());

// Closes the descriptor `fd` at once when no thread has datagrams queued,
// else once every queue that exists now has been flushed (queues begun
// later do not hold it up, so closes never pile up under a steady stream of
// media; the close itself never waits). The caller has already let go of
// the number (no new datagram names it).
void close_udp_descriptor(int fd);

// Datagrams the calling thread has queued (tests).
int deferred_datagrams_waiting();
// Descriptors whose close waits (tests and the memory report).
int descriptors_closing();

}  // namespace vantrel
