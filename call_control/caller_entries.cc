// The caller's address-book entry and destination templates of accounts.

#include "call_control/caller_entries.h"

#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/caller_identity.h"

namespace vantrel {

namespace {

// The first entry of the book (domain, owner; owner empty: the domain's
// shared book) whose column holds the number.
int find_entry(char const* column, str const& number, str const& domain, str const& owner) {
  for (int row : tables::adrbook.search(column, number, table_max_row_id, 0, false)) {
    if (tables::adrbook.get(row, "domain") == domain && tables::adrbook.get(row, "user") == owner) {
      return row;
    }
  }
  return 0;
}

}  // namespace

int caller_address_book_entry(int call, int account, int domain, int days) {
  from_to_spec const from(tables::cobjs.get(call, "from"));
  sip_uri const& uri = from.addr_spec();
  if (uri.get_parameter("user") != "phone") return 0;
  str const number = uri.get_user();
  if (number.empty()) return 0;
  str const global =
      call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, domain, number);
  str const d = decimal_text(domain);
  str const owner = account != 0 ? decimal_text(account) : str();
  table& book = tables::adrbook;
  if (int const row = find_entry("number", global, d, owner)) return row;
  if (int const row = find_entry("mobile", global, d, owner)) return row;
  int const row = book.create_row(false);
  if (row == 0) return 0;
  book.set(row, "domain", d);
  if (account != 0) book.set(row, "user", owner);
  book.set(row, "number", global);
  str expires;
  if (days > 0) {
    int64_t const when = static_cast<int64_t>(call_time_now().get_time()) + int64_t(days) * 86400;
    int year = 0, month = 0, day = 0;
    (void)get_local_date(when, get_system_timezone(), year, month, day);
    expires = str(year, 4) + str(month, 2) + str(day, 2);
  }
  book.set(row, "expires", expires);
  book.set(row, "display_number", number, true);
  return row;
}

str expand_account_template(str const& text, int account, str const& from) {
  str result;
  int pos = 0;
  while (true) {
    if (pos >= text.length()) return result;
    str const rest = text.midstr(pos);
    int const dollar = rest.find("$");
    if (dollar < 0) return result + rest;
    result += rest.leftstr(dollar);
    int const selector = dollar + 1 < rest.length() ? rest[dollar + 1] : 0;
    pos += dollar + 2;
    str value;
    switch (selector) {
      case '$':
        result += "$";
        continue;
      case 'f':
      case 'F':
        return from.empty() ? str() : from_to_spec(from).addr_spec().get_user();
      case 'a':
      case 'A':
        value = account != 0 ? get_user_ani(account) : str();
        break;
      case 'u':
      case 'U':
        value = account != 0 ? get_user_name(account) : str();
        break;
      case '1':
      case '2':
      case '3': {
        char const column[] = {'p', 'a', 'r', 'a', 'm', static_cast<char>(selector), 0};
        value = account != 0 ? tables::users.get(account, column) : str();
        break;
      }
      default:
        continue;
    }
    if (value.empty()) return str();
    result += value;
  }
}

}  // namespace vantrel
