#pragma once
// What the trunk pages show: the trunk form's page variables, the table of
// a domain's trunks, the table of every trunk, link rows from a template
// and the JSON list of the trunks a domain may use. Each producer reads the
// tables and returns finished text; every stored value reaches the page
// through the escape of its place (cell text html_escape, attribute values
// html_attr_escape, JSON strings the JSON writer). Caller holds
// ctrl_run_mutex.

#include <vector>

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// The trunk form's page variables: `trunk` (the id text as given), `tname`
// (`name`), `reg_global` (`global`) and one variable per form column, raw
// (the template escapes what it shows). Never the password, `uuid`,
// `domain`, `status`, `minor` or `cur`. A trunk that does not exist gives
// empty texts.
void load_trunk_vars(session& s, str const& id_text);

// The status text of a trunk: the translated "disabled" (or "Disabled")
// for a disabled trunk, else for a registering trunk `status` with
// " (minor)" when `minor` is set, else the translated "enabled" (or
// "Enabled"). Not escaped.
str trunk_status_text(int trunk, str const& language);

// Rows of the domain's trunks, sorted by name (a later trunk of the same
// name hides an earlier one). `page` is the page being expanded (the
// REGISTER link and the dictionary page), `link_page` the page a name links
// to when `may_edit`. The checkbox cell only for administrator sessions or
// unless the setting `ac_dom_admin` is "false".
str trunk_list_rows(session const& s, int domain, str const& page, str const& link_page,
                    bool may_edit);
// Rows of every trunk of every domain (five cells, no links); empty unless
// the session is of an administrator type.
str all_trunks_rows(session const& s);
// One row per trunk of the domain (domain id as text): the decoded template
// with "$1" the trunk id and "$2" its escaped name (expand_link_template).
str trunk_link_rows(str const& domain, str const& link_template);
// Appends "[", the objects {"id":N,"name":"..."} of the trunks the domain
// may use (domain_trunks) in ascending id with "," between, and "]", each a
// piece of its own. Nothing for a domain that does not exist.
void list_trunks_json(int domain, std::vector<str>& out);

}  // namespace vantrel
