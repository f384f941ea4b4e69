// The hook groups that engine_control fills.
#include "engine_control/install.h"

#include "config/settings.h"
#include "engine_control/security.h"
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
}

}  // namespace vantrel
