#include "apps/acd/install.h"

#include "apps/acd/acd_call.h"
#include "apps/acd/agent_answer.h"
#include "apps/acd/agent_login.h"
#include "apps/acd/caller_entry.h"
#include "apps/acd/waiting_loop.h"
#include "call_control/applications.h"
#include "call_control/event_handlers.h"
#include "call_control/neighbours.h"
#include "routing/outbound/neighbours.h"
#include "sip/registrar/control/neighbours.h"

namespace vantrel {

namespace {

void login_everywhere(int agent) { acd_login_agent_everywhere(agent); }
void logout_everywhere(int agent) { acd_logout_agent_everywhere(agent); }

void ringing_event(int call, dialog_response_input const&) { acd_event_on_ringing(call); }

}  // namespace

void install_apps_acd_hooks() {
  call_acd_hook.install(
      {.acd_next_stage_timer = acd_next_stage_timer, .find_agent_acd = find_agent_acd});
  register_call_applications({.acd_new_call = acd_new_call});
  outbound_acd_hook.install({.find_agent_acd = find_agent_acd});
  registrar_acd_hook.install({.acd_login_agent_everywhere = login_everywhere,
                              .acd_logout_agent_everywhere = logout_everywhere});
  register_call_event_handlers({.acd_on_eof = acd_event_on_eof,
                                .acd_on_agent_leg_eof = acd_event_on_agent_leg_eof,
                                .acd_on_timeout = acd_event_on_timeout,
                                .acd_on_hangup = acd_event_on_hangup,
                                .acd_on_dtmf = acd_event_on_dtmf,
                                .acd_on_agent_dtmf = acd_event_on_agent_dtmf,
                                .acd_on_ringing = ringing_event,
                                .acd_on_answer = acd_event_on_answer,
                                .acd_on_failure = acd_event_on_failure,
                                .acd_hold_allowed = acd_event_hold_allowed,
                                .acd_music_on_hold = acd_event_music_on_hold});
}

}  // namespace vantrel
