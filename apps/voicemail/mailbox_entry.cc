// Entering a mailbox: connect, first state, full-mailbox rule, external
// voice mail, one message, recording dialogues.

#include "apps/voicemail/mailbox_entry.h"

#include "apps/voicemail/mailbox_call.h"
#include "apps/voicemail/mailbox_prompts.h"
#include "apps/voicemail/mailbox_recording.h"
#include "apps/voicemail/messages.h"
#include "apps/voicemail/notices.h"
#include "call_control/applications.h"
#include "call_control/call_records.h"
#include "call_control/caller_entries.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "call_control/recording.h"
#include "call_control/ringing.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/media_messages.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "routing/outbound/number_forms.h"
#include "routing/records/activity.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// The connect steps every entry shares: the other legs end, the call is
// connected and the inactivity time-out runs.
void connect_mailbox_call(mailbox& m) {
  hangup_other_legs(m.cobj, 0, 486, str("Busy Here"));
  set_call_state(m.cobj, str("connected"));
}

void restart_timeouts(mailbox& m) {
  post_clear_dialog_timeout(m.dialog_id);
  mailbox_arm_inactivity_timeout(m, 0);
}

bool pin_needed(mailbox const& m) {
  return m.domain_setting("mb_enter_pin") != "false" && !m.extension_setting("mb_pin").empty();
}

int mailbox_limit(mailbox const& m) {
  str const own = m.extension_setting("mb_size");
  if (own.is_number()) return own.to_int();
  str const domain = m.domain_setting("mb_size");
  if (domain.is_number()) return domain.to_int();
  return 999999;
}

// The caller's first state: the greeting while the mailbox has room. Only
// the owner's voice messages count and make room; call recordings and
// e-mail attachments are not messages of the mailbox.
str caller_first_state(mailbox& m) {
  int const limit = mailbox_limit(m);
  table& messages = tables::messages;
  str const owner = decimal_text(m.account);
  for (int round = 0; round < limit; ++round) {
    int const count = messages.count(str("user"), owner, str("type"), str("vmail"));
    if (count < limit) return str("announcement");
    int const saved =
        messages.find3(str("user"), owner, str("type"), str("vmail"), str("new"), str("false"));
    if (saved == 0) {
      email_mailbox_full(m.account, m.cobj, count);
      return str("full");
    }
    call_log(log_app, 6, m.domain(),
             str_format("Deleting saved message %d to make room for new one", str::arg_int(saved)));
    remove_message(saved);
  }
  return limit > 0 ? str("announcement") : str("full");
}

}  // namespace

str mailbox_first_state(mailbox& m, bool owner) {
  if (!owner) return caller_first_state(m);
  if (pin_needed(m)) {
    m.digits = str();
    return str("ask_pin");
  }
  if (m.extension_setting("name_use").empty()) return str("name_greet");
  return mailbox_list_state(m);
}

void mailbox_start(mailbox& m, bool owner, int greeting) {
  touch_last_call(m.account);
  str const external = m.domain_setting("voicemail");
  if (!external.empty()) {
    mailbox_redirect_external(m, external);
    return;
  }
  connect_mailbox_call(m);
  set_leg_state(m.leg, str("connected"));
  restart_timeouts(m);
  bool const is_owner =
      owner || (!tables::legs.get(m.leg, "ext").empty() &&
                tables::legs.get(m.leg, "ext") == tables::cobjs.get(m.cobj, "iu"));
  post_fax_detection(m.dialog_id, true);
  set_call_phase(m.cobj, str("dt"));
  m.state = mailbox_first_state(m, is_owner);
  int const domain = m.domain();
  if (m.state == "announcement" &&
      account_call_flag(m.account, str("rec_extension"), domain, str("rec_extension"))) {
    start_call_recording(m.cobj, m.leg, m.account, str("i"), str());
  }
  m.playlist = mailbox_state_prompts(m, greeting);
  mailbox_play_prompts(m);
}

void mailbox_redirect_external(mailbox& m, str const& pattern) {
  str const user = expand_account_template(pattern, m.account, str());
  int const domain = m.domain();
  str const destination = make_domain_uri(user, domain).serialize();
  post_fax_detection(m.dialog_id, false);
  call_log(log_app, 6, domain,
           str_format("Redirecting to external voicemail account %s destination %s",
                      str::arg_str(get_user_name(m.account)), str::arg_str(destination)));
  call_hook(call_features_hook, &call_features_hooks::set_cobj_account, m.cobj, m.account,
            str("extcall"));
  call_hook(call_application_hook, &call_application_hooks::extcall_route, m.cobj, destination);
  m.cobj = 0;
}

void mailbox_play_one_message(mailbox& m, str const& message) {
  connect_mailbox_call(m);
  set_leg_state(m.leg, str("connected"));
  restart_timeouts(m);
  set_call_phase(m.cobj, str("dt"));
  str const caller = tables::legs.get(m.leg, "ext");
  int const row = message.to_int();
  bool const playable = !caller.empty() && caller == tables::cobjs.get(m.cobj, "iu") &&
                        tables::messages.has_row(row) &&
                        tables::messages.get(row, "user") == caller && !pin_needed(m);
  if (!playable) {
    mailbox_start(m, false, 0);
    return;
  }
  m.state = str("read_short");
  m.message_list = message;
  m.current_message = row;
  m.playlist = mailbox_state_prompts(m, 0);
  mailbox_play_prompts(m);
}

void mailbox_start_recording(mailbox& m, mailbox_recording_kind kind) {
  connect_mailbox_call(m);
  restart_timeouts(m);
  switch (kind) {
    case mailbox_recording_kind::message:
      m.state = str("rec1");
      break;
    case mailbox_recording_kind::name:
      m.state = str("name_prerec");
      break;
    case mailbox_recording_kind::greeting:
      m.state = str("greet_prerec");
      break;
  }
  m.playlist = mailbox_state_prompts(m, 0);
  mailbox_play_prompts(m);
}

void start_mailbox_call(int call, int owner_login, str const& number) {
  mailbox m(call, 0);
  mailbox_start(m, owner_login != 0, number.to_int());
}

}  // namespace vantrel
