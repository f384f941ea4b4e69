// Account lookups over users, user_alias, domains and extensions.
#include "server/internal/accounts.h"

#include <map>
#include <set>
#include <vector>

#include "config/schema.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "server/startup.h"

namespace vantrel::server_internal {

namespace {

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

int primary_alias(int account) { return tables::users.get(account, "alias").to_int(); }

}  // namespace

str account_name(int account) {
  if (!tables::users.has_row(account)) return str();
  return tables::user_alias.get(primary_alias(account), "name");
}

int account_domain(int account) {
  int domain = tables::users.get(account, "domain").to_int();
  if (domain != 0 || !tables::users.has_row(account)) return domain;
  domain = tables::user_alias.get(primary_alias(account), "domain").to_int();
  if (domain != 0) tables::users.set(account, "domain", decimal(domain), true, true);
  return domain;
}

str account_address(int account) {
  int const domain = account_domain(account);
  return account_name(account) + "@" + tables::domains.get(domain, "name");
}

str account_from_header(int account) {
  str const uri = str("sip:") + account_address(account);
  int const ext = tables::users.get(account, "id").to_int();
  str const display =
      (tables::extensions.get(ext, "first_name") + " " + tables::extensions.get(ext, "display_name"))
          .trim(' ');
  if (display.empty()) return str("<") + uri + ">";
  return str_format("\"%s\" <%s>", str::arg_str(display), str::arg_str(uri));
}

}  // namespace vantrel::server_internal
