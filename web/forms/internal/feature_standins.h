#pragma once
// Stand-ins of the button-profile, paging, messaging
// owners until they land: a button list is one `button_lists` row; the
// others do nothing.
#include "foundation/str.h"

namespace vantrel {

// A `button_lists` row with the name in the domain, written; nothing for
// domain 0.
void create_button_list(int domain, str const& name);
// Until the paging application lands: stops nothing, 0.
int stop_paging(int user, int message);

}  // namespace vantrel
