#pragma once
// The click-to-dial calls that CSTA call requests place, as one seam: by
// default apps/group's own functions; tests put recorders in their place.
// Thread-safety: installed before the worker threads start.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// A click-to-dial call for the account: c2d rings the
// account's phone and asks before it calls the destination, c2d2 rings it
// and connects it. The new leg's Call-ID, or empty when none was started.
struct csta_group_hooks {
  str (*start_c2d_call)(int account, str const& source, str const& destination) = nullptr;
  str (*start_c2d2_call)(int account, str const& source, str const& destination) = nullptr;
};
extern hook_set<csta_group_hooks> csta_group_hook;

}  // namespace vantrel
