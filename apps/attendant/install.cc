#include "apps/attendant/install.h"

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/call_settings.h"
#include "apps/attendant/cell_phones.h"
#include "apps/attendant/called_party.h"
#include "apps/attendant/entry.h"
#include "apps/attendant/ivr_node.h"
#include "apps/attendant/keypad.h"
#include "apps/attendant/prompts.h"
#include "apps/attendant/screening.h"
#include "apps/attendant/states.h"
#include "apps/attendant/timeouts.h"
#include "call_control/applications.h"
#include "call_control/event_handlers.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "routing/extcall/neighbours.h"
#include "sip/registrar/control/neighbours.h"

namespace vantrel {

namespace {

// Each event builds the attendant over the call object for the event's
// length; a call object that is gone has nothing left to move on.
int dial_string(str const& text) { return is_dial_string(text) ? 1 : 0; }

bool attendant_call_exists(int call) { return call != 0 && tables::cobjs.has_row(call); }

void attendant_event_on_eof(int call) {
  if (!attendant_call_exists(call)) return;
  attendant a(call, 0);
  attendant_on_eof(a);
}

void attendant_event_on_called_leg_eof(int call, dialog_eof_input const& event) {
  if (!attendant_call_exists(call)) return;
  attendant a(call, 0);
  attendant_on_called_leg_eof(a, event.call_id);
}

void attendant_event_on_called_dtmf(int call, str const& dialog, str const& key) {
  if (!attendant_call_exists(call)) return;
  attendant a(call, 0);
  attendant_on_called_dtmf(a, dialog, key);
}

void attendant_event_intercom(int call, str const& extension) {
  if (!attendant_call_exists(call)) return;
  attendant a(call, 0);
  attendant_intercom(a, extension);
}

void attendant_event_call_cell_phones(int call, str const& extension) {
  if (!attendant_call_exists(call)) return;
  attendant a(call, 0);
  attendant_call_cell_phones(a, extension);
}

void attendant_event_on_dtmf(int call, str const& key) {
  if (!attendant_call_exists(call)) return;
  attendant a(call, 0);
  attendant_on_dtmf(a, key);
}

void attendant_event_on_timeout(int call, str const& name, str const& arg) {
  if (!attendant_call_exists(call)) return;
  attendant a(call, 0);
  attendant_on_timeout(a, name, arg);
}

void attendant_event_on_hangup(int call, int leg, int primary) {
  if (!attendant_call_exists(call)) return;
  attendant a(call, 0);
  attendant_on_hangup(a, leg, primary);
}

void attendant_event_on_ringing(int call, dialog_response_input const& event) {
  if (!attendant_call_exists(call)) return;
  attendant a(call, 0);
  attendant_on_ringing(a, event.call_id);
}

int attendant_event_on_answer(int call, dialog_response_input const& event, int internal) {
  if (!attendant_call_exists(call)) return 1;
  attendant a(call, 0);
  return attendant_on_answer(a, event.call_id, internal);
}

void attendant_event_on_failure(int call, int code, dialog_response_input const& event,
                                 str const& redirect) {
  if (!attendant_call_exists(call)) return;
  attendant a(call, 0);
  attendant_on_failure(a, code, event.call_id, redirect);
}

int attendant_event_hold_allowed(int call) {
  if (!attendant_call_exists(call)) return 0;
  attendant const a(call, 0);
  return attendant_hold_allowed(a) ? 1 : 0;
}

void attendant_event_on_refer(int call, int account) {
  if (!attendant_call_exists(call)) return;
  attendant a(call, 0);
  attendant_on_refer(a, account);
}

}  // namespace

// Call control reaches the attendant's entry, the intercom and cell-phone
// star codes, the attendant call object, the cell-phone code hand-over, the events of attendant calls, music on hold,
// the ringing code and the mailbox prefix through its hook tables; the other
// entries of those tables stay with their owners. The external-call dialog
// takes its prompt sequences and cell-phone owners from here.
void install_apps_attendant_hooks() {
  register_call_applications({.attendant_new_call = attendant_new_call_entry,
                              .attendant_intercom = attendant_event_intercom,
                              .attendant_call_cell_phones = attendant_event_call_cell_phones,
                              .start_code_cm_dialog = start_code_cm_dialog,
                              .make_attendant_call = make_attendant_call});
  register_call_event_handlers({.attendant_on_eof = attendant_event_on_eof,
                                .attendant_on_called_leg_eof = attendant_event_on_called_leg_eof,
                                .attendant_on_timeout = attendant_event_on_timeout,
                                .attendant_on_hangup = attendant_event_on_hangup,
                                .attendant_on_dtmf = attendant_event_on_dtmf,
                                .attendant_on_called_dtmf = attendant_event_on_called_dtmf,
                                .attendant_on_ringing = attendant_event_on_ringing,
                                .attendant_on_answer = attendant_event_on_answer,
                                .attendant_on_failure = attendant_event_on_failure,
                                .attendant_hold_allowed = attendant_event_hold_allowed,
                                .attendant_on_refer = attendant_event_on_refer,
                                .music_on_hold_source = music_on_hold_source,
                                .use_180_ringing = use_180_ringing});
  install_ivrnode_hooks();
  registrar_attendant_hook.install({.find_cell_phone_owner = find_cell_phone_owner});
  extcall_prompts_hook.install({.find_cell_phone_owner = find_cell_phone_owner,
                                .say_decimal = say_decimal,
                                .say_digits = say_digits,
                                .press_digit_prompt = press_digit_prompt,
                                .is_dial_string = dial_string});
  call_voicemail_hooks voicemail = call_voicemail_hook.installed();
  voicemail.match_mailbox_prefix = match_mailbox_prefix;
  call_voicemail_hook.install(voicemail);
}

}  // namespace vantrel
