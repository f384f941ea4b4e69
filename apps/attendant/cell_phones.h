#pragma once
// Cell phones and screening as ringing an extension uses them: whether the
// target's cell phones ring for this caller, ringing one cell number, and
// the announcement a screened or confirming called party hears. These are
// the least versions: no cell phone rings yet, and the announcement is the
// caller's recorded name.
// Thread-safety: control half, ctrl_run_mutex held.

#include <set>

#include "foundation/str.h"

namespace vantrel {

class attendant;

// True when the target's cell phones take part; `cells` receives the target's
// `cells` rows and `delay` the cell delay text.
bool attendant_cell_phones_ring(attendant const& a, std::set<int>& cells, str& delay);
// Places a leg to the cell number for the target.
void attendant_call_cell_phone(attendant& a, str const& number);
// The prompt sequence a called leg hears before it decides.
str screening_announcement(attendant const& a);

}  // namespace vantrel
