// The readers' per-port records and the state code of a port.
#include "engine_control/engine/port_control.h"

#include <deque>

#include "call_legs/answers.h"
#include "call_legs/call_port.h"
#include "call_legs/in_dialog.h"
#include "call_legs/outgoing_invite.h"
#include "call_legs/rtp_send.h"
#include "call_legs/sdp_offer_answer.h"
#include "call_legs/session_hooks.h"
#include "foundation/hooks.h"
#include "sip/message/sip_message.h"
#include "sip/transport/hooks.h"

namespace vantrel {

namespace {

reader_port_state states[call_port_count];

}  // namespace

reader_port_state& reader_state(call_port& port) {
  reader_port_state& st = states[port.index >= 0 && port.index < call_port_count ? port.index : 0];
  str const tag = port.local_party.tag();
  if (st.call_id != port.call_id || st.tag != tag) {
    st = reader_port_state{};
    st.call_id = port.call_id;
    st.tag = tag;
  }
  return st;
}

void reset_reader_states() {
  for (auto& st : states) st = reader_port_state{};
}

void send_outgoing_invite(call_port& port) {
  reader_port_state& st = reader_state(port);
  static_cast<void>(allocate_rtp_ports(port));
  port.accept_redirect = st.accept_redirect;
  send_first_invite(port);
}

void install_reader_invite_sender() {
  // The state code's INVITE of a port placing a call: the port gets its RTP
  // ports, codecs, description and redirect permission here, then the legs'
  // send_invite builds and sends it.
  legs_invite_hook.install({.send_invite = send_outgoing_invite});
}

}  // namespace vantrel
