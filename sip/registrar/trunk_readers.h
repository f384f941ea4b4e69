#pragma once
// The engine's readers of the trunk requests: SetupTrunk creates or updates
// a trunk and starts it, DeleteTrunk removes one, ReregisterTrunk starts
// one again, RefreshTrunkRegistration retries trunks whose address
// collection timed out. They run under srv_run_mutex (SIP timer thread).

#include "foundation/str.h"

namespace vantrel {

void soap_setup_trunk(str const& content);
void soap_delete_trunk(str const& content);
void soap_reregister_trunk(str const& content);
void soap_refresh_trunk_registration(str const& content);

}  // namespace vantrel
