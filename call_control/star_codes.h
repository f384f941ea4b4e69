#pragma once
// Star codes in dialled numbers: park retrieval, pickup, taking a call over
// from the caller's cell phone and connecting to a named leg are done here;
// numbers that begin with any other code of the domain go to the star-code
// application. An empty code column switches its code off.
// Thread-safety: ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// 1 when the number was handled (the call is in other hands), 0 when it is
// to be routed as dialled.
int route_star_code(int call, int leg, int caller, int domain, str const& number);
// 1 when the number begins with one of the domain's 45 application codes.
int begins_with_star_code(int domain, str const& number);
// 1 when the call objects owning the two legs are of the same domain.
int legs_in_same_domain(int a, int b);

}  // namespace vantrel
