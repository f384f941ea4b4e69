// The device of a CSTA request and the session's right to it.
#include "cti/internal/csta_devices.h"

#include "admin/directory/account_directory.h"
#include "admin/directory/account_types.h"
#include "cti/access.h"
#include "cti/csta_names.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel::cti_internal {

int csta_checked_account(session const* s, int account, device_right needed, char const* request,
                         char const*& error) {
  if (account == 0) {
    error = csta::invalid_device_id;
    return 0;
  }
  bool const allowed = s && (needed == device_right::act ? session_may_act_on(*s, account)
                                                         : session_may_watch(*s, account));
  if (allowed) return account;
  int const own = s ? session_account(*s) : 0;
  log_line_domain(
      log_app, 6, get_user_domain(account),
      str_format("CSTA: %S request failed because %s does not have permission "
                 "for %s",
                 str::arg_cstr(request), str::arg_str(own ? get_user_address(own) : str()),
                 str::arg_str(get_user_address(account))));
  error = csta::privilege_violation;
  return 0;
}

int csta_device_account(session const* s, str const& device, bool extension_only,
                        device_right needed, char const* request, char const*& error) {
  int account = find_account_by_address(device, false);
  if (extension_only && account != 0 && !is_extension(account)) account = 0;
  return csta_checked_account(s, account, needed, request, error);
}

}  // namespace vantrel::cti_internal
