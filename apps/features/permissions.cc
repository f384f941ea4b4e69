// The permission-list rule.
#include "apps/features/permissions.h"

#include <charconv>
#include <string_view>

#include "apps/features/neighbours.h"
#include "foundation/wildcard.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

bool is_list_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_list_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_list_blank(text.back())) text.remove_suffix(1);
  return text;
}

// A whole number (digits only, blanks and tabs around allowed).
bool whole_number(std::string_view text, long long& value) {
  text = trimmed(text);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The two numbers of an entry "low-high" (runs of "-" count as one).
bool numeric_range(std::string_view entry, long long& low, long long& high) {
  size_t const dash = entry.find('-');
  if (dash == std::string_view::npos) return false;
  size_t const after = entry.find_first_not_of('-', dash);
  if (after == std::string_view::npos) return false;
  return whole_number(entry.substr(0, dash), low) && whole_number(entry.substr(after), high);
}

}  // namespace

bool permission_list_allows_name(str const& name, str const& list, bool fallback) {
  std::string_view const text = trimmed(list.view());
  if (text.empty()) return fallback;
  if (text == "*") return true;
  long long number = 0;
  bool const numeric_name = whole_number(name.view(), number);
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_list_blank(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && !is_list_blank(text[end])) ++end;
    std::string_view const entry = text.substr(at, end - at);
    at = end;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    long long low = 0, high = 0;
    if (numeric_name && numeric_range(entry, low, high)) return low <= number && number <= high;
    if (wildcard_match(name, str(entry))) return true;
  }
  return false;
}

bool permission_list_allows(int candidate, str const& list, bool fallback) {
  if (trimmed(list.view()).empty()) return fallback;
  return permission_list_allows_name(get_user_name(candidate), list, fallback);
}

bool permission_default(str const& setting) { return setting == "pcall" || setting == "pcc"; }

bool has_permission(int holder, int candidate, str const& name, bool fallback) {
  str const list =
      call_hook(features_admin_hook, &features_admin_hooks::get_extension_value, holder, name);
  return permission_list_allows(candidate, list, fallback);
}

}  // namespace vantrel
