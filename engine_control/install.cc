// The hook groups that engine_control fills.
#include "engine_control/install.h"

#include "config/settings.h"
#include "engine_control/dispatch.h"
#include "engine_control/security.h"
#include "engine_control/trunk_messages.h"
#include "net/address_list.h"

namespace vantrel {

namespace {

int read_attempts() { return ctrl_read_registry(setting::blacklist_attempts).to_int(); }
int read_period_ms() { return ctrl_read_registry(setting::blacklist_period).to_int(); }

}  // namespace

void install_engine_control_hooks() {
  address_list_hook.install({.report = out_black_list_adr,
                             .attempts = read_attempts,
                             .period_ms = read_period_ms});
  set_event_reader(event_trunk_status, soap_trunk_status);
}

}  // namespace vantrel
