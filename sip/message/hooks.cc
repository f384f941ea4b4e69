// The hook groups of the SIP message code.
#include "sip/message/hooks.h"

namespace vantrel {

hook_set<local_identity_hooks> local_identity_hook;

}  // namespace vantrel
