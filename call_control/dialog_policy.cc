// The dialog policy of a new incoming dialog: whether the engine knows the
// caller, keeps the dialog's trunk, and which credentials it checks.

#include "call_control/calls.h"
#include "call_control/incoming.h"
#include "config/schema.h"
#include "engine_control/dialog_policy.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

void answer_not_found(str const& dialog_id) {
  post_set_dialog_policy(0, 0, 0, dialog_id, str(), str(), str(), str());
}

void answer_trunk(str const& dialog_id, int domain) {
  post_set_dialog_policy(1, 1, domain, dialog_id, str(), str(), str(), str());
}

}  // namespace

void dialog_policy_for_extension(int account, get_dialog_policy_input const& input) {
  str const use = call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str("euse"));
  int const domain = get_user_domain(account);
  if (use == "none" || use == "mailbox" || use == "noreg") {
    call_log(log_app, 5, domain,
             str_format("User %s is not allowed to place an outbound call",
                        str::arg_str(get_user_name(account))));
    answer_not_found(input.call_id);
    return;
  }
  from_to_spec const from(input.from);
  post_set_dialog_policy(
      1, 0, domain, input.call_id,
      call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str("auth_adr")),
      from.addr_spec().get_host(), from.addr_spec().get_user(),
      call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str("password")));
}

void handle_dialog_policy(get_dialog_policy_input const& input) {
  if (input.trunk == "lo") {
    call_log(log_app, 7, 0, "No authentication of user because call comes from loopback trunk");
    answer_trunk(input.call_id, 0);
    return;
  }
  int trunk = input.trunk.to_int();
  int account = 0;
  int domain = 0;
  (void)call_hook(accounts_hook, &accounts_hooks::find_account_by_header, input.from, account,
                  domain);
  if (account == 0) {
    if (input.trunk.empty()) {
      answer_not_found(input.call_id);
    } else {
      answer_trunk(input.call_id, tables::domains.has_row(domain) ? domain : 0);
    }
    return;
  }
  resolve_trunk_or_account(trunk, account);
  if (trunk != 0 && tables::trunks.get(trunk, "redirect") == "true") {
    int const trunk_domain = tables::trunks.get(trunk, "domain").to_int();
    call_log(log_app, 7, trunk_domain,
             "No authentication of user because call comes from trusted trunk");
    answer_trunk(input.call_id, trunk_domain);
    return;
  }
  if (account != 0 && call_hook(accounts_hook, &accounts_hooks::is_extension, account)) {
    dialog_policy_for_extension(account, input);
    return;
  }
  answer_not_found(input.call_id);
}

}  // namespace vantrel
