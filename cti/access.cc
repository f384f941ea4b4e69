// The access rule of CTI and SOAP requests.
#include "cti/access.h"

#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_requests.h"

namespace vantrel {

int session_account(session const& s) {
  if (s.type != session::user) return 0;
  str const id = session_variable(s, "id");
  int const account = (id.empty() ? session_variable(s, "user") : id).to_int();
  return account > 0 ? account : 0;
}

bool session_may_act_on(session const& s, int account) {
  if (session::is_admin(s.type)) return true;
  if (account <= 0) return false;
  if (s.type == session::domain) return session_admin_of_domain(s, get_user_domain(account));
  return s.type == session::user && session_account(s) == account;
}

bool session_may_watch(session const& s, int account) {
  if (session_may_act_on(s, account)) return true;
  int const own = session_account(s);
  if (own == 0 || account <= 0) return false;
  int const domain = get_user_domain(account);
  return domain != 0 && domain == get_user_domain(own) && may_subscribe_dialog(account, own) != 0;
}

}  // namespace vantrel
