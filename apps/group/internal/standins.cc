#include "apps/group/internal/standins.h"

#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

std::vector<std::string> group_standin_calls;

namespace {

void group_record(std::string const& name, std::vector<std::string> const& args) {
  std::string line = name + "(";
  for (size_t i = 0; i < args.size(); ++i) line += (i ? "," : "") + args[i];
  group_standin_calls.push_back(line + ")");
}

std::string group_text(str const& s) { return std::string(s.view()); }

}  // namespace

str group_standin_srvflag_state(int account) {
  int const row = tables::users.get(account, "id").to_int();
  return tables::srvflags.get(row, "state") == "true" ? str("true") : str("false");
}

void group_standin_notify_account_watchers(int account) {
  group_record("notify_account_watchers", {std::to_string(account)});
}

int group_standin_is_ivrnode(int account) {
  return tables::users.get(account, "type") == "ivrnodes" ? 1 : 0;
}

void group_standin_email_domain_black_call(int call, str const& number, int domain) {
  group_record("email_domain_black_call",
               {std::to_string(call), group_text(number), std::to_string(domain)});
  call_log(log_app, 5, domain,
           str_format("Black-listed call from %s: no e-mail sent", str::arg_str(number)));
}

}  // namespace vantrel
