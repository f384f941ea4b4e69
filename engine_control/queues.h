#pragma once
// The two text queues between the halves. Requests of the control half go
// through `pbxsrv_post` to the engine queue, drained by `pbxsrv_soap` on the
// SIP timer thread; events of the engine go through `out_post` to the control
// queue, drained by `vantrel_soap` on the control timer thread. Posting takes
// only the queue's own leaf mutex and the timer queue's lock, never a run
// mutex, so neither half ever waits for the other.
// The queue mutexes' place in the lock order: foundation/lock_order.h.

#include <cstdint>

#include "config/run_mutex.h"
#include "foundation/str.h"

namespace vantrel {

// Appends a request text; the post that finds the queue empty schedules
// `pbxsrv_soap` with delay 0 on the SIP timer queue (the run it wakes takes
// the texts posted behind it too). Posted by a handler of `vantrel_soap`,
// the texts wait on that thread until the handler returns, except for a
// StartDialog: it enters the queue at once with the texts before it behind
// it (all handled in one hold of the engine lock), unless it must wait out
// the spacing, when it keeps its place behind them.
// Any control-half thread.
void pbxsrv_post(str const& text);
// Drains the engine queue in posting order, one text at a time through
// `handle_soap_request`. Runs on the SIP timer thread holding srv_run_mutex
// (call control's thread runs the same loop, see `vantrel_soap`);
// releases it between two texts, except before a joined one (see
// `pbxsrv_post`). Texts that hold a StartDialog are spaced at least 5 ms
// apart: before such a text the pump sleeps (released) what is left of the
// 5 ms since the previous one; other texts never wait.
void pbxsrv_soap() VANTREL_REQUIRES(srv_run_mutex);
// Requests waiting (for the status report).
int pbxsrv_queue_size();

// For an engine thread that keeps srv_run_mutex across work that posts
// requests (a SIP connection's thread handling a message: a REGISTER's
// policy comes back as a request): from `hold_engine_requests` on, this thread's posts
// to the engine queue wake nobody; `run_held_engine_requests` then handles
// the engine queue on this thread, as call control's thread does after its
// handlers, up to a StartDialog that would have to wait out the spacing,
// which it leaves to the SIP timer thread. So the answer goes out without
// the timer thread's wake-up and its wait for the lock. Every held
// `hold_engine_requests` is followed by `run_held_engine_requests` on the
// same thread before the lock is let go for longer than a hand-over.
void hold_engine_requests();
void run_held_engine_requests() VANTREL_REQUIRES(srv_run_mutex);

// Appends an event text; the post that finds the queue empty schedules
// `vantrel_soap` with delay 0 on the control timer queue. Posted by a
// handler of `pbxsrv_soap`, the wake-up waits until that handler returns (a
// post of another thread meanwhile gives it); posted by a thread that holds
// srv_run_mutex, until that thread lets the lock go or has kept it a slice
// (srv_run_mutex's wake hook). Any engine thread, and the audio-file and
// web threads.
void out_post(str const& text);
// Drains the control queue in posting order through `handle_soap_event`,
// taking all waiting texts at each lock taking (texts of its batch do not
// count in control_queue_size).
// Runs on the control timer thread holding ctrl_run_mutex, which it never
// releases; it never pauses. After an event whose handler posted requests,
// it handles the engine queue itself when srv_run_mutex is free (taken
// without waiting), up to a StartDialog that would have to wait out the
// spacing; what is left, or all of it when the lock is taken, goes to the
// SIP timer thread.
void vantrel_soap();
// Events waiting (for the status report).
int control_queue_size();

// For the SIP thread, which posts the events of what it received holding
// srv_run_mutex: instead of waking call control's thread when it lets the
// lock go, it may handle those events itself, right after (so a REGISTER's
// policy and its answer need no hop to another thread while that thread is
// idle). `keep_control_wake`, called holding srv_run_mutex right before
// letting it go, takes over the wake-up this thread owes call control (true
// when it owed one; the lock's wake hook then gives none).
// `run_control_events_here`, called holding neither run mutex, then
// handles the control queue in order on this thread when ctrl_run_mutex is
// free (taken without waiting), up to the first event that is not a
// registration's (GetRegisterPolicy, RegisterRequest, RRU,
// RegisterExpires: short table work) or a new dialog's question
// (GetDialogPolicy, GetDialogState: the caller's credentials, the call's
// admission and route, which a phone waits for; the events of calls under
// way may write records and are left) and for at most `budget_ns` (at
// least one event; the event under way is finished), and wakes call
// control's thread for what is left; when
// ctrl_run_mutex is taken, or `budget_ns` is 0, it gives the kept wake-up
// instead.
bool keep_control_wake();
void run_control_events_here(int64_t budget_ns) VANTREL_EXCLUDES(srv_run_mutex, ctrl_run_mutex);
// What an engine thread spends on call control's events before it waits,
// at most: one lock slice, so that what arrives meanwhile waits no longer
// than for a lock holder.
inline constexpr int64_t control_events_here_budget_ns = 1'000'000;
// For the SIP thread too: `expect_engine_pump`, right after it took
// srv_run_mutex for what it received, tells call control's handlers that
// find the lock taken to leave their requests to it rather than wake the
// SIP timer thread (which would only wait for the lock);
// `run_engine_queue_here`, before it lets the lock go, handles the engine
// queue in order when a handler did so, as `run_held_engine_requests`
// does, and ends the promise; `run_owed_engine_requests`, between two of
// the datagrams it handles under the lock, does the same and keeps the
// promise (an answer that call control made meanwhile, such as a
// registration's 200, leaves then, not behind the rest of the batch).
void expect_engine_pump();
void run_engine_queue_here() VANTREL_REQUIRES(srv_run_mutex);
void run_owed_engine_requests() VANTREL_REQUIRES(srv_run_mutex);

// Freezes the engine half for good: takes srv_run_mutex and never releases
// it, and switches logging off.
void pbxsrv_stop() VANTREL_ACQUIRE(srv_run_mutex);

// Tools and tests: drop every waiting text of both queues (and their
// scheduled runs, and the kept policy answers that would bypass them); take the oldest waiting text of a queue (empty when none).
void clear_soap_queues();
str take_request_text();
str take_event_text();

}  // namespace vantrel
