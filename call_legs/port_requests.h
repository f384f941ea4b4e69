#pragma once
// Every SIP request that belongs to a call port enters here: the loop
// check, the wait for call control's dialog policy and dialog state (the
// requests are held and replayed), the peer's authentication, its session
// description, and the handler of each method (BYE, INFO, REFER, PRACK,
// OPTIONS, NOTIFY; INVITE, UPDATE and CANCEL go to their own units). Also
// the transport's entries for a new incoming call. Everything expects the
// caller to hold srv_run_mutex (SIP thread, connection threads, or the SIP
// timer thread that replays held requests).

#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

class call_port;
class sip_message;
struct new_call_setup;
struct set_dialog_policy_input;

// What request handling calls in the other units of the ports: the DTMF
// report to call control, the relays of INFO contents to linked ports, and
// the application of a message's session description. Filled by
// install_call_legs_hooks before threads start; no defaults (a missing
// entry is skipped, a missing description step reads as failed).
struct legs_info_hooks {
  void (*report_dtmf)(call_port& port, int key) = nullptr;
  void (*relay_dtmf_info)(call_port& port, int key) = nullptr;
  void (*relay_info_text)(call_port& port, str const& text) = nullptr;
  void (*relay_info_aoc)(call_port& port, str const& xml) = nullptr;
  // 1 on success.
  int (*process_message_sdp)(call_port& port, sip_message const& message) = nullptr;
};
extern hook_set<legs_info_hooks> legs_info_hook;

// The one entry of a request of the port (the intake, and the replays of
// held and queued requests). 1 when authentication answered the request
// itself (challenge or refusal), else 0.
int handle_call_port_request(call_port& port, sip_message& request);

// Call control's dialog policy for an incoming port that asked for it:
// stored, the trunk binding dropped unless the policy keeps it, the domain
// set, and the held requests replayed in order. 0 (with a log line) when
// the port did not ask or has its policy already.
int set_dialog_policy(call_port& port, set_dialog_policy_input const& policy);
// Hands the requests queued for the dialog state to their handlers, oldest
// first, once the state is known; they are not checked again nor is their
// description taken a second time.
void replay_queued_requests(call_port& port);

// The method handlers (the request is the port's `current_request`).
void handle_bye(call_port& port, sip_message const& request);
void handle_info(call_port& port, sip_message const& request);
void handle_refer(call_port& port, sip_message const& request);
void handle_prack(call_port& port, sip_message const& request);
void answer_options(call_port& port, sip_message const& request);
void answer_notify(call_port& port, sip_message const& request);

// The dialog-state values of a request.
// The Privacy value asks for identity privacy ("id" as a word).
bool privacy_requested(str const& value);
// Alert-Info, Call-Info or Answer-Mode ask to answer automatically.
bool auto_answer_requested(sip_message const& request);
// The key of an INFO "Signal=" value: digits as the number, "*" 10, "#"
// 11, "A".."D" 12..15, anything else 16.
int info_signal_key(str const& value);

// The request-handling members of a fresh call (policy, held and queued
// requests, the 100 mark, nonces, reliable-answer numbering).
void prepare_port_requests(call_port& port);

// The nonces a port issued to its caller and that no answer used yet
// outlive the port for `kept_nonce_ms`, under its Call-ID and the caller's
// tag: a caller whose answer to the challenge comes after the port was
// released (the exchange was slow, or ended the dialog meanwhile) meets a
// new port that takes them over, so an honest answer still passes, once.
// At most `max_kept_nonce_sets` sets, the oldest dropped first. Both with
// srv_run_mutex held.
constexpr int64_t kept_nonce_ms = 32000;
constexpr size_t max_kept_nonce_sets = 1024;
void keep_issued_nonces(call_port const& port);
// Moves the kept nonces of the Call-ID and caller's tag into the port's.
void adopt_issued_nonces(call_port& port, str const& call_id, str const& remote_tag);
// Forgets every kept set (tests).
void forget_issued_nonces();

// The transport's entries, by port index (nothing outside 0..511 or for a
// free port): a new incoming call's port prepared from its INVITE; the
// "100 Trying sent" mark cleared; a request handed to the port (its route
// set learned first); the mark that the port's signalling came through the
// control protocol.
void prepare_new_call(int index, sip_message& request, str const& text, new_call_setup const& setup);
void clear_trying(int index);
int leg_request(int index, sip_message& request);
int control_signalled(int index);

// Installs the entries above and the answers of answers.h into the
// transport's and the ports' own hook groups.
void install_port_request_hooks();

}  // namespace vantrel
