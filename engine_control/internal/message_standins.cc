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

// An extension's `id` names its `extensions` row.
int extension_row_of(int account) {
  return tables::users.get(account, "type") == "extensions"
             ? tables::users.get(account, "id").to_int()
             : 0;
}

int primary_alias(int account) { return tables::user_alias.find("user", decimal(account)); }

}  // namespace

int message_standin_send_binding_request(str const&, str const&, str const&, str const&,
                                         str const&, str const&, str const&,
                                         std::map<str, str> const&) {
  return 0;
}

str message_standin_get_user_name(int account) {
  return tables::user_alias.get(primary_alias(account), "name");
}

str message_standin_get_display_name(int account) {
  if (extension_row_of(account) == 0) return message_standin_get_user_name(account);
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

}  // namespace vantrel
