#pragma once
// The cell of a call list that names the other party of a call: the
// caller's text with a link that calls back and a link that adds the caller
// to the address book, or only the number when the party is the list's own
// account. Caller holds ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// The cell text for a From or To value `header` in the call list of the
// account `owner`, the display text made for `display_domain`:
// - the party is `owner` (find_account_by_uri of the value's URI): the
//   URI's user part, url_encode'd;
// - otherwise caller_display_text (no note) HTML-escaped, a blank, a link
//   "remote_call.htm?dest=<user>" (target "_blank", image "img/call.png"),
//   blanks, and a link "usr_adrbook.htm?first=&last=&number=&speed=&cmc=
//   &addadrbook=Create" filled with the first two blank-separated words of
//   the display text and the user part (image "img/save.png").
// Every query value is url_encode'd and every href html_attr_escape'd, so
// the caller's own display name and user part never leave their place.
str call_party_cell(int owner, int display_domain, str const& header);

}  // namespace vantrel
