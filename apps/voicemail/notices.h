#pragma once
// The template e-mails of voice mail: a new voice message or fax to its
// owner, a missed call, the welcome e-mail, black-listed callers and a full
// mailbox; the call trace. Each renders an HTML template of the web file
// store (the domain's own copy first), sends its title as the subject and
// its Base64 body to the account's addresses, and its "sms" section to the
// account's cell phones. Also the cell-phone message-waiting call, which
// only logs until it is built.
// Thread-safety: control half, ctrl_run_mutex held; mails and SMS leave
// later on the client threads.

#include <map>

#include "apps/voicemail/mwi.h"
#include "foundation/email_text.h"
#include "foundation/str.h"

namespace vantrel {

// One message-waiting call to each cell phone of the account when its
// `cell_mwi` is "true".
void call_cell_phones_mwi(int account);

// The voice-mail e-mail of a `messages` row by the owner's `email_vmail`:
// "attach" one e-mail per address with the recording, "plain" one without,
// anything else none. Then the owner's `vmail_option` ("delete" or "read"),
// but only when at least one e-mail was queued: a message whose e-mail
// could not leave is kept.
void email_voicemail(int message);
// The delivery of a new message whose file is written: its e-mail, the
// owner's message lamp when `lamp` (a message that waited for its file was
// counted already) and, while the row is kept, the owner's cell phones.
void deliver_written_message(int message, bool lamp);
// The fax e-mail, always with the PDF, then `vmail_option` as above.
void email_fax(int pages, int message);
// The notice of an unanswered call by the extension's `email_missed`.
void email_missed_call(int account, int call);
// The account's newest call record (`cdre`), 0 when none.
int last_call_record(int account);
// E-mails that record; 1 when there was one, else 0.
int email_last_call_record(int account);
void email_welcome(int account);
// The extension's new status after a change of forwarding, agent log-in or
// registrations: always a push to the domain's web clients; the
// "email_extstatus.htm" e-mail (when `with_email`, an address is set and
// `email_status` is not "false") and its text message (unless
// `email_status` is "false" or "email"); the JSON document POSTed to
// `extension_status_url` when that is set.
void send_extension_status(int account, int with_email);
void email_black_call(int account, int call, str const& number);
void email_domain_black_call(int call, str const& number, int domain);
void email_mailbox_full(int account, int call, int count);

// The multipart body of an attachment e-mail: the Base64 HTML, then the part
// naming the `messages` row whose file the spool sends in its place.
str attachment_mail_body(str const& boundary, str const& html_base64, str const& content_type,
                         str const& file_name, int row);
// The HTML of a template e-mail as its Base64 body: every non-ASCII
// character as a numeric reference, lines of 72.
str html_mail_body(str const& html);

}  // namespace vantrel
