// The hook group of the legs' outgoing buffers.
#include "media/mixing/leg_buffers.h"

namespace vantrel {

hook_set<outgoing_buffer_hooks> outgoing_buffer_hook;

}  // namespace vantrel
