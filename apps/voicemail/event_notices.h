#pragma once
// Notices of system events to the administrators by e-mail and SMS, and the
// SMS sender every template e-mail uses for its "sms" section. An SMS is an
// HTTP GET of the gateway template (the domain's `sms_adr`, else the
// system's) filled with the recipient's number and the text; the gateway's
// answer is ignored and nothing is retried.
// Thread-safety: control half, ctrl_run_mutex held (tables, settings); the
// GETs leave later on the HTTP client thread.

#include <map>

#include "foundation/email_text.h"
#include "foundation/str.h"

namespace vantrel {

using sms_variables = std::map<str, str>;

// The notice of an event whose setting is `event` (a setting index): by its
// value "false" none, "sms" SMS only, "email" e-mail only, else both. Goes
// to the system's list and numbers and to the administrators: those of the
// system always, of `domain` when it is above 0, of every domain for -1.
void send_event_notification(int domain, int event, str const& subject, str const& body,
                             str const& attachment);
// The notice of index 37 to all domains: "PBX Stop".
void notify_pbx_stop();

// One gateway GET per blank-separated number; nothing without a template.
void send_sms(int domain, str const& numbers, str const& text);
// Each non-empty "sms" entry of a template e-mail's headers goes to every
// cell phone (`cells`) of the account and leaves the list. Without a
// gateway template the list stays as it is.
void send_sms_to_cell_phones(int account, email_headers& headers);
// The domain's `sms_adr` when the row exists and the column is set, else
// the system's.
str sms_gateway_url(int domain);
// `text` (GSM-limited), `text-iso` (Latin-1, 140 characters) and `text-utf`
// (UTF-16 low byte first, 140 bytes, lower-case hex); the first two
// URL-encoded.
void sms_text_variables(sms_variables& variables, str const& text);
// `to`, `to-local` (the domain's dialling form) and `to-e164` (the global
// form without its "+"), each URL-encoded.
void sms_number_variables(int domain, str const& number, sms_variables& variables);
// The text as far as one SMS of the GSM alphabet carries it: at most 140
// cost units (an extension character costs 2); a character outside the
// alphabet limits the text to 70 characters instead. Characters beyond
// U+FFFF are dropped.
str sms_gsm_text(str const& text);
// ISO-8859-1 bytes; characters without one (controls, 127..159, above 255)
// become "?".
str latin1_text(str const& text);

}  // namespace vantrel
