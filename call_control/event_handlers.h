#pragma once
// The event handlers of the call applications: for every engine event that
// reaches an existing call, the handler of the application that owns the
// call object (chosen by its `type`). Owners fill the table at start-up with
// register_call_event_handlers; an entry left empty drops its event, except
// where the dispatcher has steps of its own (ringback, connect and hang-up
// for responses, 486 for a hang-up). `call` is the call object the
// application is built over, `leg` and `primary` are `legs` rows.
// Thread-safety: installed before threads start; called under
// ctrl_run_mutex.

#include <utility>

#include "engine_control/dialog_handlers.h"
#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

struct call_event_hooks {
  // ---- auto attendant
  void (*attendant_on_eof)(int call) = nullptr;
  void (*attendant_on_called_leg_eof)(int call, dialog_eof_input const& event) = nullptr;
  void (*attendant_on_timeout)(int call, str const& name, str const& arg) = nullptr;
  void (*attendant_on_hangup)(int call, int leg, int primary) = nullptr;
  void (*attendant_on_dtmf)(int call, str const& digits) = nullptr;
  void (*attendant_on_called_dtmf)(int call, str const& dialog, str const& digits) = nullptr;
  void (*attendant_on_ringing)(int call, dialog_response_input const& event) = nullptr;
  // 1: the dispatcher connects the answering leg; 0: the attendant keeps it.
  int (*attendant_on_answer)(int call, dialog_response_input const& event, int internal) = nullptr;
  void (*attendant_on_failure)(int call, int code, dialog_response_input const& event,
                               str const& redirect) = nullptr;
  // 1 when the call may be put on hold; without a handler it may not.
  int (*attendant_hold_allowed)(int call) = nullptr;
  // A blind transfer by REFER of `account` put the call to the attendant.
  void (*attendant_on_refer)(int call, int account) = nullptr;
  // The music source for a leg put on hold in the domain.
  str (*music_on_hold_source)(int leg, int domain) = nullptr;
  // The ringback status for a leg: 180 or 183.
  int (*use_180_ringing)(int leg) = nullptr;

  // ---- agent queues
  void (*acd_on_eof)(int call) = nullptr;
  void (*acd_on_agent_leg_eof)(int call, dialog_eof_input const& event) = nullptr;
  void (*acd_on_timeout)(int call, str const& name, str const& arg) = nullptr;
  void (*acd_on_hangup)(int call, int leg, int primary) = nullptr;
  void (*acd_on_dtmf)(int call, str const& digits, int leg) = nullptr;
  void (*acd_on_agent_dtmf)(int call, str const& dialog, str const& digits) = nullptr;
  void (*acd_on_ringing)(int call, dialog_response_input const& event) = nullptr;
  int (*acd_on_answer)(int call, dialog_response_input const& event, int internal) = nullptr;
  void (*acd_on_failure)(int call, int code, dialog_response_input const& event) = nullptr;
  int (*acd_hold_allowed)(int call) = nullptr;
  str (*acd_music_on_hold)(int call) = nullptr;

  // ---- conference
  void (*conference_prompt_end)(int call) = nullptr;
  void (*conference_hangup)(int call) = nullptr;
  void (*conference_dtmf)(int call, str const& digits) = nullptr;

  // ---- caller (a call made on behalf of an account)
  void (*caller_prompt_end)(int call) = nullptr;
  void (*caller_timeout)(int call, str const& name, str const& arg, int leg) = nullptr;
  void (*caller_dtmf)(int call, str const& digits) = nullptr;
  void (*caller_success_response)(int call, dialog_response_input const& event) = nullptr;
  void (*caller_failure_response)(int call, int code, dialog_response_input const& event,
                                  str const& redirect) = nullptr;
  int (*caller_hold)(int call) = nullptr;

  // ---- hunt group
  void (*hunt_on_eof)(int call) = nullptr;
  void (*hunt_on_member_leg_eof)(int call, dialog_eof_input const& event) = nullptr;
  void (*hunt_on_timeout)(int call, str const& name, str const& arg) = nullptr;
  void (*hunt_hangup)(int call, int leg, int primary) = nullptr;
  void (*hunt_on_dtmf)(int call, str const& digits) = nullptr;
  void (*hunt_on_member_dtmf)(int call, str const& dialog, str const& digits) = nullptr;
  void (*hunt_on_ringing)(int call, dialog_response_input const& event) = nullptr;
  int (*hunt_on_answer)(int call, dialog_response_input const& event, int internal) = nullptr;
  void (*hunt_on_failure)(int call, int code, dialog_response_input const& event) = nullptr;
  int (*hunt_hold_allowed)(int call) = nullptr;
  str (*hunt_music_on_hold)(int call) = nullptr;

