// The call-control hook group.
#include "engine_control/dialog_handlers.h"

#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

hook_set<dialog_control_hooks> dialog_control_hook;

void log_no_dialog_handler(char const* message) {
  log_line(log_soap, 7, str_format("SOAP: No handler for %S", str::arg_cstr(message)));
}

}  // namespace vantrel
