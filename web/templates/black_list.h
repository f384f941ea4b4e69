#pragma once
// The address black list (`accesslist`) as the access page shows it: a
// JSON array for the page's scripts and HTML table rows with delete links.
// Threads: main thread, ctrl_run_mutex held; both only read.

#include "foundation/str.h"

namespace vantrel {

// "[" objects "]" in id order: {"id":..,"adr":..,"mask":..,"type":..,
// "reason":..,"comment":..} and, for an entry with a start time,
// "expires": the seconds left of `blacklist_expires` (negative once over).
str blacklist_json();
// "<tr>..</tr>\r\n" per entry, ordered by the mask (at least two digits)
// followed by the address, compared as text; an equal key keeps the later
// row. Address, type text, note and comment are HTML-escaped; the delete
// link goes to `page`?da=<id>. Type texts come from the page's dictionary
// in `language`.
str blacklist_html_rows(str const& page, str const& language);

}  // namespace vantrel
