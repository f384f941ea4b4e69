// Dial by name: name digits, the match over the domain's extensions and the
// choice among candidates.

#include "apps/attendant/name_search.h"

#include <set>

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/digit_matching.h"
#include "apps/attendant/keypad.h"
#include "apps/attendant/neighbours.h"
#include "apps/attendant/states.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

bool name_start_mode(attendant const& a) { return a.setting("name_trigger").to_lower() == "start"; }

char keypad_digit(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (c == '0' || (c >= '2' && c <= '9')) return c;
  static char const letters[] = "22233344455566677778889999";
  if (c >= 'a' && c <= 'z') return letters[c - 'a'];
  return '1';
}

bool is_name_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

str name_trimmed(str const& text) {
  int begin = 0;
  int end = text.length();
  while (begin < end && is_name_blank(text[begin])) ++begin;
  while (end > begin && is_name_blank(text[end - 1])) --end;
  return text.midstr(begin, end - begin);
}

bool name_begins(str const& text, str const& prefix) {
  return text.length() >= prefix.length() && text.leftstr(prefix.length()) == prefix;
}

std::set<str> excluded_names(int attendant_row) {
  std::set<str> out;
  str const list = tables::attendants.get(attendant_row, "excluded");
  for (int i = 0;; ++i) {
    str const name = attendant_word(list, i);
    if (name.empty()) break;
    out.insert(name);
  }
  return out;
}

// The account in position `index` (from 0) of the candidate text; 0 for none.
int candidate_at(str const& candidates, int index) {
  return attendant_word(candidates, index).to_int();
}

void connect_chosen(attendant& a) {
  a.target_text = get_user_name(a.target_account);
  attendant_connect_target(a);
}

void restart_name_search(attendant& a) {
  a.key_text = str();
  attendant_set_state(a, str("search_name"));
}

}  // namespace

str keypad_digits_of_name(str const& name) {
  std::string out(static_cast<size_t>(name.length()), '1');
  for (int i = 0; i < name.length(); ++i) out[static_cast<size_t>(i)] = keypad_digit(name[i]);
  return str(out);
}

void find_names_by_digits(int attendant_row, int domain, str const& digits,
                          std::map<int, str>& matches) {
  matches.clear();
  std::set<str> const excluded = excluded_names(attendant_row);
  std::set<int> const accounts =
      call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::domain_accounts_of_type,
                str("domain"), decimal_text(domain), str("type"), str("extensions"));
  for (int account : accounts) {
    if (tables::users.get(account, "visible") == "false") continue;
    int const row = tables::users.get(account, "id").to_int();
    str const name = name_trimmed(str_format("%s %s", str::arg_str(tables::extensions.get(row, "first_name")),
                                        str::arg_str(tables::extensions.get(row, "display_name"))));
    int start = 0;
    while (start <= name.length()) {
      int end = start;
      while (end < name.length() && name[end] != ' ') ++end;
      str const word_digits = keypad_digits_of_name(name.midstr(start, end - start).to_lower());
      if (name_begins(word_digits, digits) &&
          (excluded.empty() || excluded.count(get_user_name(account)) == 0)) {
        matches[account] = word_digits;
      }
      start = end + 1;
    }
  }
}

str candidates_to_text(std::map<int, str> const& matches) {
  str out;
  for (auto const& [account, digits] : matches) {
    (void)digits;
    out = out.empty() ? decimal_text(account)
                      : str_format("%s %d", str::arg_str(out), str::arg_int(account));
  }
  return out;
}

str attendant_match_name(attendant& a, str const& key) {
  if (name_start_mode(a)) {
    str const kept = a.target_text;
    a.target_text = a.key_text;
    for (int n = 0; n < 10; ++n) {
      bool more = false;
      str result;
      if (attendant_match_input_entry(a, n, key, more, result)) return result;
    }
    a.target_text = kept;
  }
  str const minimum = a.setting("min_digits");
  if (a.key_text.length() < minimum.to_int()) return str();
  std::map<int, str> matches;
  find_names_by_digits(a.attendant_row, a.domain, a.key_text, matches);
  if (matches.empty()) {
    a.target_account = 0;
    return str("c");
  }
  if (matches.size() == 1 && a.setting("name_confirm") != "true") {
    a.target_account = matches.begin()->first;
    return str("c");
  }
  str const& first = matches.begin()->second;
  for (auto const& [account, digits] : matches) {
    (void)account;
    if (digits != first) return str();
  }
  a.candidates = candidates_to_text(matches);
  return str("s");
}

void attendant_name_digit_key(attendant& a, str const& key) {
  char const k = key[0];
  if (k >= '0' && k <= '9') {
    if (a.state == "name_not_existing") a.key_text = str();
    if (a.key_text.empty()) attendant_stop_prompt(a);
    a.key_text = str_format("%s%s", str::arg_str(a.key_text), str::arg_str(key));
    str const result = attendant_match_name(a, key);
    if (result == "c") {
      if (a.target_account == 0) {
        a.key_text = str();
        attendant_set_state(a, str("name_not_existing"));
      } else {
        connect_chosen(a);
      }
    } else if (result == "s") {
      attendant_set_state(a, str("select_name"));
    } else if (result == "r") {
      attendant_route_dialled(a);
    } else if (result == "l") {
      restart_name_search(a);
    }
  } else if (k == '*') {
    if (a.key_text.empty() && !name_start_mode(a)) {
      a.target_text = str();
      attendant_set_state(a, str("ask_extension"));
    } else {
      restart_name_search(a);
    }
  } else if (k == '#' && !a.key_text.empty()) {
    std::map<int, str> matches;
    find_names_by_digits(a.attendant_row, a.domain, a.key_text, matches);
    a.candidates = candidates_to_text(matches);
    attendant_set_state(a, str("select_name"));
  }
}

void attendant_select_name_key(attendant& a, str const& key) {
  char const k = key[0];
  if (k >= '1' && k <= '9') {
    a.target_account = candidate_at(a.candidates, k - '1');
    if (a.target_account != 0) connect_chosen(a);
    return;
  }
  if (k == '0' || name_start_mode(a)) {
    a.candidates = str();
    restart_name_search(a);
    return;
  }
  attendant_set_state(a, str("ask_extension"));
}

}  // namespace vantrel
