#pragma once
// The delivery thread: it sleeps until send_email wakes it, a waiting
// message is due again or a minute passes, then takes the spool's messages
// that are due, oldest first, puts the recordings that attachment
// placeholders name into the body, connects to the mail server of the
// message's domain (or the system's), runs the SMTP conversation and
// removes the file. A message to try again later (4xx, no answer, no
// connection) moves to a new serial with the next attempt number and waits
// a pause that grows with each attempt; it is given up only when the server
// refuses it (5xx) or when it is older than `email_keep` (2 days), with a
// log line that names it. A message whose domain has no server waits,
// unchanged, while the others go on.
//
// Locks: the thread holds no run mutex while it resolves and talks; it
// takes spool_mutex to choose, read, move and remove files, and
// ctrl_run_mutex (never under spool_mutex) for the short table reads and
// for deleting a delivered voice message's row.

#include <atomic>
#include <cstdint>

#include "clients/email_spool.h"
#include "foundation/str.h"

namespace vantrel {

// Process-wide counters, written by the delivery thread only.
extern std::atomic<uint32_t> email_sent_count;
extern std::atomic<uint32_t> email_failed_count;  // every failed attempt
extern std::atomic<uint32_t> email_last_failed;   // 1 when the last attempt failed
// The first pause after an attempt to try again (5 s; it doubles with every
// attempt up to a 48th of `email_keep`, a second at least) and the longest
// silence of a connection (120 s); tests shorten them.
extern std::atomic<int> smtp_retry_pause_ms;
extern std::atomic<int> smtp_idle_timeout_ms;

// Thread body; never returns.
void run_email_client();
// One cycle: every message of the spool that is due gets an attempt (one
// whose pause is 0 comes again in the same cycle) until none is due. The
// number of attempts made.
int deliver_spool();
// Milliseconds until the next waiting message is due (0 when one is due
// now); -1 when none waits.
int next_retry_ms();
// For a multipart/mixed message: every audio/wav or application/pdf part
// whose body is a `messages` row number gets that row's file in Base64
// lines of 72 characters. `row` receives the row of type "email" to delete
// after delivery (0 for none). Takes ctrl_run_mutex for the table reads.
str expand_attachments(email const& message, int& row);

// The counters for SNMP.
uint32_t emails_sent();
uint32_t emails_failed();
uint32_t emails_last_failed();

}  // namespace vantrel