  // ---- paging (hoot)
  void (*hoot_on_eof)(int call) = nullptr;
  void (*hoot_on_member_leg_eof)(int call, int leg) = nullptr;
  void (*hoot_on_timeout)(int call, int leg, str const& name, str const& arg) = nullptr;
  void (*hoot_on_hangup)(int call, int leg, int primary) = nullptr;
  void (*hoot_on_ringing)(int call, dialog_response_input const& event) = nullptr;
  void (*hoot_on_answer)(int call, dialog_response_input const& event) = nullptr;
  void (*hoot_on_failure)(int call, int code, dialog_response_input const& event) = nullptr;
  int (*hoot_hold_allowed)(int call) = nullptr;

  // ---- voice mail
  void (*mailbox_on_eof)(int call) = nullptr;
  void (*mailbox_on_timeout)(int call, str const& name, str const& arg) = nullptr;
  void (*mailbox_on_hangup)(int call) = nullptr;
  void (*mailbox_on_dtmf)(int call, str const& digits) = nullptr;

  // ---- park orbit
  void (*orbit_on_eof)(int call) = nullptr;
  void (*orbit_on_timeout)(int call, str const& name, str const& arg) = nullptr;
  void (*orbit_on_hangup)(int call) = nullptr;
  void (*orbit_on_dtmf)(int call, str const& digits) = nullptr;

  // ---- star codes
  void (*starcode_on_eof)(int call) = nullptr;
  void (*starcode_on_hangup)(int call, int leg, int primary) = nullptr;
  void (*starcode_on_dtmf)(int call, str const& digits) = nullptr;
  int (*starcode_hold_allowed)(int call) = nullptr;

  // ---- outbound calls
  void (*extcall_on_eof)(int call) = nullptr;
  void (*extcall_on_timeout)(int call, str const& name, str const& arg, int leg) = nullptr;
  void (*extcall_on_hangup)(int call, int leg, int primary) = nullptr;
  void (*extcall_on_dtmf)(int call, str const& digits) = nullptr;
  void (*extcall_on_ringing)(int call, dialog_response_input const& event, int has_sdp) = nullptr;
  void (*extcall_on_answer)(int call, dialog_response_input const& event) = nullptr;
  void (*extcall_on_failure)(int call, int code, str const& explanation,
                             dialog_response_input const& event) = nullptr;
  int (*extcall_hold_allowed)(int call) = nullptr;

  // ---- service flags
  void (*srvflag_on_eof)(int call) = nullptr;
  void (*srvflag_on_dtmf)(int call, str const& digits) = nullptr;

  // ---- IVR nodes
  void (*ivrnode_on_eof)(int call) = nullptr;
  void (*ivrnode_on_timeout)(int call, str const& name, str const& arg) = nullptr;
  void (*ivrnode_on_dtmf)(int call, str const& digits) = nullptr;
};
extern hook_set<call_event_hooks> call_event_hook;

// Adds the owner's entries: every non-null entry replaces the one installed
// so far, the others stay.
void register_call_event_handlers(call_event_hooks const& entries);

// Calls the entry when an owner registered it; false when the table has
// none, so the dispatcher can take its own steps.
template <class result, class... parameters, class... arguments>
bool run_event_handler(result (*call_event_hooks::*entry)(parameters...), arguments&&... args) {
  if (!hook_present(call_event_hook, entry)) return false;
  call_hook(call_event_hook, entry, std::forward<arguments>(args)...);
  return true;
}

// The application types that own call objects, as numbers for dispatch;
// app_unknown for any other `type` text.
enum call_app_type {
  app_attendant,
  app_acd,
  app_conference,
  app_caller,
  app_hunt,
  app_hoot,
  app_mailbox,
  app_orbit,
  app_starcode,
  app_extcall,
  app_srvflag,
  app_ivrnode,
  app_unknown
};
call_app_type call_app_type_of(str const& type);

}  // namespace vantrel
