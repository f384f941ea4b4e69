#include "routing/outbound/number_forms.h"

#include "config/schema.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// The North American form: national numbers as 10 digits (11 with the "1"
// kept), others with the international prefix "011".
str nanpa_form(str const& x, int keep_one) {
  if (x.leftstr(2) == "+1") return x.midstr(keep_one ? 1 : 2);
  return str("011") + x.midstr(1);
}

// Whether the digits after the "+" start with the code.
int has_code_after_plus(str const& x, str const& code, int from) {
  return !code.empty() && x.midstr(from, code.length()) == code;
}

}  // namespace

str format_number_for_trunk(int trunk, str const& number) {
  if (number.empty()) return str();
  str x = number;
  int const domain = tables::trunks.get(trunk, "domain").to_int();
  if (x[0] != '+')
    x = call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain,
                  domain, x);
  if (x[0] != '+') return x;
  str const mode = tables::trunks.get(trunk, "glob");
  if (mode == "nanpa") return nanpa_form(x, 0);
  if (mode == "nanpa2") return nanpa_form(x, 1);
  if (mode == "row2") return str("00") + x.midstr(1);
  if (mode == "plus" || mode == "norewrite") return x;
  if (mode == "noplus") return x.midstr(1);
  str const cc = tables::domains.get(domain, "country_code");
  if (mode == "row") {
    if (!has_code_after_plus(x, cc, 1)) return str("00") + x.midstr(1);
    str const ac = tables::domains.get(domain, "area_code");
    if (has_code_after_plus(x, ac, 1 + cc.length())) return x.midstr(1 + cc.length() + ac.length());
    return str("0") + x.midstr(1 + cc.length());
  }
  if (cc == "1") return nanpa_form(x, 0);
  if (has_code_after_plus(x, cc, 1)) return str("0") + x.midstr(1 + cc.length());
  return str("00") + x.midstr(1);
}

sip_uri make_domain_uri(str const& user, int domain) {
  if (!user.word(1, '@').empty()) {
    sip_uri uri(user);
    if (uri.get_scheme().empty()) uri.set_scheme("sip");
    return uri;
  }
  return sip_uri(
      "sip", user,
      get_domain_name(domain), str());
}

}  // namespace vantrel
