#pragma once
// What the CSTA call requests use of the group features that are built
// elsewhere at the same time: the click-to-dial calls. The stand-ins
// (cti/internal/csta_standins.h) record each call and start none, which
// the requests answer positively with an empty call id; the owner's real
// functions replace them.
// Thread-safety: installed before the worker threads start.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Owner apps/group. A click-to-dial call for the account: c2d rings the
// account's phone and asks before it calls the destination, c2d2 rings it
// and connects it. The new leg's Call-ID, or empty when none was started.
struct csta_group_hooks {
  str (*start_c2d_call)(int account, str const& source, str const& destination) = nullptr;
  str (*start_c2d2_call)(int account, str const& source, str const& destination) = nullptr;
};
extern hook_set<csta_group_hooks> csta_group_hook;

}  // namespace vantrel
