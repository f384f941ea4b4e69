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

str group_standin_caller_list_type(int, str const& number, int domain) {
  if (number.empty()) return str();
  for (int row : tables::adrbook.search("number", number, table_max_row_id, 0, false)) {
    if (tables::adrbook.get(row, "domain").to_int() == domain &&
        tables::adrbook.get(row, "type") == "black") {
      return "black";
    }
  }
  return str();
}

bool group_standin_extension_in_dnd(int extension, int) {
  int const row = tables::users.get(extension, "id").to_int();
  return tables::extensions.get(row, "dnd") == "true";
}

bool group_standin_cell_phone_included(int, str const&) { return true; }

void group_standin_email_domain_black_call(int call, str const& number, int domain) {
  group_record("email_domain_black_call",
               {std::to_string(call), group_text(number), std::to_string(domain)});
  call_log(log_app, 5, domain,
           str_format("Black-listed call from %s: no e-mail sent", str::arg_str(number)));
}

}  // namespace vantrel
