#pragma once
// Call records that wait for their collector: every record for a SOAP, JSON
// or TCP-line destination is kept on disk first ("cdrqueue/<md5 of the
// destination>/<serial>.cdr", the destination's text beside them in
// "destination") and sent from there, one at a time and oldest first; it is
// removed once the collector took it. A collector that does not answer is
// tried again after growing pauses (5 s, doubling, at most 5 minutes) and at
// once when its next record comes; each destination waits on its own. At
// most `cdr_queue_size` records wait per destination: beyond, the oldest is
// dropped with a log line. Queues left by an earlier run are taken up a few
// seconds after the start.
// Thread-safety: control half, ctrl_run_mutex held (the HTTP client's
// answers come on the control timer thread).

#include "foundation/str.h"
#include "routing/records/delivery.h"

namespace vantrel {

// The folder below the working folder that holds the queues.
inline constexpr char cdr_queue_folder[] = "cdrqueue";

// Keeps `text` (the body to post or the line to send) for the destination
// and sends what waits when nothing is under way. When the record cannot
// be kept on disk it is sent once without keeping (logged).
void keep_call_record(cdr_destination const& destination, int domain, str const& text);

// The answer to the request the destination's queue sent (`key` as given
// to the HTTP client): code 0 (no answer), the HTTP status, or 200 for a
// TCP line that was written whole.
void cdr_queue_answer(str const& key, int code);

// Takes up the queues on disk (each one's first record is sent).
void resume_cdr_queues();
// Arms resume_cdr_queues on the control timer queue, a few seconds on.
void schedule_cdr_queue_resume();

// Records waiting for the destination (its key, "scheme:address"),
// including one under way; 0 for none.
int cdr_queue_length(str const& key);
// The key of a destination: its scheme (lower case), ":" and its address.
str cdr_queue_key(cdr_destination const& destination);
// Forgets every queue in memory (tests; the files stay).
void clear_cdr_queues();

}  // namespace vantrel
