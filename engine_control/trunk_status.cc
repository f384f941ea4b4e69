// The control side's reader of TrunkStatus: the trunk row's status columns,
// one log line per change of status and the notices the row asks for.

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "engine_control/security.h"
#include "engine_control/trunk_messages.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/wrap.h"

namespace vantrel {

void soap_trunk_status(str const& content) {
  trunk_status_input const in = read_trunk_status(content);
  ctrl_run_mutex.must_own("soap_trunk_status", __LINE__);
  table& rows = tables::trunks;
  int const id = in.trunk.to_int();
  if (!rows.has_row(id)) return;
  str const send_email = rows.get(id, "send_email");
  str const status = rows.get(id, "status");
  str const name = rows.get(id, "name");
  int const domain = rows.get(id, "domain").to_int();
  if (in.message != status) {
    str change = str_format("%s (%d) changed to \"%s\"", str::arg_str(name), str::arg_int(id),
                            str::arg_str(in.message));
    if (!in.minor.empty()) change += str(" (") + in.minor + ")";
    log_line_domain(log_trunk, 2, domain, str_format("Trunk status %s", str::arg_str(change)));
    rows.set(id, "status", in.message);
    rows.set(id, "minor", in.minor, true, false);
    if (send_email == "true" || send_email == "all") {
      str const body = str_format("Trunk %s. This is a notification email. Do not reply.",
                                  str::arg_str(change));
      notify_system_event(domain, setting::email_trunk_change,
                          str_format("Status change on trunk %s", str::arg_str(name)),
                          break_lines(body, 72), str());
    }
  } else if (in.minor != rows.get(id, "minor")) {
    rows.set(id, "minor", in.minor, true, false);
  }
  if (!in.report.empty() && (send_email == "metrics" || send_email == "all"))
    notify_system_event(domain, setting::email_trunk_change,
                        str_format("Registration Metrics for trunk %s", str::arg_str(name)),
                        in.report, str());
}

}  // namespace vantrel
