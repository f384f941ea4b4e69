// The engine readers' entries in the request table.
#include "engine_control/engine/install.h"

#include "engine_control/engine/call_readers.h"
#include "engine_control/engine/dialog_readers.h"
#include "engine_control/engine/port_control.h"

namespace vantrel {

void install_engine_control_engine_hooks() {
  install_dialog_readers();
  install_call_readers();
  install_reader_invite_sender();
}

}  // namespace vantrel
