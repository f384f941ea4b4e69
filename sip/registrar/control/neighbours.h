#pragma once
// The services of the layers above that the control side of the registrar
// calls: one hook group per owner (foundation/hooks.h). No entry has a
// default: an entry nobody installed does nothing or reads empty. The owner
// installs its entries before the worker threads start. Read without a lock afterwards; every entry is called with
// ctrl_run_mutex held. The admin lookups, delete_registration,
// set_account_setting, send_event_notification, clean_phone_number and
// stat_set_max are the server core's groups (server/hooks.h).

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Owner apps/voicemail: message-waiting and notices. `row` is a
// `registrations` row id (0: every registration of the account).
struct registrar_voicemail_hooks {
  // The as-feature-event NOTIFY bodies (DoNotDisturbEvent, ForwardingEvent
  // for forwardImmediate, forwardBusy, forwardNoAns) for each flag set.
  void (*notify_feature_event)(int account, int dnd, int cfa, int cfb, int cfn, int row) = nullptr;
  // The first NOTIFY of a new message-summary subscription.
  void (*notify_message_summary)(int account, int row) = nullptr;
  // The first NOTIFY of a new xml-message-summary subscription.
  void (*notify_xml_message_summary)(int account, int row) = nullptr;
  // A NOTIFY of `event` with the body to one registration, or to each one of
  // the account when `row` is 0.
  void (*send_account_notify)(int account, int row, str const& event, str const& content_type,
                              str const& body) = nullptr;
  // The extension's status report; e-mailed to its user when `email_user`.
  void (*send_extension_status)(int account, int email_user) = nullptr;
};
extern hook_set<registrar_voicemail_hooks> registrar_voicemail_hook;

// Owner apps/features: presence, dialog lists and phone buttons.
struct registrar_features_hooks {
  // The `button_lists` row named by the text for the account; 0 when none.
  int (*find_button_profile)(int account, str const& name) = nullptr;
  // Presence and dialog NOTIFYs of the account's watchers; with a row, to
  // that subscription only. Without the features (this entry and the two
  // list notifiers) no first NOTIFY is sent.
  void (*notify_account_watchers)(int account, int row) = nullptr;
  // The first NOTIFY of a dialog-list subscription of the watcher.
  void (*notify_dialog_list)(int watcher, int row) = nullptr;
  // The first NOTIFY of a presence-list subscription of the watcher.
  void (*notify_presence_list)(int watcher, int row) = nullptr;
  // The button state lines of the row's button profile, to that phone.
  void (*send_button_states)(int row) = nullptr;
};
extern hook_set<registrar_features_hooks> registrar_features_hook;

// Owner apps/acd: agent log-in and log-out in every queue of the domain.
struct registrar_acd_hooks {
  void (*acd_login_agent_everywhere)(int account) = nullptr;
  void (*acd_logout_agent_everywhere)(int account) = nullptr;
};
extern hook_set<registrar_acd_hooks> registrar_acd_hook;

// Owner cti: a changed setting for the account's CSTA monitors ("REGISTER"
// "true": BackInServiceEvent, any other value: OutOfServiceEvent).
struct registrar_cti_hooks {
  void (*csta_notify_settings)(int account, str const& setting, str const& value) = nullptr;
};
extern hook_set<registrar_cti_hooks> registrar_cti_hook;

// Owner apps/attendant: the extension whose cell-phone number is `number`.
struct registrar_attendant_hooks {
  int (*find_cell_phone_owner)(int domain, str const& number) = nullptr;
};
extern hook_set<registrar_attendant_hooks> registrar_attendant_hook;

// Owner provisioning: the global form of a number for the domain's country
// and area codes (short numbers unchanged).
struct registrar_provisioning_hooks {
  str (*global_number_of_domain)(int domain, str const& number) = nullptr;
};
extern hook_set<registrar_provisioning_hooks> registrar_provisioning_hook;

// Owner routing/records: the extension's time of last activity.
struct registrar_records_hooks {
  void (*touch_last_call)(int account) = nullptr;
};
extern hook_set<registrar_records_hooks> registrar_records_hook;

// Every group back to nothing installed (tests).
void reset_registrar_hooks();

}  // namespace vantrel
