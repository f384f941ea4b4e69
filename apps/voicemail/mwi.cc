// Message-waiting state, the message-summary body and the account NOTIFYs.

#include "apps/voicemail/mwi.h"

#include <set>

#include "apps/voicemail/mailbox_recording.h"
#include "apps/voicemail/messages.h"
#include "call_control/calls.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/message/sip_uri.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

str extension_value(int account, char const* column) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}

void log_mwi(int domain, str const& text) { call_log(log_app, 6, domain, text); }

}  // namespace

str mwi_body(int account) {
  str const indicator = extension_value(account, "vm_indicator");
  int const domain = get_user_domain(account);
  str body(indicator.word(0, '/').to_int() != 0 ? "Messages-Waiting: yes\r\n"
                                                 : "Messages-Waiting: no\r\n");
  sip_uri const uri(str("sip"), tables::domains.get(domain, "mb_prefix") + get_user_name(account),
                    get_domain_name(domain), str());
  body += "Message-Account: ";
  body += uri.serialize();
  body += "\r\n";
  if (!indicator.empty()) {
    body += "Voice-Message: ";
    body += indicator;
    body += "\r\n";
  }
  return body;
}

namespace {

str mwi_counts_text(int account) {
  mailbox_counts c;
  list_mailbox_messages(account, c);
  return str_format("%d/%d (%d/%d)", str::arg_int(c.new_messages), str::arg_int(c.heard),
                    str::arg_int(c.urgent_new), str::arg_int(c.urgent_heard));
}

}  // namespace

void refresh_mwi_state(int account) {
  if (extension_value(account, "mwi") == "false") return;
  if (mwi_counts_text(account) != extension_value(account, "vm_indicator")) {
    update_mwi_state(account);
  }
}

void update_mwi_state(int account) {
  if (extension_value(account, "mwi") != "false") {
    str const text = mwi_counts_text(account);
    if (text != extension_value(account, "vm_indicator")) {
      call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, str("vm_indicator"),
                text);
    } else {
      call_log(log_app, 5, get_user_domain(account),
               str_format("Nothing changed in the MWI state %s on user %s", str::arg_str(text),
                          str::arg_str(get_user_address(account))));
    }
  }
  call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::notify_account_state, account);
  std::set<int> const keys = tables::buttons.search2(str("user"), decimal_text(account), str("type"),
                                                     str("mwi"), 1 << 30, 0, false);
  for (int key : keys) {
    call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::send_button_state, key, 0);
  }
}

void notify_message_summary(int account, int subscription) {
  str const body = mwi_body(account);
  str const event("message-summary");
  str const type("application/simple-message-summary");
  send_account_notify(account, subscription, event, type, body);
  if (subscription != 0) return;
  int const mirror = find_extension_by_cfr(get_user_domain(account), get_user_name(account));
  if (mirror != 0 && mirror != account) send_account_notify(mirror, 0, event, type, body);
}

void send_account_notify(int account, int row, str const& event, str const& content_type,
                         str const& body) {
  int const domain = get_user_domain(account);
  bool const mwi = event == "message-summary";
  if (row != 0) {
    notify_registration(domain, row, event, content_type, body);
    if (mwi) {
      log_mwi(domain, str_format("Sent MWI notification \"%s\" to user %s",
                                 str::arg_str(extension_value(account, "vm_indicator")),
                                 str::arg_str(get_user_address(account))));
    }
    return;
  }
  std::set<int> rows = get_user_registrations(account, event);
  if (rows.empty() && (mwi || event == "check-sync;reboot=true")) {
    rows = get_user_registrations(account, str());
  }
  if (rows.empty() && mwi) {
    log_mwi(domain, str_format("No Reg, not sending MWI notification \"%s\" to user %s",
                               str::arg_str(extension_value(account, "vm_indicator")),
                               str::arg_str(get_user_address(account))));
  }
  for (int r : rows) {
    notify_registration(domain, r, event, content_type, body);
    if (mwi) {
      log_mwi(domain, str_format("Reg %d, Sent MWI notification %s to user %s", str::arg_int(r),
                                 str::arg_str(extension_value(account, "vm_indicator")),
                                 str::arg_str(get_user_address(account))));
    }
  }
}

void notify_registration(int domain, int row, str const& event, str const& content_type,
                         str const& body) {
  str const contact = tables::registrations.get(row, "contact");
  int const colon = contact.find(str(":"));
  str const scheme = colon < 0 ? str() : contact.leftstr(colon).to_lower();
  if (scheme == "http" || scheme == "https") {
    call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::http_post, domain, contact,
              content_type, body, web_callback);
    return;
  }
  if (scheme == "soap" || scheme == "soaps") return;
  post_send_notify(tables::registrations.get(row, "callid"), event, content_type, body);
}

void web_callback(int status, str const&) {
  ctrl_run_mutex.must_own("web_callback", __LINE__);
  call_log(log_webclient, 8, 0, str_format("Mailbox: Received http code %d", str::arg_int(status)));
}

}  // namespace vantrel
