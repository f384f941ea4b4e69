// The registrar's entries in the request dispatch: see dispatch_entries.h.
#include "sip/registrar/dispatch_entries.h"

#include <utility>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/security.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/binding.h"
#include "sip/registrar/digest_check.h"
#include "sip/registrar/register_handling.h"
#include "sip/registrar/trunk.h"

namespace vantrel {

int binding_authenticated_by_transport(sip_message& request) {
  str const key = registration_source_key(request.transport, request.address);
  str const identity_text = request.get_other_header(str("P-Preferred-Identity"), str());
  from_to_spec const identity = identity_text.empty() ? request.from : from_to_spec(identity_text);
  for (str const& call_id : reg_in_sources().call_ids(key)) {
    auto b = reg_ins().find(call_id);
    if (b == reg_ins().end() || !b->second.accepted) continue;
    if (!sip_uri::equals(binding_from(b->second).addr_spec(), identity.addr_spec())) continue;
    if (b->second.refresh_credit <= 0) continue;
    log_line_domain(log_sip, 8, b->second.domain, str("Packet authenticated by transport layer"));
    return 1;
  }
  return 0;
}

void dispatch_registration(sip_message&& request) {
  // One lookup finds the binding or makes it; a new binding's key is a
  // copy of the Call-ID of its own, not a view into the request.
  auto found = reg_ins().find(request.call_id);
  bool const made = found == reg_ins().end();
  if (made)
    found = reg_ins().emplace_hint(found, str(request.call_id.get_bytes(), request.call_id.length()),
                                   reg_in());
  str const key = found->first;
  reg_in& binding = found->second;
  if (made) {
    binding.call_id = key;
  } else if (binding.transport.valid() &&
             (binding.transport != request.transport || binding.address != request.address)) {
    reg_in const& b = binding;
    str const line = str_format("Source address for %s has changed from %s:%s to %s:%s",
                                str::arg_str(request.from.serialize()),
                                str::arg_str(b.transport.serialize()),
                                str::arg_str(ip_port_to_str(b.address)),
                                str::arg_str(request.transport.serialize()),
                                str::arg_str(ip_port_to_str(request.address)));
    log_line_domain(log_register, 3, b.domain, line, request.text);
    if (request.method == "REGISTER")
      out_admin_email(b.domain, setting_name(setting::email_address_change),
                      str_format("Address change for %s",
                                 str::arg_str(request.from.addr_spec().serialize())),
                      line, request.text);
    // The binding itself moves only once the request has passed its
    // credential check (handle_register_request).
  }
  handle_register_request(binding, std::move(request));
  pack_binding_texts(key);
}

int is_binding_call_id(str const& call_id) { return reg_ins().count(call_id) ? 1 : 0; }

int source_has_bindings(str const& source_key) {
  return reg_in_sources().has(source_key) ? 1 : 0;
}

str binding_transport_name(str const& call_id) {
  auto it = reg_ins().find(call_id);
  return it == reg_ins().end() ? str() : it->second.transport.serialize();
}

str find_request_trunk(sip_message const& request) { return find_trunk(request); }

int trunk_message_auth(str const& trunk, sip_message& request) {
  auto it = srvtrunks().find(trunk);
  if (it == srvtrunks().end()) return 0;
  return check_trunk_request_auth(request, it->second.nonces, it->second.username,
                                  it->second.password);
}

}  // namespace vantrel
