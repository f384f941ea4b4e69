#pragma once
// The INVITE a port sends when it places a call, sends again after a
// followed redirect or sends to offer a new session: the port's description
// as the offer, the fixed capability headers, the User-Agent, the ring
// headers of the callee's phone, Diversion, In-Reply-To and Call-Info, the
// ring time limit on the first INVITE and the long lifetime of that first
// transaction. Also the preparation of the dialog members of a fresh call
// and the installation of this folder's dialog senders and response
// handling into the hooks of the layers below. Everything expects the
// caller to hold srv_run_mutex (the installation runs before threads start).

#include "foundation/str.h"

namespace vantrel {

class call_port;
class sip_message;

// Builds the port's INVITE and sends it through send_dialog_request.
void send_invite(call_port& port);
// The first INVITE of a port placing a call: the available codecs and the
// description's audio line from the port's preferences, then send_invite.
void send_first_invite(call_port& port);
// Adds the catalogue's headers for the ring tone that fit the callee's
// User-Agent: every matching vendor entry, in catalogue order.
void add_ring_headers(sip_message& request, str const& ring_tone, str const& user_agent);

// The dialog members of a fresh call: the voice-quality times, the peer's
// capability flags, the redirect permission, the open-request records.
void prepare_port_dialog(call_port& port);

// Installs the real senders and response handling of the port's dialog
// (BYE, the end of an unanswered call, the response dispatch's entries,
// the state code's INVITE, the description of received requests) and the
// registrar's bindings as the ports see them. Called by
// install_call_legs_hooks after its own groups are installed.
void install_port_dialog_hooks();

}  // namespace vantrel
