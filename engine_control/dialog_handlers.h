#pragma once
// The decoded dialog events of the control half and the call-control
// services that their readers and the dialog writers call. Call control lies
// above this library, so it installs them as one hook group.
// Thread-safety: everything runs on the control half under ctrl_run_mutex;
// the group is installed before threads start.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// ---- decoded events ---------------------------------------------------------------------
// Every `call_id` is the engine's leg index as decimal text (the `id` column
// of the leg's row in `legs`).

struct get_dialog_policy_input {
  str call_id;
  str from;
  str to;
  str transport;
  str trunk;
};

struct get_dialog_state_input {
  str call_id;
  str sip_id;
  str uri;
  str from;
  str to;
  str trunk;
  str replaces;
  str codec;  // decimal text as received
  str identity;
  str id;
  str transport;
  int privacy = 0;  // 1 when Privacy is exactly "true"
  str alert_info;
};

struct dialog_response_input {
  str call_id;
  int code = 0;
  str explanation;
  unsigned cseq = 0;
  str method;
  str state;
  str redirect;
  int has_sdp = 0;    // 1 when HasSdp is exactly "true"
  int synthetic = 0;  // set only by call control's own records
};

struct dialog_hangup_input {
  str call_id;
  str reason;
  str report;
};

struct dialog_eof_input {
  str call_id;
  str file;
};

struct dialog_dtmf_input {
  str call_id;
  str dtmf;
};

struct dialog_timeout_input {
  str call_id;
  str timer_name;  // Arg1
  str timer_arg;   // Arg2
};

struct dialog_hold_input {
  str call_id;
  str state;
};

struct dialog_refer_input {
  str call_id;
  str refer_to;
  str referred_by;
  str user_agent;
};

struct dialog_codec_input {
  str call_id;
  str codec;
};

// ---- call control ------------------------------------------------------------------------

// Owner call_control. The handlers of the events; an entry left null drops
// its event with "SOAP: No handler for %s" (SOAP, level 7). A table service
// left null is skipped (a domain of 0, an empty language).
struct dialog_control_hooks {
  // Answers with exactly one post_set_dialog_policy for the record's leg.
  void (*handle_dialog_policy)(get_dialog_policy_input const& input) = nullptr;
  // Routes a new incoming call; answers with post_set_dialog_state.
  void (*handle_dialog_state)(get_dialog_state_input const& input) = nullptr;
  void (*handle_dialog_response)(dialog_response_input const& input) = nullptr;
  void (*handle_dialog_hangup)(dialog_hangup_input const& input) = nullptr;
  void (*handle_dialog_eof)(dialog_eof_input const& input) = nullptr;
  void (*handle_dialog_dtmf)(dialog_dtmf_input const& input) = nullptr;
  void (*handle_dialog_timeout)(dialog_timeout_input const& input) = nullptr;
  void (*handle_dialog_hold)(dialog_hold_input const& input) = nullptr;
  void (*handle_dialog_refer)(dialog_refer_input const& input) = nullptr;
  // Recording switched from the phone: leg id and "on" / "off".
  void (*handle_dialog_rec)(str const& leg, str const& state) = nullptr;
  // Stores the codec a leg sends in its row.
  void (*handle_rtp_send_codec)(dialog_codec_input const& input) = nullptr;
  // A client matter code for the call object.
  void (*set_call_cmc)(int call, str const& code) = nullptr;
  // Hangs up every leg of the call object.
  void (*hangup_call)(int call, int code, str const& reason) = nullptr;
  // The call object's domain row id.
  int (*call_domain)(int call) = nullptr;
  // The call's audio language.
  str (*call_language)(int call) = nullptr;
  // Sets a leg row's state word (and tells the call's watchers).
  void (*set_leg_state)(int row, str const& state) = nullptr;
};
extern hook_set<dialog_control_hooks> dialog_control_hook;

// Writes "SOAP: No handler for %s" (SOAP, level 7) with the message name.
void log_no_dialog_handler(char const* message);
// 1 when the entry has a handler; otherwise the log line above.
template <class entry>
bool dialog_handler_present(entry dialog_control_hooks::*e, char const* message) {
  if (hook_present(dialog_control_hook, e)) return true;
  log_no_dialog_handler(message);
  return false;
}

}  // namespace vantrel
