#pragma once
// Helpers of the server tests: configuration rows made in a fresh working
// folder (see tests/config/config_test_util.h for the folder and the lock).
#include "config/schema.h"
#include "foundation/format.h"
#include "tests/config/config_test_util.h"

namespace vantrel::testing_server {

inline str decimal(int n) { return str_format("%d", str::arg_int(n)); }

inline int make_domain(char const* name) {
  int const id = tables::domains.create_row(false);
  tables::domains.set(id, "name", name, true);
  return id;
}

// An account of `type` in the domain with one alias `name`; for extensions
// also its extensions row (same id as the account's `id`).
inline int make_account(int domain, char const* name, char const* type = "extensions") {
  int const user = tables::users.create_row(false);
  int const alias = tables::user_alias.create_row(false);
  tables::user_alias.set(alias, "user", decimal(user));
  tables::user_alias.set(alias, "domain", decimal(domain));
  tables::user_alias.set(alias, "name", name, true);
  int id = user;
  if (str(type) == "extensions") id = tables::extensions.create_row(true);
  tables::users.set(user, "alias", decimal(alias));
  tables::users.set(user, "domain", decimal(domain));
  tables::users.set(user, "type", type);
  tables::users.set(user, "id", decimal(id), true);
  return user;
}

}  // namespace vantrel::testing_server
