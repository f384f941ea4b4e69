#pragma once
// The call-record services that lower layers reach through hook groups
// (server/hooks.h `records_hook`: the MOS graph of the daily report; the
// activity stamp the registrar's control side sets). Called by the program's
// main before any thread starts.

namespace vantrel {

void install_routing_records_hooks();

}  // namespace vantrel
