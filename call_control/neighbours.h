#pragma once
// The services of other subsystems that call control calls, one hook group
// per owner (foundation/hooks.h). The owner installs its group before the
// worker threads start; an entry left empty is skipped (a value-initialised
// result). Called through call_hook, under ctrl_run_mutex.

#include "foundation/hooks.h"
#include "foundation/str.h"
#include "foundation/timestamp.h"

namespace vantrel {

// Requests to the engine: the control-side writers, which call control
// installs itself. Each `call_id` names a leg: its dialog id, or (SetDialogState
// of a leg not yet reported by the engine) its SIP Call-ID.
struct call_engine_hooks {
  // SetDialogState. Updates the leg's row first (`leg_row` 0: no row): the
  // first connect time, and the state "ringback"/"alerting" for 101..199 and
  // "connected" for 200..299; then posts.
  void (*post_set_dialog_state)(int leg_row, str const& call_id, str const& play_list,
                                int play_loop, int play_alert, int cache, str const& conference,
                                int state_code, str const& reason, str const& picture,
                                int moderator) = nullptr;
  // SetMohFile: music file, destination and delta.
  void (*post_set_moh_file)(str const& call_id, str const& file, int destination,
                            int delta) = nullptr;
  // ConnectCalls: joins the media of the two dialogs.
  void (*post_connect_calls)(str const& first, str const& second) = nullptr;
};

// Call records (the per-leg records and the purge of old rows).
struct call_records_hooks {
  void (*write_leg_cdr)(int call, int leg) = nullptr;
  // Removes at most 250 rows of the named table whose time column is older
  // than `keep` (a text such as "7d") before `now`, with their files.
  void (*purge_old_rows)(str const& keep, atimestamp now, str const& table_name,
                         str const& time_column, str const& file_column) = nullptr;
};

// Phone features: the owner of a call and the watchers of accounts.
struct call_features_hooks {
  // Sets `iu` (not written at once) and `type` (written) and tells the
  // watchers of the old and the new account.
  void (*set_cobj_account)(int call, int account, str const& type) = nullptr;
  void (*notify_account_watchers)(int account) = nullptr;
  // Watcher notices held while an engine event is handled and sent, each
  // account once, at the outermost release (see watcher_notices_held).
  void (*hold_watcher_notices)() = nullptr;
  void (*release_watcher_notices)() = nullptr;
  void (*websocket_push_call_state)(int domain) = nullptr;
  // Whether `account` holds the right `name` over `target`; `fallback` when
  // the account's list for the right is empty.
  int (*has_permission)(int account, int target, str const& name, int fallback) = nullptr;
  // Clears the seizure (`user`, `ts`) of a shared CO line.
  void (*release_coline)(int line) = nullptr;
  // The account's mark of an external call in progress; empty when none.
  str (*external_call_mark)(int account) = nullptr;
};

// Outbound routing: CO lines of trunks and domain URIs. Without them an
// incoming trunk call finds no line (refused) and a URI is empty.
struct call_routing_hooks {
  // A free CO line of the trunk for an incoming call (lines of type "o" are
  // not offered; the line's selector may test the request URI or the To).
  // 1 with `line` set (0 when the trunk has no lines), 0 when all are busy.
  int (*select_co_line)(int trunk, str const& request_uri, str const& to, int& line) = nullptr;
  // 1 when the line's seizure has run out (the line is then released).
  int (*coline_expired)(int line) = nullptr;
  // The destination as a URI text in the domain: the text itself when it is
  // a URI, else a SIP URI of the text at the domain's host name.
  str (*make_domain_uri)(str const& destination, int domain) = nullptr;
};

// Voice mail: the Diversion value of a call and the mailbox prefix.
struct call_voicemail_hooks {
  // Stores the call's Diversion for the account and reason.
  void (*set_diversion)(int call, int account, str const& reason) = nullptr;
  // The extension whose mailbox the dialled user names through the domain's
  // mailbox prefix (0: none); `number` receives the mailbox number.
  int (*match_mailbox_prefix)(int domain, str const& user, str& number) = nullptr;
  // A new `messages` row of the account for the call (type, file extension);
  // its `filename` names the file. 0 when none could be made.
  int (*create_message_record)(int call, int account, str const& type,
                               str const& extension) = nullptr;
  // The account's state document for a websocket client: its messages,
  // calls and watched accounts as the JSON object of action "domain-state".
  str (*extension_state_json)(int account) = nullptr;
};

// Group call features.
struct call_group_hooks {
  // A click-to-dial call; the new leg's SIP Call-ID or the empty text.
  str (*start_c2d2_call)(int account, str const& account_name, str const& destination) = nullptr;
  // Starts the next queued message of a paging account (message 0: none).
  void (*hoot_play_next)(int account, int message) = nullptr;
  // Parks the other party of the user's call on the orbit (a name; empty:
  // the user's first free orbit), `keep_leg` left aside; the orbit account
  // used, 0 when nothing was parked.
  int (*park_call)(int user, int keep_leg, str const& orbit) = nullptr;
  // Parks `park_leg` of the call object on the orbit account (or extension)
  // for the parker; `other_leg` stops hearing it, and is hung up unless
  // `keep_other_legs`. The call object.
  int (*park_cobj_on_orbit)(int parker, int call, int park_leg, int other_leg, int orbit,
                            int keep_other_legs) = nullptr;
};

// Agent queues.
struct call_acd_hooks {
  // The next agent-selection stage of the queue call.
  void (*acd_next_stage_timer)(int call) = nullptr;
  // The first agent queue that lists the extension as agent; 0 when none.
  int (*find_agent_acd)(int agent) = nullptr;
};

// Web form actions.
struct call_web_hooks {
  // Ends a call from the web: queue and hunt calls through their own
  // handling, every other call with hangup_call 486 "Busy Here".
  void (*clear_web_call)(int call) = nullptr;
};

// CTI.
struct call_cti_hooks {
  // CSTA events for a change of a leg; an empty state means its current one.
  void (*csta_call_event)(int leg, str const& unused, str const& state, str const& cause) = nullptr;
};

// One call reported to a CRM with an extension's credentials. `key`
// ("domain:account") names the CRM client object the owner keeps: the kept
// object is used when it carries a session, else a new one.
struct crm_call_fields {
  str key;
  str domain;
  str account;
  str username;
  str password;
  str address;
  str number;
  str direction;  // "Inbound" or "Outbound"
  str duration;   // ms
  str cmc;
  int final = 0;
};

// External service clients: the CRM client files the call (installed by
// install_clients_hooks; without it nothing is filed).
struct call_clients_hooks {
  void (*crm_login)(crm_call_fields const& fields) = nullptr;
};

// Domain and account administration: until admin installs its directory
// the lookups find nothing (get_user_name defaults to the
// registrar's own).
struct call_admin_hooks {
  // The enabled account of a "user@domain" text; 0 when none.
  int (*find_account_by_address)(str const& address) = nullptr;
  str (*get_user_name)(int account) = nullptr;
  int (*is_extension)(int account) = nullptr;
  int (*is_hoot)(int account) = nullptr;
  // A column of the account's `extensions` row; empty for other accounts.
  str (*get_extension_value)(int account, str const& column) = nullptr;
  // The enabled account with an alias of exactly this name in any domain.
  int (*find_global_alias_account)(str const& name) = nullptr;
  int (*is_attendant)(int account) = nullptr;
  // The language of the account's prompts (its own, else its domain's).
  str (*account_audio_language)(int account, int domain) = nullptr;
  int (*is_orbit)(int account) = nullptr;
  // A From or To text as an address for the domain: when it is local (its
  // host is the domain's, or user=phone) the user in the domain's dialling
  // form, else "user@" and the domain's own name.
  str (*uri_address_in_domain)(str const& text, int domain) = nullptr;
};

// Prepaid credit of accounts (outbound routing owns the rates and credits).
// Amounts are decimal texts.
struct call_credit_hooks {
  // 1 when the account's credit (its domain's when it has none) covers the
  // amount. Outbound routing installs it; without it no credit suffices, so
  // every priced call of a prepaid account is refused.
  int (*has_enough_credit)(int account, str const& amount) = nullptr;
  // Takes the amount from that credit.
  void (*charge_credit)(int account, str const& amount) = nullptr;
  str (*add_decimal_amounts)(str const& a, str const& b) = nullptr;
  // The advice-of-charge body for a subtotal.
  str (*aoc_body)(str const& amount, str const& currency) = nullptr;
};

extern hook_set<call_engine_hooks> call_engine_hook;
extern hook_set<call_credit_hooks> call_credit_hook;
extern hook_set<call_records_hooks> call_records_hook;
extern hook_set<call_features_hooks> call_features_hook;
extern hook_set<call_group_hooks> call_group_hook;
extern hook_set<call_acd_hooks> call_acd_hook;
extern hook_set<call_routing_hooks> call_routing_hook;
extern hook_set<call_voicemail_hooks> call_voicemail_hook;
extern hook_set<call_web_hooks> call_web_hook;
extern hook_set<call_cti_hooks> call_cti_hook;
extern hook_set<call_clients_hooks> call_clients_hook;
extern hook_set<call_admin_hooks> call_admin_hook;

// Back to the defaults alone, the application table included (tests).
void reset_call_control_hooks();

}  // namespace vantrel
