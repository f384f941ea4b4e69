#pragma once
// The engine's side of admitting a new incoming dialog, for the call legs:
// the admission state each leg keeps, the two holding steps that send
// GetDialogPolicy and GetDialogState once per leg, the values GetDialogState
// takes from the INVITE, and the rules by which a state code from call
// control changes a leg. The legs keep a `dialog_admission` as a member and
// call these steps from their request handler and their set_state_code.
// Thread-safety: everything belongs to one leg, under srv_run_mutex.

#include <deque>

#include "foundation/str.h"
#include "sip/message/sip_message.h"

namespace vantrel {

// A leg holds at most this many requests while it waits for its policy, and
// as many while it waits for its state.
inline constexpr int held_request_limit = 10;

// The admission flags and held requests of one leg; `clear` when the leg is
// prepared for a new call.
struct dialog_admission {
  int policy_requested = 0;  // GetDialogPolicy sent
  int policy_received = 0;   // SetDialogPolicy applied
  int trying_sent = 0;       // 100 "Trying" sent
  int state_requested = 0;   // GetDialogState sent
  int state_received = 0;    // SetDialogState (or StartDialog) applied
  std::deque<sip_message> policy_held;
  std::deque<sip_message> state_held;

  void clear();
};

// While the policy has not arrived (step 1 of a request on an incoming leg):
// sends GetDialogPolicy once, holds the request (the eleventh held request
// drops the oldest, with "Security has %d pending packets"). Returns 1 when
// the request was held, 0 when the policy is known and the request goes on
// to authentication. `answer_trying` is set to 1 when the caller must answer
// this request with 100 "Trying" now (once per leg).
int hold_for_policy(dialog_admission& admission, sip_message const& request, int index,
                    int domain, str const& trunk, int& answer_trying);

// What the leg adds to GetDialogState.
struct dialog_state_question {
  str sip_call_id;      // the leg's SIP Call-ID
  str trunk;            // the leg's trunk name
  int codec = -1;       // the codec the leg sends; -1 none
  str registration_id;  // Call-ID of the binding the request came from
};

// While the leg has no state from call control (step 4, after
// authentication and the SDP): sends GetDialogState once with the values of
// the request, holds the request and asks for 100 "Trying" as above.
// Returns 1 when the request was held, 0 when the state is known. A leg
// holding ten requests drops any further one with the same log line; the
// INVITE held first stays.
int hold_for_state(dialog_admission& admission, sip_message const& request, int index,
                   int domain, dialog_state_question const& question, int& answer_trying);

// The values of GetDialogState that come from the INVITE.
struct invite_dialog_values {
  str from;         // display name and URI of From, printed as a name-addr
  str to;           // the same of To
  str uri;          // P-Called-Party-ID's addr-spec, else the request URI
  str identity;     // P-Preferred-Identity
  str replaces;     // Replaces
  int privacy = 0;  // the Privacy header holds the token "id"
  str auto_answer;  // "true" when the request asks to be answered at once
};
invite_dialog_values invite_values(sip_message const& invite);

// 1 when the parameter text is a decimal integer (optional minus sign,
// blanks allowed) whose value is 0.
int parameter_is_zero(str const& value);

// ---- state codes ---------------------------------------------------------------------------

// What a leg sends for a new state code.
enum state_send : int {
  state_send_nothing,
  state_send_invite,       // a new outgoing leg: the INVITE with the offer
  state_send_ringing,      // 180 "Ringing" without SDP
  state_send_provisional,  // the code and reason with the leg's SDP
  state_send_answer,       // 200 with the leg's SDP (send_connected)
  state_send_final,        // the INVITE answered with the code and reason
  state_send_cancel,       // CANCEL (with "Reason" when completed elsewhere)
  state_send_bye,
};

// The leg as far as a state code is concerned.
struct leg_state_facts {
  int current_code = 0;
  int incoming = 0;     // the leg received its INVITE
  int ring_180 = 1;     // the ring setting
  int answered = 0;     // its INVITE has a 2xx (sent or received)
  int invite_sent = 0;  // an outgoing leg has sent its INVITE
};

struct state_code_change {
  int applied = 0;              // the code changes (else only the held requests go on)
  int code = 0;                 // the code the leg stores (without the 1000)
  int completed_elsewhere = 0;  // the code came as code + 1000
  int recompute_codecs = 0;     // the leg recomputes its usable codecs and SDP
  int send = state_send_nothing;
};

// A code applies only while the current one is below 200 or the new one is
// 200 or more, and the current one is below 300.
state_code_change decide_state_code(leg_state_facts const& leg, int new_code);

// The value of the "Reason" header of a CANCEL for a call completed
// elsewhere.
extern char const* const completed_elsewhere_reason;

}  // namespace vantrel
