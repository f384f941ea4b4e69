#include "routing/outbound/failover.h"

#include "config/schema.h"
#include "config/setting_ids.h"
#include "foundation/format.h"
#include "foundation/wrap.h"
#include "routing/outbound/neighbours.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

int failover_applies(int trunk, int status, str const& destination) {
  str const policy = tables::trunks.get(trunk, "failover");
  int yes = 0;
  if (policy == "always") {
    yes = 1;
  } else if (policy == "only_5xx") {
    yes = status >= 500 || status == 408;
  } else if (policy == "except_busy") {
    yes = status != 486;
  }
  if (!yes) return 0;
  send_trunk_failure_notice(trunk, status, destination);
  return 1;
}

void send_trunk_failure_notice(int trunk, int status, str const& destination) {
  int const domain = tables::trunks.get(trunk, "domain").to_int();
  str const language = call_hook(outbound_provisioning_hook,
                                 &outbound_provisioning_hooks::domain_web_language, domain);
  auto item = [&language](char const* name) {
    return call_hook(outbound_web_hook, &outbound_web_hooks::translate, str(), str(name), language);
  };
  str const subject =
      str_format("%s %s@%s %s %d", str::arg_str(item("trunk_fail_subj1")),
                 str::arg_str(tables::trunks.get(trunk, "name")),
                 str::arg_str(get_domain_name(domain)),
                 str::arg_str(item("trunk_fail_subj2")), str::arg_int(status));
  str const body =
      break_lines(str_format("%s %s %s", str::arg_str(item("trunk_fail_body1")),
                             str::arg_str(destination), str::arg_str(item("trunk_fail_body2"))),
                  72);
  send_outbound_notice(domain, setting::email_trunk_failover, subject, body);
}

}  // namespace vantrel
