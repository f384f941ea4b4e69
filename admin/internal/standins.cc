#include "admin/internal/standins.h"

#include "admin/directory/account_types.h"
#include "admin/internal/rows.h"
#include "admin/internal/web_texts.h"
#include "config/schema.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"
#include "foundation/wildcard.h"

namespace vantrel {

using admin_internal::decimal;

void admin_standin_remove_message(int message) {
  if (!tables::messages.has_row(message)) return;
  str const file = tables::messages.get(message, "filename");
  tables::messages.delete_row(message);
  if (!file.empty() && tables::messages.find("filename", file) == 0) remove_file(file);
}

void admin_standin_delete_button_profile(int profile) {
  if (profile <= 0) return;
  str const id = decimal(profile);
  tables::buttons.delete_rows("profile", id);
  tables::button_lists.delete_row(profile);
  for (int row : tables::extensions.search("profile", id, table_max_row_id, 0, false)) {
    tables::extensions.set(row, "profile", str(), true, true);
  }
}

str admin_standin_account_web_language(int account) {
  str const own = get_extension_value(account, "lang_web");
  if (!own.empty()) return own;
  str const domain = admin_internal::domain_language(get_user_domain(account));
  return domain.empty() ? admin_internal::system_language() : domain;
}

namespace {

// "low-high" with digits on both sides: the two bounds.
bool number_range(str const& word, unsigned& low, unsigned& high) {
  int const dash = word.find("-");
  if (dash <= 0 || dash == word.length() - 1) return false;
  str const a = word.leftstr(dash);
  str const b = word.midstr(dash + 1);
  if (!admin_internal::is_decimal(a) || !admin_internal::is_decimal(b)) return false;
  if (a.length() > 9 || b.length() > 9) return false;
  low = a.to_unsigned();
  high = b.to_unsigned();
  return true;
}

}  // namespace

bool admin_standin_has_permission(int account, int target, str const& name, bool fallback) {
  str const list = get_extension_value(account, name).trim(str_whitespace);
  if (list.empty()) return fallback;
  if (list == "*") return true;
  str const candidate = get_user_name(target);
  for (str const& word : split_list(list, ' ')) {
    if (word.empty()) continue;
    unsigned low = 0, high = 0;
    if (number_range(word, low, high)) {
      if (!admin_internal::is_decimal(candidate) || candidate.length() > 9) return false;
      unsigned const n = candidate.to_unsigned();
      return n >= low && n <= high;
    }
    if (wildcard_match(candidate, word)) return true;
  }
  return false;
}

bool admin_standin_extension_in_dnd(int extension, int /*caller*/) {
  return get_extension_value(extension, "dnd") == "true";
}

}  // namespace vantrel
