// The watcher hub: who learns what of an account's change, and when.
#include "apps/features/presence_watchers.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "apps/acd/web_views.h"
#include "apps/attendant/camp_on.h"
#include "apps/features/button_profiles.h"
#include "apps/features/internal/lookups.h"
#include "apps/features/presence_documents.h"
#include "apps/features/presence_pushes.h"
#include "apps/features/presence_records.h"
#include "apps/voicemail/mwi.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/table.h"
#include "engine_control/system_messages.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_requests.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

using features_internal::decimal;

namespace {

// The holds open on the control thread and the accounts whose notice
// waits for the outermost release, in the order first asked. Guarded by
// ctrl_run_mutex.
int notice_holds = 0;
std::vector<int> held_notices;

str const account_state_package("xml-message-summary");
str const account_state_type("application/xml-message-summary");

std::set<int> rows_of(table const& t, char const* column, int value) {
  return t.search(column, decimal(value), table_max_row_id, 0, false);
}

// Step 1 and 2: the keys that show the account, and an extension's own
// cell keys in the profiles of its phones.
void update_buttons(int account, int forced) {
  for (int button : rows_of(tables::buttons, "user", account)) {
    send_button_update(button, forced);
  }
  if (!features_internal::is_extension(account)) return;
  for (int binding : get_user_registrations(account, str())) {
    int const profile = tables::registrations.get(binding, "buttons").to_int();
    if (profile == 0) continue;
    for (int button : rows_of(tables::buttons, "profile", profile)) {
      if (tables::buttons.get(button, "user") == "0" &&
          tables::buttons.get(button, "type") == "cell") {
        send_button_update(button, forced);
      }
    }
  }
}

std::set<int> sip_watchers(int account, int subscription) {
  if (subscription != 0) {
    // A new presence subscription is served at once like a dialog one: its
    // subscriber waits for a first NOTIFY.
    str const event = tables::registrations.get(subscription, "event");
    if (event == "dialog" || event == "presence") return {subscription};
    return {};
  }
  std::set<int> rows = get_user_registrations(account, str("dialog"));
  std::set<int> const presence = get_user_registrations(account, str("presence"));
  rows.insert(presence.begin(), presence.end());
  return rows;
}

void send_documents(int account, int forced, std::set<int> const& watchers) {
  if (watchers.empty()) {
    clear_account_lamps(account);
    return;
  }
  std::vector<blf_state> const records = account_blf_states(account);
  if (!forced && account_lamps_unchanged(records, account)) return;
  store_account_lamps(records, account);
  // The new versions of the dialog watchers are on disk, all with one
  // flush, before any document that carries them leaves.
  std::map<int, int> versions;
  {
    row_batch batch;
    for (int watcher : watchers) {
      if (tables::registrations.get(watcher, "event") == "presence") continue;
      int const version = tables::registrations.get(watcher, "dv").to_int() + 1;
      tables::registrations.set(watcher, "dv", decimal(version), true);
      versions[watcher] = version;
    }
  }
  str pidf;
  str elements;
  bool elements_built = false;
  str const entity = get_user_uri(account, 0);
  for (int watcher : watchers) {
    str const event = tables::registrations.get(watcher, "event");
    if (event == "presence") {
      if (pidf.empty()) pidf = pidf_document(account, records);
      send_account_notify(account, watcher, event, str(pidf_content_type), pidf);
      continue;
    }
    if (!elements_built) {
      elements = dialog_elements(records);
      elements_built = true;
    }
    send_account_notify(account, watcher, event, str(dialog_info_content_type),
                        dialog_info_document(versions[watcher], entity, elements));
  }
}

void update_lync(int account, int row) {
  str const user_name = tables::extensions.get(row, "lync_username");
  if (user_name.empty()) return;
  str uuid = tables::extensions.get(row, "lync_uuid");
  if (uuid.empty()) {
    uuid = format_uuid(random_bytes(16));
    features_internal::set_setting(account, str("lync_uuid"), uuid);
  }
  int const domain = get_user_domain(account);
  int const busy = !external_call_mark(account).empty() ||
                   tables::legs.find("ext", decimal(account)) != 0;
  post_lync_update(domain, get_display_name(account), user_name,
                   tables::extensions.get(row, "lync_authname"),
                   tables::extensions.get(row, "lync_password"),
                   tables::domains.get(domain, "lync_address"), uuid, busy);
}

// Step 6: the extension's count of connected legs (free again: its
// pending camp-on) and its Lync-type presence. The count comes from the
// legs indexes (all legs of the extension less those not yet connected,
// read from the narrower of its index entries and the unconnected legs),
// not from a walk over every leg's row: an extension that carries many
// calls is notified several times per call. The count is kept in memory only: it is
// cleared at every start, so its row file gets it with the row's next write.
void extension_bookkeeping(int account) {
  int const row = tables::users.get(account, "id").to_int();
  str const ext = decimal(account);
  int const connected =
      tables::legs.count(str("ext"), ext) - tables::legs.count(str("ext"), ext, str("connect"), str());
  if (connected == 0 && tables::extensions.get(row, "active_calls").to_int() != 0) {
    check_camp_on(account);
  }
  tables::extensions.set(row, "active_calls", decimal(connected));
  update_lync(account, row);
}

// Step 7: the waiting-call directory of an agent queue to the phones of
// the accounts its `im` names.
void push_queue_directory(int account) {
  int const row = tables::users.get(account, "id").to_int();
  std::vector<str> const names = split_list(tables::acds.get(row, "im"), ' ');
  if (names.empty()) return;
  int const domain = get_user_domain(account);
  str const directory = acd_queue_directory_xml(domain, account);
  for (str const& name : names) {
    int const phone = features_internal::find_account(domain, name);
    if (phone == 0) continue;
    for (int binding : get_user_registrations(phone, str())) {
      notify_registration(domain, binding, str("xml"), str("application/brixxml"), directory);
    }
  }
}

// The account-state document to the rows whose watched account may see it;
// built once, at the first row that receives it.
void send_account_state(int account, std::set<int> const& rows) {
  str document;
  for (int row : rows) {
    int const watched = tables::registrations.get(row, "tuser").to_int();
    if (!may_subscribe_dialog(watched, account)) continue;
    if (document.empty()) document = account_state_document(account);
    send_account_notify(account, row, account_state_package, account_state_type, document);
  }
}

std::set<int> account_state_subscribers(int domain) {
  return tables::registrations.search2(str("event"), account_state_package, str("domain"),
                                       decimal(domain), table_max_row_id, 0, false);
}

}  // namespace

