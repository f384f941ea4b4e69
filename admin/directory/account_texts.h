#pragma once
// How a From or To value reads for a domain: its user part when it is
// local, an address to dial or show, the caller text of pages, lists and
// e-mails, and whether a caller looks like a telephone number; and the web
// link of a phone's picture. A value is local to a domain when its URI
// carries user=phone (any case) or its host resolves to the domain
// (find_domain, so an unknown host counts for the default domain). Caller
// holds ctrl_run_mutex.

#include "foundation/str.h"
#include "sip/message/from_to_spec.h"

namespace vantrel {

// The URI's user part when the value is local to the domain, else empty.
str uri_user_in_domain(str const& value, int domain);
// Local: the user part in the domain's dialling form; else "user@name"
// with the domain's own name (not the URI's host).
str uri_address_in_domain(str const& value, int domain);
// The text that names a caller:
// - no display name and no user: the dictionary text of "anonymous" in the
//   domain's web language, else "Unknown";
// - no display name: the number in display form, with " (note)" when local
//   and a note is given, or "number@host" when not local;
// - a display name: "Name (number)", the number with "@host" unless the
//   host resolves to the (non-zero) domain; the name alone when it equals
//   the number.
str caller_display_text(str const& value, int domain, str const& note);

// The dictionary's word for a party without a user ("anonymous", a common
// text) in the domain's web language; empty when the dictionary has none.
str anonymous_party_text(int domain);

// The first "{x-pre-http}" becomes "{x-pre-adr}" followed by ":port" when
// the plain HTTP listener's port is known and not 80 (the SIP engine puts
// the sending interface's address in place of "{x-pre-adr}"). Other texts
// come back unchanged.
str expand_x_pre_tokens(str const& text);

// False when the user part is an enabled account of the domain its host
// resolves to; otherwise true unless the user part is "+" (first only) and
// digits, three characters or more.
bool is_non_numeric_caller(from_to_spec const& from);

}  // namespace vantrel
