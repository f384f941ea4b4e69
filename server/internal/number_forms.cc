// Telephone numbers between the dialled form, the global form ("+" and the
// country code) and the dialling form of a domain, by the domain's
// `country_code` and `area_code`: "1" follows the North American plan (10
// digits, "011" abroad, 7-digit local and "555" numbers); any other numeric
// country code uses "00" abroad and "0" as trunk prefix, and an area code of
// "-" means numbers are dialled without one. The defaults of the number
// entries of provisioning_hook, shared by every control-side layer.
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/internal/accounts.h"

namespace vantrel::server_internal {

namespace {

int all_digits(str const& text) {
  for (int i = 0; i < text.length(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
  }
  return 1;
}

int begins_with(str const& text, char const* prefix) {
  str const p(prefix);
  return text.length() >= p.length() && text.leftstr(p.length()) == p;
}

int begins_with(str const& text, str const& prefix) {
  return text.length() >= prefix.length() && text.leftstr(prefix.length()) == prefix;
}

str not_convertible(str const& number) {
  if (!number.empty() && log_enabled(log_general, 7)) {
    log_line(log_general, 7,
             str_format("Cannot convert number %s into global format", str::arg_str(number)));
  }
  return number;
}

str without_leading_zero(str const& code) {
  return code.length() > 0 && code[0] == '0' ? code.midstr(1) : code;
}

}  // namespace

str basic_to_global_number(str const& country_code, str const& area_code,
                                      str const& number) {
  str const& n = number;
  if (n.length() < 6 || !all_digits(n)) return n;
  if (country_code == "1") {
    if (begins_with(n, "011") && n.length() > 6) return str("+") + n.midstr(3);
    if (n.length() == 11 && n[0] == '1') return str("+") + n;
    if (n.length() == 10) return str("+1") + n;
    if (n.length() == 7 && begins_with(n, "555")) return str("+1") + n;
    if (n.length() == 8 && begins_with(n, "1555")) return str("+") + n;
    if (n.length() == 7 && area_code.length() == 3) return str("+1") + area_code + n;
    return not_convertible(n);
  }
  if (!country_code.is_number()) return n;
  if (begins_with(n, "00")) return str("+") + n.midstr(2);
  if (n[0] == '0') return str("+") + country_code + n.midstr(1);
  if (area_code == "-") return str("+") + country_code + n;
  if (!area_code.empty()) return str("+") + country_code + without_leading_zero(area_code) + n;
  return not_convertible(n);
}

str basic_global_number_of_domain(int domain, str const& number) {
  if (!tables::domains.has_row(domain) || number.length() <= 5) return number;
  str const cc = tables::domains.get(domain, "country_code");
  str const ac = without_leading_zero(tables::domains.get(domain, "area_code"));
  return basic_to_global_number(cc, ac, number);
}

str basic_global_to_dialable(int domain, str const& number) {
  str const& g = number;
  if (g.length() < 6 || g[0] != '+') return g;
  str const cc = tables::domains.get(domain, "country_code");
  if (cc == "1") {
    if (begins_with(g, "+1") && g.length() == 12) return g.midstr(2);
    if (begins_with(g, "+1555")) return g.midstr(2);
    return str("011") + g.midstr(1);
  }
  if (!cc.is_number()) return g;
  str const rest = g.midstr(1);
  if (begins_with(rest, cc)) {
    str const area = without_leading_zero(tables::domains.get(domain, "area_code"));
    str r = without_leading_zero(rest.midstr(cc.length()));
    if (!area.empty() && begins_with(r, area)) return r.midstr(area.length());
    if (area == "-") return r;
    return str("0") + r;
  }
  return str("00") + rest;
}

}  // namespace vantrel::server_internal
