#pragma once
// What the engine's request readers keep per call port beside the port's
// own members (the admission flags and held requests, the dialog policy,
// the play list as asked), and how a state code from call control is applied
// to a port: the decision rules of dialog_admission.h, the answer or request
// it sends and the requests that waited for the state. The records follow
// the port's call: a port that serves another call starts with a fresh one.
// Thread-safety: everything under srv_run_mutex (SIP timer thread).

#include "engine_control/dialog_admission.h"
#include "foundation/str.h"

namespace vantrel {

class call_port;

struct reader_port_state {
  str call_id;  // the call the record belongs to (Call-ID and local tag)
  str tag;
  dialog_admission admission;
  // The dialog policy of an incoming port (SetDialogPolicy).
  str trusted;
  str realm;
  int found = 0;
  int trunk_flag = 0;
  int challenge_cancel = 0;
  int challenge_bye = 0;
  int challenge_other = 0;
  // Playback as asked (SetPlayfile, SetDialogState, SetRecording).
  str play_files;
  int play_cache = 0;
  str moh_source;
  // Outgoing port: its INVITE follows a redirection itself.
  int accept_redirect = 0;
  int invite_sent = 0;
  int answered = 0;
};

// The record of the port's current call (fresh when the port serves another
// call than the record's).
reader_port_state& reader_state(call_port& port);
// Forgets every record (tests).
void reset_reader_states();

// Applies a state code with its reason: the port's own `set_state_code`
// (forward-only rules, the answer or INVITE it stands for, the requests
// queued for the state).
void apply_state_code(call_port& port, int code, str const& reason);

// The INVITE of a new outgoing port: its RTP ports, codecs and description,
// the redirect permission and the setup-delay start, then the port's INVITE
// (call_legs/outgoing_invite.h).
void send_outgoing_invite(call_port& port);
// Installs send_outgoing_invite as the ports' INVITE sender (it ends in
// the legs' send_invite).
void install_reader_invite_sender();

}  // namespace vantrel
