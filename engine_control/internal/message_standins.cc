// Table-level stand-ins of the account services and log-only stand-ins of
// the message services, used until their owners install their own.

#include "engine_control/internal/message_standins.h"

#include "config/schema.h"
#include "config/table.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

str decimal(int value) { return str(value, 0); }

int domain_by_name(str const& name) {
  int const d = tables::domains.find("name", name);
  if (d != 0) return d;
  int const alias = tables::domain_alias.find("name", name);
  return alias ? tables::domain_alias.get(alias, "domain").to_int() : 0;
}

int primary_alias(int account) { return tables::user_alias.find("user", decimal(account)); }

}  // namespace

int message_standin_send_binding_request(str const&, str const&, str const&, str const&,
                                         str const&, str const&, str const&,
                                         std::map<str, str> const&) {
  return 0;
}

int message_standin_find_account_by_header(str const& header) {
  // The URI between < and >, else the whole value up to its parameters.
  str uri = header;
  int const open = header.find("<");
  if (open >= 0) uri = header.midstr(open + 1).word(0, '>');
  else uri = header.word(0, ';');
  uri = uri.trim(" \t");
  int const colon = uri.find(":");
  if (colon >= 0) uri = uri.midstr(colon + 1);
  int const at = uri.find("@");
  if (at <= 0) return 0;
  str const host = uri.midstr(at + 1).word(0, str(";?:>"));
  return message_standin_find_account(domain_by_name(host), uri.leftstr(at));
}

int message_standin_find_account(int domain, str const& name) {
  if (domain == 0 || name.empty()) return 0;
  int const alias = tables::user_alias.find2("domain", decimal(domain), "name", name);
  return alias ? tables::user_alias.get(alias, "user").to_int() : 0;
}

int message_standin_is_extension(int account) {
  return account != 0 && tables::users.get(account, "type") == "extensions";
}

str message_standin_get_user_name(int account) {
  return tables::user_alias.get(primary_alias(account), "name");
}

str message_standin_get_display_name(int account) {
  if (!message_standin_is_extension(account)) return message_standin_get_user_name(account);
  int const id = tables::users.get(account, "id").to_int();
  str const first = tables::extensions.get(id, "first_name");
  str const last = tables::extensions.get(id, "display_name");
  str name = first;
  if (!first.empty() && !last.empty()) name += " ";
  name += last;
  return name.empty() ? message_standin_get_user_name(account) : name;
}

int message_standin_get_user_domain(int account) {
  int const own = tables::users.get(account, "domain").to_int();
  if (own != 0) return own;
  return tables::user_alias.get(primary_alias(account), "domain").to_int();
}

void message_standin_set_account_setting(int account, str const& name, str const& value) {
  if (!message_standin_is_extension(account)) return;
  tables::extensions.set(tables::users.get(account, "id").to_int(), name, value, true);
}

void message_standin_send_instant_message(int from_account, int to_account, int, str const&,
                                          str const&, str const&) {
  log_line(log_general, 5,
           str_format("Instant message from account %d to %d not sent: no message service",
                      from_account, to_account));
}

void message_standin_handle_button_message(int registration, str const&, str const&,
                                           str const&) {
  log_line(log_general, 5,
           str_format("Button message of registration %d not handled: no phone features",
                      registration));
}

}  // namespace vantrel
