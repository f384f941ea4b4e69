// The least stand-ins of the attendant's neighbours.

#include "apps/attendant/neighbours.h"

#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

hook_set<attendant_neighbour_hooks> attendant_neighbour_hook({
    .srvflag_state = attendant_standin_srvflag_state,
    .email_black_call = attendant_standin_email_black_call,
    .email_domain_black_call = attendant_standin_email_domain_black_call,
});

str attendant_standin_srvflag_state(int account) {
  int const row = tables::users.get(account, "id").to_int();
  return tables::srvflags.get(row, "state");
}

void attendant_standin_email_black_call(int account, int call, str const& caller) {
  call_log(log_app, 5, 0,
           str_format("Black-call notice for account %d: call %d from %s not sent",
                     str::arg_int(account), str::arg_int(call), str::arg_str(caller)));
}

void attendant_standin_email_domain_black_call(int call, str const& caller, int domain) {
  call_log(log_app, 5, domain,
           str_format("Black-call notice for domain %d: call %d from %s not sent",
                     str::arg_int(domain), str::arg_int(call), str::arg_str(caller)));
}

}  // namespace vantrel
