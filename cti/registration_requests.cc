// GetRegistrationCount and GetRegistrations.
#include "cti/registration_requests.h"

#include <climits>

#include "admin/directory/account_directory.h"
#include "config/schema.h"
#include "cti/internal/answers.h"
#include "cti/internal/parameters.h"
#include "engine_control/frame.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

str failure(char const* response) {
  soap_writer w(response);
  w.text("Ok", soap_bool(0));
  return soap_envelope(w.finish());
}

}  // namespace

str soap_admin_get_reg_count(str const& content) {
  char const* const response = "GetRegCountResponse";
  str const domain_name = cti_internal::parameters(content).get("Domain");
  if (domain_name.empty()) {
    cti_internal::log_invalid(content);
    return failure(response);
  }
  int const domain = cti_internal::named_domain(domain_name);
  if (domain == 0) return failure(response);
  std::set<int> const rows = tables::registrations.search2(str("domain"), str(domain, 0),
                                                           str("event"), str(), INT_MAX, 0, false);
  soap_writer w(response);
  w.number("RegistrationCount", static_cast<int64_t>(rows.size()));
  return soap_envelope(w.finish());
}

str soap_admin_get_registrations(str const& content) {
  char const* const response = "GetRegResponse";
  cti_internal::parameters const p(content);
  str const extension = p.get("Extension");
  str const domain_name = p.get("Domain");
  if (extension.empty() || domain_name.empty()) {
    cti_internal::log_invalid(content);
    return failure(response);
  }
  int const domain = cti_internal::named_domain(domain_name);
  if (domain == 0) return failure(response);
  int const account = find_account(domain, extension, false, false);
  if (account == 0) {
    cti_internal::soap_log(str_format("User (%s) not found", str::arg_str(extension)));
    return failure(response);
  }
  soap_writer w(response);
  table const& t = tables::registrations;
  for (int row : t.search(str("fuser"), str(account, 0), INT_MAX, 0, false)) {
    str const event = t.get(row, "event");
    int const target = t.get(row, "tuser").to_int();
    w.begin("Registration").text("Type", event.empty() ? str("REGISTER") : event);
    if (target != 0) w.text("Target", get_user_name(target));
    w.text("Contact", t.get(row, "contact")).text("Device", t.get(row, "user_agent"));
    w.end("Registration");
  }
  return soap_envelope(w.finish());
}

}  // namespace vantrel
