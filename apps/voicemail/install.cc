#include "apps/voicemail/install.h"

#include "apps/attendant/cell_phones.h"
#include "apps/attendant/neighbours.h"

#include "apps/voicemail/domain_report.h"
#include "apps/voicemail/email_list.h"
#include "apps/voicemail/event_notices.h"
#include "apps/voicemail/extension_state.h"
#include "apps/voicemail/feature_events.h"
#include "apps/voicemail/file_written.h"
#include "apps/voicemail/history_mail.h"
#include "apps/voicemail/mailbox_call.h"
#include "apps/voicemail/mailbox_entry.h"
#include "apps/voicemail/mailbox_prompts.h"
#include "apps/voicemail/mailbox_recording.h"
#include "apps/voicemail/messages.h"
#include "apps/voicemail/mwi.h"
#include "apps/voicemail/notices.h"
#include "apps/voicemail/performance_mail.h"
#include "call_control/applications.h"
#include "call_control/event_handlers.h"
#include "call_control/neighbours.h"
#include "config/hooks.h"
#include "engine_control/playback.h"
#include "engine_control/security.h"
#include "routing/records/neighbours.h"
#include "server/hooks.h"
#include "sip/registrar/control/neighbours.h"

namespace vantrel {

namespace {

// One mailbox value per event, written back when it goes.
void on_mailbox_eof(int call) {
  mailbox m(call, 0);
  mailbox_on_eof(m);
}

void on_mailbox_timeout(int call, str const& name, str const&) {
  mailbox m(call, 0);
  mailbox_on_timeout(m, name);
}

void on_mailbox_hangup(int call) {
  mailbox m(call, 0);
  mailbox_on_hangup(m);
}

void on_mailbox_dtmf(int call, str const& digits) {
  mailbox m(call, 0);
  mailbox_on_dtmf(m, digits);
}

// The call records' trunk e-mail: multipart, no transfer encoding of its own.
void record_list_mail(str const& addresses, str const& subject, str const& body,
                      str const& content_type) {
  send_email_to_list(addresses, subject, body, content_type, str());
}

// The midnight jobs' trunk-call e-mail of a domain, over all trunks.
// The whole state document, as a websocket client asking "get-users" gets it.
str extension_state_json(int account) { return extension_state_document(account, true, true, true, true); }

void domain_call_history(int domain, str const& recipients, str const& mode) {
  email_call_history(0, domain, recipients, mode);
}

}  // namespace

// Entries of other owners (the attendant's mailbox prefix) stay; entries
// left null keep their defaults (the mails of the server core).
void install_apps_voicemail_hooks() {
  call_voicemail_hooks entries = call_voicemail_hook.installed();
  entries.set_diversion = set_diversion;
  entries.create_message_record = create_message_record;
  entries.extension_state_json = extension_state_json;
  call_voicemail_hook.install(entries);
  recording_file_hook.install(
      {.personal_greeting_file = personal_greeting_file, .name_recording_file = name_recording_file});
  voicemail_hooks voicemail = voicemail_hook.installed();
  voicemail.personal_greeting_file = personal_greeting_file;
  voicemail.send_event_notification = send_event_notification;
  voicemail.send_domain_report_email = email_domain_report;
  voicemail.send_extension_status = send_extension_status;
  voicemail.send_performance_email = email_performance;
  voicemail.email_call_history = domain_call_history;
  voicemail.send_account_cdr_email = email_account_history;
  voicemail_hook.install(voicemail);
  notice_hook.install({.send_event_notification = send_event_notification});
  file_handler_hook.install({.handle_file_written = handle_file_written});
  attendant_neighbour_hooks attendant = attendant_neighbour_hook.installed();
  attendant.email_black_call = email_black_call;
  attendant.email_domain_black_call = email_domain_black_call;
  attendant.email_missed_call = email_missed_call;
  attendant_neighbour_hook.install(attendant);
  register_call_applications({.mailbox_start = start_mailbox_call});
  register_call_event_handlers({.mailbox_on_eof = on_mailbox_eof,
                                .mailbox_on_timeout = on_mailbox_timeout,
                                .mailbox_on_hangup = on_mailbox_hangup,
                                .mailbox_on_dtmf = on_mailbox_dtmf});
  registrar_voicemail_hooks registrar = registrar_voicemail_hook.installed();
  registrar.notify_message_summary = notify_message_summary;
  registrar.send_account_notify = send_account_notify;
  registrar.notify_feature_event = notify_feature_event;
  registrar.notify_xml_message_summary = notify_xml_message_summary;
  registrar.send_extension_status = send_extension_status;
  registrar_voicemail_hook.install(registrar);
  install_entry(records_mail_hook, &records_mail_hooks::send_email_to_list, &record_list_mail);
  records_voicemail_hook.install({.notify_call_list = notify_call_list});
  install_entry(mailbox_neighbour_hook, &mailbox_neighbour_hooks::cell_phone_included,
                &cell_phone_included);
  install_entry(attendant_neighbour_hook, &attendant_neighbour_hooks::mailbox_escape_destination,
                &mailbox_escape_destination);
}

}  // namespace vantrel
