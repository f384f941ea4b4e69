#pragma once
// Numbers in the form a trunk's carrier expects (the trunk's `glob` mode),
// and the SIP URI of a user text in a domain. Read tables: call under
// ctrl_run_mutex.

#include "foundation/str.h"
#include "sip/message/sip_uri.h"

namespace vantrel {

// The number in the form of the trunk: "nanpa", "nanpa2", "row", "row2",
// "plus", "noplus", "norewrite", or automatic by the country code of the
// trunk's domain. Texts that are not (or cannot be made) global numbers come
// back unchanged; the empty text gives the empty text.
str format_number_for_trunk(int trunk, str const& number);

// A text with a user and a host ("201@pbx.example") is read as a URI (scheme
// "sip" when it has none); any other text is the user of a sip URI whose host
// is the domain's name.
sip_uri make_domain_uri(str const& user, int domain);

}  // namespace vantrel
