// Reset, ReplicateDomains, LyncUpdate and Invite on the engine side.

#include "sip/registrar/system_readers.h"
#include "sip/registrar/trunk.h"

#include "config/run_mutex.h"
#include "engine_control/browser_phone.h"
#include "engine_control/system_messages.h"
#include "foundation/address.h"
#include "media/mixing/confmix.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/binding.h"
#include "sip/registrar/lync_client.h"
#include "sip/transport/connection_thread.h"
#include "sip/transport/intake.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/sip_ports.h"

namespace vantrel {

// The transport and the mixers lie below the registrar and the bindings
// and trunks live in it: their clearing is called directly unless a test
// installs its own. The call legs, above, install theirs.
hook_set<reset_hooks> reset_hook({.clear_bindings = reg_ins_clear,
                                  .close_connections = [] { (void)close_sip_connections(); },
                                  .clear_transactions = clear_pending_packets,
                                  .clear_mixers = clear_conferences,
                                  .remove_trunks = remove_all_trunks});

void soap_reset(str const&) {
  srv_run_mutex.must_own("soap_reset", __LINE__);
  call_hook(reset_hook, &reset_hooks::clear_bindings);
  for (int leg : call_hook(reset_hook, &reset_hooks::legs_in_use)) {
    if (leg < 0 || leg > 511) continue;
    call_hook(reset_hook, &reset_hooks::disconnect_call_port, leg, str("bye"));
    call_hook(reset_hook, &reset_hooks::erase_call_port, leg);
  }
  call_hook(reset_hook, &reset_hooks::clear_call_id_map);
  call_hook(reset_hook, &reset_hooks::close_connections);
  call_hook(reset_hook, &reset_hooks::clear_mixers);
  call_hook(reset_hook, &reset_hooks::clear_transactions);
  call_hook(reset_hook, &reset_hooks::remove_trunks);
  // The domain address table and the presence-server clients stay.
}

void soap_replicate_domains(str const& content) {
  sip_domain_interfaces() = read_replicate_domains(content);
}

void soap_lync_update(str const& content) {
  lync_update_input const in = read_lync_update(content);
  lync_clients()[in.user_name].update(in.domain, in.display_name, in.user_name, in.auth_name,
                                      in.password, in.address, in.instance, in.calls);
}

void soap_invite(str const& content) {
  str const text = read_sip_text(content);
  sip_message const message(text);
  ip_port source;
  if (!message.contacts.empty()) {
    source.adr = parse_ip_adr(message.contacts.front().addr_spec().get_host());
    // A host name reads as the unspecified address: no source address.
    bool zero = true;
    for (int i = 0; i < source.adr.length(); ++i) zero = zero && source.adr[i] == 0;
    if (zero) source.adr.clear();
  }
  // The browser mark (authenticated 1): the text came from call control.
  receive_packet(str(), text, source, str("tls"), 1);
}

}  // namespace vantrel
