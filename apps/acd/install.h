#pragma once
// The hook groups that the agent queues fill: the agent-queue lookups of
// call control and outbound routing, the registrar's agent feature events,
// and the queue event entries of call control that exist so far. Installed
// once by the program's main before the threads start.

namespace vantrel {

void install_apps_acd_hooks();

}  // namespace vantrel
