#pragma once
// The session's page variables as template commands write them. The same
// variables say who the session is: "domain" and "id" are its identity,
// "user" its account's name. Every write by a template command (set,
// allow, copytosess, load, the row loaders and the loops) goes through
// write_page_variable, which keeps those names out of reach of the
// sessions they would let change tenant or account.
// Threads: main thread, ctrl_run_mutex held.

#include <functional>

#include "foundation/str.h"
#include "server/web_connection.h"
#include "web/server/sessions.h"

namespace vantrel {

// Whether a template command may not write the variable for this session:
// "domain", "id" and "user" for a user session, "domain" for a domain
// administrator. Administrators switch domains through their own forms.
bool identity_variable(session const& s, str const& name);

// Sets the page variable unless it is an identity variable of the session,
// which is logged ("Refused to set page variable <name> of a <type>
// session") and left as it was; false then.
bool write_page_variable(http_request& request, session& s, str const& name, str const& value);

// Runs a producer that writes page variables by itself (the trunk and
// address-book loaders of the layers above) and puts back any identity
// variable it changed, logged as write_page_variable does.
void with_identity_kept(http_request& request, session& s, std::function<void()> const& work);

// Whether the page guard "permission" lets the session see a page of the
// level: administrators every level; domain administrators "domain" and
// "user"; users "user". An empty or unknown level is for administrators.
bool page_permitted(session const& s, str const& level);

// The names of a domain other than its primary one, in the order they were
// made, separated by blanks (what the names form of a domain shows as its
// aliases). Caller holds ctrl_run_mutex.
str other_domain_names(int domain);

}  // namespace vantrel
