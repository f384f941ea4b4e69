#pragma once
// What the engine's request readers keep per call port beside the port's
// own members (whether an outgoing port follows redirections), and the
// INVITE of a new outgoing port. The records follow the port's call: a port
// that serves another call starts with a fresh one.
// Thread-safety: everything under srv_run_mutex (SIP timer thread).

#include "foundation/str.h"

namespace vantrel {

class call_port;

struct reader_port_state {
  str call_id;  // the call the record belongs to (Call-ID and local tag)
  str tag;
  // Outgoing port: its INVITE follows a redirection itself.
  int accept_redirect = 0;
};

// The record of the port's current call (fresh when the port serves another
// call than the record's).
reader_port_state& reader_state(call_port& port);
// Forgets every record (tests).
void reset_reader_states();

// The INVITE of a new outgoing port: its RTP ports, codecs and description,
// the redirect permission and the setup-delay start, then the port's INVITE
// (call_legs/outgoing_invite.h).
void send_outgoing_invite(call_port& port);
// Installs send_outgoing_invite as the ports' INVITE sender (it ends in
// the legs' send_invite).
void install_reader_invite_sender();

}  // namespace vantrel
