// Ringing an extension on all its phones, free lines, ringback, account
// flags and the dial plan of an account.

#include "call_control/ringing.h"

#include "call_control/calls.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/start_dialog.h"
#include "foundation/file.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// The queue's `dial_plan`, else its domain's `default_dialplan`.
int queue_dial_plan(int acd) {
  int const plan = tables::users.get(acd, "dial_plan").to_int();
  if (plan != 0 && tables::dial_plan.has_row(plan)) return plan;
  return tables::domains.get(tables::users.get(acd, "domain").to_int(), "default_dialplan")
      .to_int();
}

str extension_value(int account, char const* column) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}

// The name-addr with its URI user in the dialling form of the domain.
str dialling_form(int domain, str const& text) {
  from_to_spec header(text);
  sip_uri uri = header.addr_spec();
  str const user = uri.get_user();
  str const dialled =
      call_hook(provisioning_hook, &provisioning_hooks::global_to_dialable, domain, user);
  if (dialled == user) return text;
  uri.set_user(dialled);
  header.set_addr_spec(uri);
  return header.serialize();
}

// A ringback setting: an `audiofiles` row id or a path; the path of an
// existing file, else empty.
str ringback_candidate(str const& setting) {
  if (setting.empty()) return str();
  str const path =
      setting.is_number() ? tables::audiofiles.get(setting.to_int(), "name") : setting;
  return !path.empty() && file_exists(path) ? path : str();
}

}  // namespace

std::set<int> call_registrations(std::set<int> const& registrations, int call, int calling_leg,
                                 str const& from, str const& to, int extension, int secure,
                                 str const& alert_info, str const& picture, int relay_ringing) {
  std::set<int> legs;
  if (registrations.empty()) return legs;
  int const domain = call_domain(call);
  str const from_text = dialling_form(domain, from);
  str const to_text = dialling_form(domain, to);
  str const codec = extension_value(extension, "codecs");
  str const other_side = tables::legs.get(calling_leg, "id");
  int const codec_lock = ctrl_read_registry(setting::codec_lock) == "true";
  str pai;
  int const calling_ext = tables::legs.get(calling_leg, "ext").to_int();
  if (tables::domains.get(domain, "extn_pai") == "true" && calling_ext != 0 &&
      tables::users.has_row(calling_ext)) {
    pai = get_user_from_header(calling_ext, str());
  }
  str const diversion = tables::cobjs.get(call, "diversion");
  for (int reg : registrations) {
    str const call_id = random_call_id();
    str const contact = tables::registrations.get(reg, "contact");
    str const reg_call_id = tables::registrations.get(reg, "callid");
    int const owner = tables::registrations.get(reg, "fuser").to_int();
    str const username = get_user_name(owner);
    str const password = extension_value(owner, "password");
    // The phone rings first, its leg follows: the engine's answers (the
    // dialog's index, its responses) reach call control after this handler,
    // when the leg is there.
    post_start_dialog({.call_id = call_id,
                       .domain = domain,
                       .registration = reg_call_id,
                       .other_side = other_side,
                       .secure = secure,
                       .username = username,
                       .password = password,
                       .uri = contact,
                       .from = from_text,
                       .to = to_text,
                       .pai = pai,
                       .alert_info = alert_info,
                       .picture = picture,
                       .diversion = diversion,
                       .codec = codec,
                       .codec_lock = codec_lock,
                       .relay_ringing = relay_ringing});
    int const leg = create_leg_with(0, str(), call_id, from_text, to_text, call, 0, secure,
                                    {{"ext", decimal_text(extension)},
                                     {"pic", picture},
                                     {"reg", reg_call_id}});
    if (leg == 0) {
      // No leg row, no dialog: a phone rung without a leg could not be ended.
      call_hook(call_engine_hook, &call_engine_hooks::post_set_dialog_state, 0, call_id, str(), 0,
                0, 0, str(), 500, str("Server Internal Error"), str(), 0);
      continue;
    }
    legs.insert(leg);
  }
  call_hook(call_features_hook, &call_features_hooks::notify_account_watchers, extension);
  return legs;
}

int account_has_free_line(int account, int call_waiting, int any_leg_busy) {
  if (account == 0) return 1;
  str const name = decimal_text(account);
  if (call_waiting && extension_value(account, "cw") == "false") {
    return call_hook(call_features_hook, &call_features_hooks::external_call_mark, account)
               .empty() &&
           tables::legs.find("ext", name) == 0;
  }
  str const lines = extension_value(account, "lines");
  if (lines.empty()) return 1;
  std::set<int> const legs = tables::legs.search("ext", name, table_max_row_id, 0, false);
  if (any_leg_busy) return legs.empty();
  int const limit = lines.to_int();
  std::set<int> calls;
  for (int leg : legs) {
    if (static_cast<int>(calls.size()) >= limit) break;
    calls.insert(tables::legs.get(leg, "ref").to_int());
  }
  return static_cast<int>(calls.size()) < limit;
}

str ringback_file(int account) {
  int const domain = get_user_domain(account);
  str path;
  if (account != 0) {
    // The busy ringback, when one is set, while any leg of the account talks
    // (the first connected leg ends the lookup).
    str const busy = tables::users.get(account, "rb");
    str const domain_busy = tables::domains.get(domain, "rbb");
    if ((!busy.empty() || !domain_busy.empty()) &&
        tables::legs.find2("ext", decimal_text(account), "state", "connected") != 0) {
      path = ringback_candidate(busy);
      if (path.empty()) path = ringback_candidate(domain_busy);
    }
    if (path.empty()) path = ringback_candidate(tables::users.get(account, "rf"));
  }
  if (path.empty()) path = ringback_candidate(tables::domains.get(domain, "rb"));
  return path.empty() ? str("$t/ringback.wav") : path;
}

int account_call_flag(int account, str const& column, int domain, str const& domain_column) {
  if (account != 0) {
    str const type = tables::users.get(account, "type");
    int const row = tables::users.get(account, "id").to_int();
    str value;
    if (type == "extensions") value = tables::extensions.get(row, column);
    if (type == "acds") value = tables::acds.get(row, column);
    if (type == "hunts") value = tables::hunts.get(row, column);
    if (value == "true") return 1;
    if (value == "false") return 0;
  }
  return tables::domains.get(domain, domain_column) == "true";
}

int dial_plan_of_account(int account) {
  if (account == 0) return 0;
  if (call_hook(accounts_hook, &accounts_hooks::is_extension, account) &&
      extension_value(account, "use_acd_dp") == "true") {
    int const acd = call_hook(call_acd_hook, &call_acd_hooks::find_agent_acd, account);
    if (acd != 0) return queue_dial_plan(acd);
  }
  int const plan = tables::users.get(account, "dial_plan").to_int();
  if (plan != 0 && tables::dial_plan.has_row(plan)) return plan;
  return tables::domains.get(get_user_domain(account), "default_dialplan").to_int();
}

}  // namespace vantrel
