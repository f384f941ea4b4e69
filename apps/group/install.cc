#include "apps/group/install.h"

#include "apps/attendant/neighbours.h"
#include "apps/group/booked_conference.h"
#include "apps/group/call_state_items.h"
#include "apps/group/caller.h"
#include "apps/group/click_to_dial.h"
#include "apps/group/conference.h"
#include "apps/group/hunt_group.h"
#include "apps/group/paging.h"
#include "apps/group/park_orbit.h"
#include "apps/group/pickup.h"
#include "call_control/applications.h"
#include "call_control/event_handlers.h"
#include "apps/voicemail/mailbox_recording.h"
#include "call_control/neighbours.h"
#include "engine_control/instant_messages.h"

namespace vantrel {

namespace {

void send_message_entry(int from, int to, int registration, str const& body, str const& type,
                        str const& subject) {
  (void)send_instant_message(from, to, registration, body, type, subject);
}

}  // namespace

void install_apps_group_hooks() {
  register_call_applications({.hunt_new_call = hunt_new_call,
                              .conference_new_call = conference_new_call,
                              .orbit_new_call = orbit_new_call,
                              .hoot_new_call = hoot_new_call,
                              .directed_pickup = directed_pickup,
                              .group_pickup = undirected_pickup,
                              .find_parked_cobj = find_parked_cobj});
  register_call_event_handlers({.conference_prompt_end = conference_prompt_end,
                                .conference_hangup = conference_hangup,
                                .conference_dtmf = conference_dtmf,
                                .caller_prompt_end = caller_prompt_end,
                                .caller_timeout = caller_timeout,
                                .caller_dtmf = caller_dtmf,
                                .caller_success_response = caller_success_response,
                                .caller_failure_response = caller_failure_response,
                                .caller_hold = caller_hold,
                                .hunt_on_eof = hunt_event_on_eof,
                                .hunt_on_member_leg_eof = hunt_event_on_member_eof,
                                .hunt_on_timeout = hunt_event_on_timeout,
                                .hunt_hangup = hunt_event_hangup,
                                .hunt_on_dtmf = hunt_event_on_dtmf,
                                .hunt_on_member_dtmf = hunt_event_on_member_dtmf,
                                .hunt_on_ringing = hunt_event_on_ringing,
                                .hunt_on_answer = hunt_event_on_answer,
                                .hunt_on_failure = hunt_event_on_failure,
                                .hunt_hold_allowed = hunt_event_hold_allowed,
                                .hunt_music_on_hold = hunt_event_music_on_hold,
                                .orbit_on_eof = orbit_on_eof,
                                .orbit_on_timeout = orbit_on_timeout,
                                .orbit_on_hangup = orbit_on_hangup,
                                .orbit_on_dtmf = orbit_on_dtmf});
  register_call_event_handlers({.hoot_on_eof = hoot_on_eof,
                                .hoot_on_member_leg_eof = hoot_on_member_leg_eof,
                                .hoot_on_timeout = hoot_on_timeout,
                                .hoot_on_hangup = hoot_on_hangup,
                                .hoot_on_ringing = hoot_on_ringing,
                                .hoot_on_answer = hoot_on_answer,
                                .hoot_on_failure = hoot_on_failure,
                                .hoot_hold_allowed = hoot_hold_allowed});
  install_entry(call_group_hook, &call_group_hooks::park_call, &park_call);
  install_entry(call_group_hook, &call_group_hooks::hoot_play_next, &hoot_play_next);
  install_entry(call_group_hook, &call_group_hooks::park_cobj_on_orbit, &park_cobj_on_orbit);
  install_entry(mailbox_neighbour_hook, &mailbox_neighbour_hooks::account_state_items,
                &account_state_items);
  // Calls the system places itself, started by the layers below.
  install_entry(call_group_hook, &call_group_hooks::start_c2d2_call, &start_c2d2_call);
  install_entry(attendant_neighbour_hook, &attendant_neighbour_hooks::start_camp_callback,
                &start_camp_callback);
  install_entry(mailbox_neighbour_hook, &mailbox_neighbour_hooks::start_mwi_call,
                &start_mwi_callout);
  install_entry(mailbox_neighbour_hook, &mailbox_neighbour_hooks::click_root, &click_root);
  // The bookings' status, moved on every keep-alive run.
  install_entry(group_features_hook, &group_features_hooks::conference_schedule_tick,
                &conference_schedule_tick);
  install_entry(message_control_hook, &message_control_hooks::send_instant_message,
                &send_message_entry);
}

}  // namespace vantrel