void notify_account_watchers(int account, int subscription) {
  ctrl_run_mutex.must_own("notify_account_watchers", __LINE__);
  if (notice_holds > 0 && subscription == 0) {
    if (std::find(held_notices.begin(), held_notices.end(), account) == held_notices.end()) {
      held_notices.push_back(account);
    }
    return;
  }
  if (!tables::users.has_row(account)) {
    // Nobody watches an account that is gone; its domain reads as 0, which
    // must not make a push to the system administrators' browsers.
    clear_account_lamps(account);
    return;
  }
  int const forced = subscription != 0;
  update_buttons(account, forced);
  send_documents(account, forced, sip_watchers(account, subscription));
  str const type = tables::users.get(account, "type");
  if (type == "extensions") {
    extension_bookkeeping(account);
  } else if (type == "acds") {
    push_queue_directory(account);
  }
  int const domain = get_user_domain(account);
  if (subscription != 0) {
    if (tables::registrations.get(subscription, "event") == account_state_package) {
      send_account_state(account, {subscription});
    }
  } else {
    send_account_state(account, account_state_subscribers(domain));
  }
  websocket_push_user_state(account, domain);
}

void hold_watcher_notices() {
  ctrl_run_mutex.must_own("hold_watcher_notices", __LINE__);
  ++notice_holds;
}

void release_watcher_notices() {
  ctrl_run_mutex.must_own("release_watcher_notices", __LINE__);
  if (notice_holds == 0 || --notice_holds > 0) return;
  // Notices these cause (a camp-on that starts a call) go out at once.
  std::vector<int> accounts;
  accounts.swap(held_notices);
  for (int account : accounts) notify_account_watchers(account, 0);
}

void set_cobj_account(int call, int account, str const& type) {
  ctrl_run_mutex.must_own("set_cobj_account", __LINE__);
  int const old = tables::cobjs.get(call, "iu").to_int();
  tables::cobjs.set(call, "iu", account != 0 ? decimal(account) : str());
  tables::cobjs.set(call, "type", type, true);
  if (account == old) return;
  if (old != 0) notify_account_watchers(old, 0);
  if (account != 0) notify_account_watchers(account, 0);
}

void notify_account_state(int account) {
  ctrl_run_mutex.must_own("notify_account_state", __LINE__);
  int const domain = get_user_domain(account);
  send_account_state(account, account_state_subscribers(domain));
  for (int row : rows_of(tables::registrations, "domain", domain)) {
    int const profile = tables::registrations.get(row, "buttons").to_int();
    if (profile == 0) continue;
    std::set<int> const buttons = rows_of(tables::buttons, "profile", profile);
    for (int button : buttons) {
      str const t = tables::buttons.get(button, "type");
      if (tables::buttons.get(button, "user") == "0" &&
          (t == "dnd" || t == "redirect" || t == "cell")) {
        send_button_update(button, 0);
      }
    }
    for (int button : buttons) {
      if (tables::buttons.get(button, "type") == "login") {
        send_button_update(button, 0);
      }
    }
  }
}

}  // namespace vantrel
