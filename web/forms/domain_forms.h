#pragma once
// The domain forms: a new domain (with an optional export to load into
// it), a domain's names, limits and administrators, and the settings page
// of a domain; and a domain made by one JSON request.
// Main thread, with ctrl_run_mutex held.

#include "foundation/json.h"
#include "foundation/str.h"
#include "web/forms/form_commands.h"

namespace vantrel {

// adddomain (administrators): always a new domain under primary_name and
// alias_name, the page then working in it; with a non-empty field "file"
// (a domain export) its rows are loaded into the domain, and the domain
// gets its default key profiles. A refused name changes nothing, and the
// page stays on the domain it showed.
void add_domain_from_form(form_call& call);
// editdomainname (administrators): the names of the page's domain; then
// each limit column present in the form (also empty) and, with a field
// save_admin, the domain's administrators.
void edit_domain_names(form_call& call);
// editdomain: the settings of the page's domain, for who administers it.
// A field names a column by itself or by the second word of
// "TABLE:COLUMN:..."; the name, the limits and max_accounts are never
// written here. The row is written once; a changed country_code then
// brings the domain's numbers into the new form.
void edit_domain_settings(form_call& call);

// Whether editdomain may write the column of `domains`.
bool domain_setting_writable(str const& column);

// The JSON action "create-domain": members name (the primary name, then
// blank-separated aliases), display, lang, admin and password. 200 "Ok",
// or 400 "Domain could not be set up" with nothing written.
void create_domain_from_json(json const& request, int& code, str& text);
// The hook entry of the JSON interface (the caller checked the rights).
void json_create_domain(str const& session_id, json const& request, int& code, str& text,
                        str& reply);

}  // namespace vantrel
