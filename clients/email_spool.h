#pragma once
// The e-mail spool: every message the system sends is written whole into
// the folder "spool" of the working directory, as "spool/<serial>-<attempt>
// .msg" (seven and two digits), and waits there, also across restarts, for
// the delivery thread. "spool/index.txt" holds the last serial given out.
// Every write goes to a temporary name first and is renamed into place
// (mode 0600, folder 0700), so a crash leaves either the whole file or a
// temporary that prepare_spool removes at the next start.
//
// Locks: the senders run on control threads with ctrl_run_mutex held and
// take spool_mutex for the counter and the file (order: ctrl_run_mutex,
// then spool_mutex); the delivery thread takes spool_mutex around its own
// spool reads, moves and removals. spool_semaphore wakes the delivery
// thread.

#include <map>
#include <set>
#include <vector>

#include "foundation/email_text.h"
#include "foundation/mutex.h"
#include "foundation/str.h"

namespace vantrel {

extern mutex spool_mutex;
extern semaphore spool_semaphore;

// One message as the spool holds it.
struct email {
  str user;      // SMTP user name
  str password;  // only as read from an older spool file; never written
  str body;      // sent unchanged after the header block
  // The envelope: (header name the address came from, "<address>"), the
  // From entries first.
  std::vector<namepair> recipients;
  email_headers headers;
  int domain = 0;  // tenant domain row id; 0 for the system
};

// The spool file text: "User:" (when set), "Domain:" (when not 0), each
// header as "Name: value", each envelope entry as "A: kind: <address>", a
// blank line, the body. CR and LF inside any of these values become blanks,
// so no value can add a line. No password is written.
str serialize_email(email const& message);
// Reads a spool file; never fails (unknown keys become headers, a Bcc
// header is dropped while its "A:" entry stays).
email email_from_spool_text(str const& text);

// Creates the spool folder (mode 0700) and removes the temporaries a crash
// left behind; the number removed. Called once when delivery starts.
int prepare_spool();
// "spool/" + the first ".msg" name in name order (first in, first out);
// empty when there is none. The caller holds spool_mutex.
str next_spool_file();
// The same, passing over the paths given.
str next_spool_file_except(std::set<str> const& skip);
// Writes the message as a new file "spool/<next serial>-<attempt>.msg" and
// wakes the delivery thread; the serial, or 0 when the counter or the file
// could not be written (logged; nothing is queued then). A message without
// a Message-ID gets one here (RFC 5322 3.6.4), kept for every attempt.
int spool_email(email const& message, int attempt);
// "<unique@host>" (callers make `unique` of letters, digits and dots): the
// host is the setting `email_domain`, else the domain of the From address,
// else "localhost" (letters, digits, ".", "-" and "_" kept).
str new_message_id(email const& message, str const& unique);
// The value of the first header of that name (ASCII case ignored); empty
// when there is none.
str email_header_value(email const& message, str const& name);
// Moves a message file to the next serial with the attempt number given
// (another attempt later); the new path, or empty when the counter could not
// be written or the move failed (logged). The caller holds spool_mutex.
str spool_move(str const& path, int attempt);

// Queues a message: "From" and "To" set (replacing), the envelope taken
// from the From, To, Cc and Bcc headers. 1 queued; 0 when from or to is
// empty or the spool could not be written. The password is not stored:
// delivery takes it from the domain or the system settings. Needs
// ctrl_run_mutex.
int send_email(int domain, str const& from, str const& to, str const& user, str const& password,
               str const& body, email_headers const& headers);
// send_email from the domain's (or, with email_global, the system's)
// sender, with its credentials.
int send_email_to_address(int domain, str const& to, str const& body, email_headers const& headers);
// One message per address of the account's `email_address` (";"-separated);
// 0 when any of them failed or there was no sender or address.
int send_email_to_user(int account, str const& body, email_headers const& headers);
// variables["email_source"] := the bare sender address of the domain (the
// system's for 0), empty when it does not parse.
void set_email_source(int domain, std::map<str, str>& variables);
// Deletes a `messages` row kept only to be e-mailed; its file goes when no
// other row names it. Row 0 does nothing. Takes ctrl_run_mutex.
void delete_message(int row);

}  // namespace vantrel
