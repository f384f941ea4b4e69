// Texts of From and To values for a domain.
#include "admin/directory/account_texts.h"

#include "admin/directory/account_directory.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "routing/outbound/neighbours.h"
#include "server/hooks.h"
#include "server/service_ports.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

bool phone_parameter(sip_uri const& uri) {
  return uri.get_parameter("user").to_lower() == "phone";
}

bool local_to(sip_uri const& uri, int domain) {
  return phone_parameter(uri) || find_domain(uri.get_host()) == domain;
}

str display_form(int domain, str const& number) {
  return call_hook(provisioning_hook, &provisioning_hooks::format_number_for_display, domain,
                   number);
}

}  // namespace

str uri_user_in_domain(str const& value, int domain) {
  from_to_spec const spec(value);
  sip_uri const& uri = spec.addr_spec();
  return local_to(uri, domain) ? uri.get_user() : str();
}

str uri_address_in_domain(str const& value, int domain) {
  from_to_spec const spec(value);
  sip_uri const& uri = spec.addr_spec();
  if (local_to(uri, domain)) {
    return call_hook(provisioning_hook, &provisioning_hooks::global_to_dialable, domain,
                     uri.get_user());
  }
  return str_format("%s@%s", str::arg_str(uri.get_user()),
                    str::arg_str(get_domain_name(domain)));
}

str anonymous_party_text(int domain) {
  str const language =
      call_hook(outbound_provisioning_hook, &outbound_provisioning_hooks::domain_web_language,
                domain);
  return call_hook(outbound_web_hook, &outbound_web_hooks::translate, str(), str("anonymous"),
                   language);
}

str caller_display_text(str const& value, int domain, str const& note) {
  from_to_spec const spec(value);
  sip_uri const& uri = spec.addr_spec();
  str const display = spec.display_name();
  str const user = uri.get_user();
  str const host = uri.get_host();
  int const host_domain = find_domain(host);
  if (display.empty()) {
    if (user.empty()) {
      str const text = anonymous_party_text(domain);
      return text.empty() ? str("Unknown") : text;
    }
    if (phone_parameter(uri) || host_domain == domain) {
      str const number = display_form(domain, user);
      if (note.empty()) return number;
      return str_format("%s (%s)", str::arg_str(number), str::arg_str(note));
    }
    return display_form(domain, user) + "@" + host;
  }
  str number = display_form(domain, user);
  if (host_domain != domain || domain == 0) number = number + "@" + host;
  if (display == number) return display;
  return str_format("%s (%s)", str::arg_str(display), str::arg_str(number));
}

str expand_x_pre_tokens(str const& text) {
  str const token("{x-pre-http}");
  int const at = text.empty() ? -1 : text.find(token);
  if (at < 0) return text;
  str const port = port_of_hostport(http_identity(str(), 0));
  str replacement("{x-pre-adr}");
  if (!port.empty() && port != "80" && port != "0") replacement = replacement + ":" + port;
  return text.leftstr(at) + replacement + text.midstr(at + token.length());
}

bool is_non_numeric_caller(from_to_spec const& from) {
  sip_uri const& uri = from.addr_spec();
  str const user = uri.get_user();
  int const domain = find_domain(uri.get_host());
  if (domain != 0 && find_account(domain, user, false, false) != 0) return false;
  for (int i = 0; i < user.length(); i++) {
    int const c = user[i];
    if (c == '+' && i == 0) continue;
    if (c < '0' || c > '9') return true;
  }
  return user.length() < 3;
}

}  // namespace vantrel
