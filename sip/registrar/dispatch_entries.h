#pragma once
// The registrar's entries in the SIP transport's request dispatch: the
// transport's vouching for a TLS peer by its binding, the hand-over of a
// REGISTER or SUBSCRIBE with one usable contact, binding and source
// lookups, and the trunk checks of MESSAGE. srv_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class sip_message;

int binding_authenticated_by_transport(sip_message& request);
void dispatch_registration(sip_message&& request);
int is_binding_call_id(str const& call_id);
int source_has_bindings(str const& source_key);
str binding_transport_name(str const& call_id);
str find_request_trunk(sip_message const& request);
int trunk_message_auth(str const& trunk, sip_message& request);

}  // namespace vantrel
