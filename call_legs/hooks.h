#pragma once
// The dialog CSeq counters of the SIP transaction unit (below this folder,
// so the defaults are the real functions) and the senders of a port's SIP
// and RTCP messages. Each group is installed whole before threads start;
// install_call_legs_hooks fills the senders, which have no defaults (a
// missing sender is skipped, a missing report reads empty). Guarded by
// srv_run_mutex like the ports.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

class call_port;
class sip_message;

struct legs_transaction_hooks {
  // Creates the CSeq counter of a dialog (Call-ID, local tag) unless it exists.
  void (*new_dialog_cseq)(str const& call_id, str const& tag) = nullptr;
  // Removes that counter.
  void (*delete_dialog_cseq)(str const& call_id, str const& tag) = nullptr;
};
extern hook_set<legs_transaction_hooks> legs_transaction_hook;

// The messages a port sends when it is disconnected, cancelled or released.
struct legs_sender_hooks {
  // BYE of an answered call (with `bye_reason` as its Reason).
  void (*send_bye)(call_port& port) = nullptr;
  // An unanswered call: an incoming port answers its INVITE with its state
  // code and reason, an outgoing one sends CANCEL.
  void (*end_unanswered)(call_port& port) = nullptr;
  // RTCP BYE with the reason text, when RTCP runs on the port.
  void (*send_rtcp_bye)(call_port& port, str const& reason) = nullptr;
  // 200 "Ok" to a CANCEL of the port's INVITE.
  void (*answer_cancel)(call_port& port, sip_message const& cancel) = nullptr;
  // Answers the port's pending INVITE with a final status.
  void (*answer_invite)(call_port& port, int code, str const& reason) = nullptr;
  // The port's voice-quality report (empty when none).
  str (*quality_report)(call_port& port) = nullptr;
  // Stops `listener` hearing `port`; re-decides the pass-through of `port`.
  void (*remove_listener)(call_port& port, int listener) = nullptr;
  void (*update_pass_through)(call_port& port) = nullptr;
};
extern hook_set<legs_sender_hooks> legs_sender_hook;

}  // namespace vantrel
