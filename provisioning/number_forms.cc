// Telephone numbers between the dialled, global, dialling and display forms.
// Every conversion builds its result in one allocation: the pieces are
// views on the arguments and on the domain's columns.
#include "provisioning/number_forms.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/hooks.h"
#include "foundation/log.h"
#include "server/hooks.h"

namespace vantrel {

namespace {

// Length of the country code by the two digits after "+" (first digit
// times ten plus second). Entry 28 is 2.
constexpr unsigned char country_code_lengths[100] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
    2, 3, 3, 3, 3, 3, 3, 2, 2, 3,  //
    2, 2, 2, 2, 2, 3, 2, 3, 3, 2,  //
    2, 2, 3, 2, 2, 2, 2, 2, 2, 2,  //
    3, 2, 2, 2, 2, 2, 2, 2, 2, 3,  //
    2, 2, 2, 2, 2, 2, 2, 3, 3, 3,  //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
    3, 2, 2, 2, 2, 3, 2, 3, 3, 2,  //
    2, 2, 2, 2, 2, 2, 3, 3, 2, 3};
static_assert(country_code_lengths[28] == 2);

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

bool begins(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The rest from position `pos` (from 0); empty past the end.
std::string_view rest(std::string_view text, size_t pos) {
  return pos < text.size() ? text.substr(pos) : std::string_view();
}

std::string_view without_leading_zero(std::string_view code) {
  return !code.empty() && code[0] == '0' ? code.substr(1) : code;
}

// The pieces joined in one new text.
str joined(std::initializer_list<std::string_view> pieces) {
  int n = 0;
  for (std::string_view p : pieces) n += static_cast<int>(p.size());
  if (n == 0) return str();
  str out(' ', n);
  char* b = out.get_buffer();
  for (std::string_view p : pieces) {
    if (p.empty()) continue;
    std::memcpy(b, p.data(), p.size());
    b += p.size();
  }
  return out;
}

str not_convertible(str const& number) {
  if (!number.empty() && log_enabled(log_general, 7)) {
    log_line(log_general, 7,
             str_format("Cannot convert number %s into global format", str::arg_str(number)));
  }
  return number;
}

str const& country_code_column() {
  static str const* const name = new str("country_code");
  return *name;
}

str const& area_code_column() {
  static str const* const name = new str("area_code");
  return *name;
}

}  // namespace

int country_code_length(str const& number) {
  std::string_view const n = number.view();
  if (n.size() <= 2 || n[0] != '+') return 0;
  if (!is_digit(n[1]) || !is_digit(n[2])) return 0;
  return country_code_lengths[(n[1] - '0') * 10 + (n[2] - '0')];
}

str to_global_number(str const& country_code, str const& area_code, str const& number) {
  std::string_view const n = number.view();
  if (n.size() < 6 || !all_digits(n)) return number;
  std::string_view const c = country_code.view();
  std::string_view const a = area_code.view();
  if (c == "1") {
    if (begins(n, "011") && n.size() > 6) return joined({"+", n.substr(3)});
    if (n.size() == 11 && n[0] == '1') return joined({"+", n});
    if (n.size() == 10) return joined({"+1", n});
    if (n.size() == 7 && begins(n, "555")) return joined({"+1", n});
    if (n.size() == 8 && begins(n, "1555")) return joined({"+", n});
    if (n.size() == 7 && a.size() == 3) return joined({"+1", a, n});
    return not_convertible(number);
  }
  if (!country_code.is_number()) return number;
  if (begins(n, "00")) return joined({"+", n.substr(2)});
  if (n[0] == '0') return joined({"+", c, n.substr(1)});
  if (a == "-") return joined({"+", c, n});
  if (!a.empty()) return joined({"+", c, without_leading_zero(a), n});
  return not_convertible(number);
}

str global_number_of_domain(int domain, str const& number) {
  if (!tables::domains.has_row(domain) || number.length() <= 5) return number;
  str const cc = tables::domains.get(domain, country_code_column());
  str const ac = tables::domains.get(domain, area_code_column());
  return to_global_number(cc, ac[0] == '0' ? ac.midstr(1) : ac, number);
}

str global_to_dialable(int domain, str const& number) {
  std::string_view const g = number.view();
  if (g.size() < 6 || g[0] != '+') return number;
  str const cc = tables::domains.get(domain, country_code_column());
  std::string_view const c = cc.view();
  if (c == "1") {
    if (begins(g, "+1") && g.size() == 12) return number.midstr(2);
    if (begins(g, "+1555")) return number.midstr(2);
    return joined({"011", g.substr(1)});
  }
  if (!cc.is_number()) return number;
  std::string_view const digits = g.substr(1);
  if (!begins(digits, c)) return joined({"00", digits});
  str const ac = tables::domains.get(domain, area_code_column());
  std::string_view const area = without_leading_zero(ac.view());
  std::string_view const r = without_leading_zero(digits.substr(c.size()));
  size_t const r_pos = g.size() - r.size();
  if (!area.empty() && begins(r, area)) return number.midstr(static_cast<int>(r_pos + area.size()));
  if (area == "-") return number.midstr(static_cast<int>(r_pos));
  return joined({"0", r});
}

str format_number_for_display(int domain, str const& number) {
  std::string_view const g = number.view();
  if (g.size() < 6 || g[0] != '+') return number;
  str const cc = tables::domains.get(domain, country_code_column());
  std::string_view const c = cc.view();
  bool const nanp_number = begins(g, "+1") && g.size() == 12;
  if (c == "1") {
    if (nanp_number) return joined({g.substr(2, 3), "-", g.substr(5, 3), "-", g.substr(8, 4)});
    if (begins(g, "+1555")) return joined({"555-", g.substr(5, 4)});
    size_t const l = static_cast<size_t>(country_code_length(number));
    return joined({"011-", g.substr(1, l), "-", rest(g, l + 1)});
  }
  if (!cc.is_number()) return number;
  if (begins(g.substr(1), c)) return joined({"0", rest(g, 1 + c.size())});
  if (nanp_number) {
    return joined({"+1-", g.substr(2, 3), "-", g.substr(5, 3), "-", rest(g, 8)});
  }
  size_t const l = static_cast<size_t>(country_code_length(number));
  return joined({g.substr(0, l + 1), "-", rest(g, l + 1)});
}

void install_number_form_entries() {
  install_entry(provisioning_hook, &provisioning_hooks::format_number_for_display,
                format_number_for_display);
  install_entry(provisioning_hook, &provisioning_hooks::to_global_number, to_global_number);
  install_entry(provisioning_hook, &provisioning_hooks::global_number_of_domain,
                global_number_of_domain);
  install_entry(provisioning_hook, &provisioning_hooks::global_to_dialable, global_to_dialable);
}

}  // namespace vantrel
