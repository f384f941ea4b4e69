// The hook groups of the call legs' transaction counters and senders.
#include "call_legs/hooks.h"

#include "sip/transport/dialog_cseq.h"

namespace vantrel {

hook_set<legs_transaction_hooks> legs_transaction_hook(legs_transaction_hooks{
    .new_dialog_cseq = new_dialog_cseq,
    .delete_dialog_cseq = delete_dialog_cseq,
});

hook_set<legs_sender_hooks> legs_sender_hook;

}  // namespace vantrel
