#pragma once
// The emergency locations and outbound numbers of a domain: addloc makes a
// location (a named postal address with its emergency numbers, keyed by a
// token value unique over all domains), setloc points the session's
// account at one of its domain's locations, addob gives an account an
// outbound number in global form. Refusals are log lines; the page is
// served either way. Main thread, with ctrl_run_mutex held, inside the form
// handler's row batch.

#include "web/forms/form_commands.h"

namespace vantrel {

// addloc: mode "user" needs the session's account, mode "domain" a domain
// the session administers; any other mode passes. Name and token value
// must be set and the token value must be new.
void add_location_command(form_call& call);
// setloc: the session's account's `location` and the page variable
// "location" := the posted location, when that location belongs to the
// account's domain. Location 0 or empty: nothing.
void set_location_command(form_call& call);
// addob: for an account of the session's domain (administrators: any; a
// user session only its own), one `outbounds` row per account and number
// in global form. Without the right accounts nothing happens.
void add_outbound_command(form_call& call);

}  // namespace vantrel
