// The table of application event handlers and the application types.

#include "call_control/event_handlers.h"

namespace vantrel {

hook_set<call_event_hooks> call_event_hook;

namespace {

// Every entry of call_event_hooks, for the merge below.
#define VANTREL_CALL_EVENT_ENTRIES(X) \
  X(attendant_on_eof)                 \
  X(attendant_on_called_leg_eof)      \
  X(attendant_on_timeout)             \
  X(attendant_on_hangup)              \
  X(attendant_on_dtmf)                \
  X(attendant_on_called_dtmf)         \
  X(attendant_on_ringing)             \
  X(attendant_on_answer)              \
  X(attendant_on_failure)             \
  X(attendant_hold_allowed)           \
  X(attendant_on_refer)               \
  X(music_on_hold_source)             \
  X(use_180_ringing)                  \
  X(acd_on_eof)                       \
  X(acd_on_agent_leg_eof)             \
  X(acd_on_timeout)                   \
  X(acd_on_hangup)                    \
  X(acd_on_dtmf)                      \
  X(acd_on_agent_dtmf)                \
  X(acd_on_ringing)                   \
  X(acd_on_answer)                    \
  X(acd_on_failure)                   \
  X(acd_hold_allowed)                 \
  X(acd_music_on_hold)                \
  X(conference_prompt_end)            \
  X(conference_hangup)                \
  X(conference_dtmf)                  \
  X(caller_prompt_end)                \
  X(caller_timeout)                   \
  X(caller_dtmf)                      \
  X(caller_success_response)          \
  X(caller_failure_response)          \
  X(caller_hold)                      \
  X(hunt_on_eof)                      \
  X(hunt_on_member_leg_eof)           \
  X(hunt_on_timeout)                  \
  X(hunt_hangup)                      \
  X(hunt_on_dtmf)                     \
  X(hunt_on_member_dtmf)              \
  X(hunt_on_ringing)                  \
  X(hunt_on_answer)                   \
  X(hunt_on_failure)                  \
  X(hunt_hold_allowed)                \
  X(hunt_music_on_hold)               \
  X(hoot_on_eof)                      \
  X(hoot_on_member_leg_eof)           \
  X(hoot_on_timeout)                  \
  X(hoot_on_hangup)                   \
  X(hoot_on_ringing)                  \
  X(hoot_on_answer)                   \
  X(hoot_on_failure)                  \
  X(hoot_hold_allowed)                \
  X(mailbox_on_eof)                   \
  X(mailbox_on_timeout)               \
  X(mailbox_on_hangup)                \
  X(mailbox_on_dtmf)                  \
  X(orbit_on_eof)                     \
  X(orbit_on_timeout)                 \
  X(orbit_on_hangup)                  \
  X(orbit_on_dtmf)                    \
  X(starcode_on_eof)                  \
  X(starcode_on_hangup)               \
  X(starcode_on_dtmf)                 \
  X(starcode_hold_allowed)            \
  X(extcall_on_eof)                   \
  X(extcall_on_timeout)               \
  X(extcall_on_hangup)                \
  X(extcall_on_dtmf)                  \
  X(extcall_on_ringing)               \
  X(extcall_on_answer)                \
  X(extcall_on_failure)               \
  X(extcall_hold_allowed)             \
  X(srvflag_on_eof)                   \
  X(srvflag_on_dtmf)                  \
  X(ivrnode_on_eof)                   \
  X(ivrnode_on_timeout)               \
  X(ivrnode_on_dtmf)

#define VANTREL_COUNT_ENTRY(name) +1
// A new entry that is missing from the list would not be merged.
static_assert(sizeof(call_event_hooks) ==
              (0 VANTREL_CALL_EVENT_ENTRIES(VANTREL_COUNT_ENTRY)) * sizeof(void (*)()));
#undef VANTREL_COUNT_ENTRY

}  // namespace

void register_call_event_handlers(call_event_hooks const& entries) {
  call_event_hooks merged = call_event_hook.installed();
#define VANTREL_TAKE_ENTRY(name) \
  if (entries.name) merged.name = entries.name;
  VANTREL_CALL_EVENT_ENTRIES(VANTREL_TAKE_ENTRY)
#undef VANTREL_TAKE_ENTRY
  call_event_hook.install(merged);
}

call_app_type call_app_type_of(str const& type) {
  static char const* const names[] = {"attendant", "acd",     "conference", "caller",
                                      "hunt",      "hoot",    "mailbox",    "orbit",
                                      "starcode",  "extcall", "srvflag",    "ivrnode"};
  static_assert(sizeof(names) / sizeof(names[0]) == app_unknown);
  for (int i = 0; i < app_unknown; i++) {
    if (type == names[i]) return call_app_type(i);
  }
  return app_unknown;
}

}  // namespace vantrel
