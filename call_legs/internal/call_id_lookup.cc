// The engine control's Call-ID lookup installed by the call legs.
#include "call_legs/internal/call_id_lookup.h"

#include "call_legs/port_table.h"
#include "engine_control/lookup_index.h"

namespace vantrel {

void install_call_id_lookup() {
  call_id_hook.install(
      {.find_call_id = first_port_of_call_id, .port_generation = call_port_generation});
}

}  // namespace vantrel
