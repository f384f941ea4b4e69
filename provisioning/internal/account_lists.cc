// Account lists: see account_lists.h.
#include "provisioning/internal/account_lists.h"

#include "foundation/wildcard.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// Digits only, at least one.
bool all_digits(str const& text) {
  if (text.empty()) return false;
  for (int i = 0; i < text.length(); i++) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// 1 when the word "a-b" (two decimal numbers) admits the name, a number
// from a to b; 0 when it does not; -1 when the word is no such range.
int range_admits(str const& word, str const& name) {
  int const dash = word.find(str("-"));
  if (dash <= 0) return -1;
  str const low = word.leftstr(dash);
  str const high = word.midstr(dash + 1);
  if (!all_digits(low) || !all_digits(high)) return -1;
  if (!all_digits(name) || name.length() > 9) return 0;
  int const number = name.to_int();
  return low.to_int() <= number && number <= high.to_int() ? 1 : 0;
}

}  // namespace

bool account_matches_list(int account, str const& list, bool fallback) {
  if (list.word(0, ' ').empty()) return fallback;
  str const name = get_user_name(account);
  for (int i = 0;; i++) {
    str const word = list.word(i, ' ');
    if (word.empty()) return false;
    if (word == "*") return true;
    int const in_range = range_admits(word, name);
    if (in_range >= 0) {
      if (in_range) return true;
      continue;
    }
    if (wildcard_match(name, word)) return true;
  }
}

}  // namespace vantrel
