#pragma once
// Stand-ins of the owners of the account recordings of queues and hoot
// groups until they land: their recordings are left alone.
#include "foundation/str.h"

namespace vantrel {

void hoot_delete_recording(int account, str const& name);

}  // namespace vantrel
