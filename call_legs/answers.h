#pragma once
// The state code of a call port and its answers to the peer: the number
// call control sets (SetDialogState, StartDialog) that makes the port speak,
// the answers to the pending INVITE, the first 200 of an incoming call, the
// answers to the peer's other requests and the Contact every answer carries.
// Everything expects the caller to hold srv_run_mutex.

#include <cstdint>
#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

class call_port;
class sdp;
class sip_message;

// The INVITE of a port that places a call, sent when its first state code
// below 200 arrives. Installed whole before threads start (by
// install_call_legs_hooks); no default, so without it nothing is sent.
struct legs_invite_hooks {
  void (*send_invite)(call_port& port) = nullptr;
};
extern hook_set<legs_invite_hooks> legs_invite_hook;

// Applies call control's state code: a code only moves forward (a code of
// 300 or more is final; 200 or more never falls below 200); above 1000 it
// is the code minus 1000 with the "completed elsewhere" mark. The requests
// queued for the state are replayed; a changed code sends what it stands
// for (the INVITE, a provisional answer, the 200, or the final failure
// through the disconnect).
// While the port rings by a relayed 180 (`ringing_relayed`), a provisional
// code below 180 is ignored; a code of 180 or more ends that mark.
void set_state_code(call_port& port, int code, str const& reason);

// The 180 of `callee`'s phone, at once to the calling port that StartDialog
// named for it (`ringing_to`), as call control would ring it: only while
// that port still holds the same call, is incoming, has its state from call
// control and that state is below 180 (so a fork's second 180, or a caller
// that already hears something else, changes nothing); without a state yet
// the relay waits for it (`ring_pending_relay`). 1 when the calling port
// rang; call control still hears of the ringing and its own 180 then
// finds the port ringing already and sends nothing more.
int relay_ringing(call_port const& callee);
// Call control's first state of a caller whose phone's 180 came before it:
// the relay that waited rings the caller now, when that state is below 180.
void ring_pending_relay(call_port& caller);

// Answers `last_invite` with the status (and the description as body);
// 1 when the answer was suppressed because the same final status already
// went to the same INVITE.
int send_invite_response(call_port& port, int code, str const& reason);
int send_invite_response(call_port& port, int code, str const& reason, sdp const& body);
// A new offer in the port's dialog (UPDATE or re-INVITE): from `local_party`
// to `remote_party` with the description as body and the headers of the
// answers above, through the in-dialog request builder.
void send_session_request(call_port& port, str const& method, sdp const& body);
// The 200 of an incoming call: its description, or 415 and the disconnect
// when no codec is usable.
void send_connected(call_port& port);
// Makes sure the port has usable codecs and a written description, then
// sends it (as the answer to the pending INVITE or as a new offer).
void refresh_session(call_port& port);

// Answers `current_request` when the CSeq number and method are its own
// (a final status empties it); `header_name` empty adds no extra header.
void answer_request(call_port& port, int code, str const& reason, uint32_t cseq,
                    str const& method, str const& header_name = str(),
                    str const& header_value = str());
// Answers `current_request` with the headers of an INVITE answer and, when
// `body` is not null, the description (the 200 of an UPDATE).
void send_session_response(call_port& port, int code, str const& reason, sdp const* body);
// The response's only Contact: the port's Contact URI with the policy user,
// or the To user when the policy user is empty or a full address.
void set_response_contact(call_port& port, sip_message& response, sip_message const& request);

// The end of an unanswered call: an incoming port answers its INVITE with
// its state code, a port placing a call cancels its INVITE.
void end_unanswered_call(call_port& port);

}  // namespace vantrel
