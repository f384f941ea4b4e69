#pragma once
// What the call legs call in the SIP transaction layer, which is not yet in
// the tree beside them: one hook group (owner sip/transport's transaction
// unit, installed whole by its install function before threads start). The
// defaults are stand-ins that record their calls so that tests can read
// them. Guarded by srv_run_mutex like the ports.

#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

struct legs_transaction_hooks {
  // Creates the CSeq counter of a dialog (Call-ID, local tag) unless it exists.
  void (*new_dialog_cseq)(str const& call_id, str const& tag) = nullptr;
  // Removes that counter.
  void (*delete_dialog_cseq)(str const& call_id, str const& tag) = nullptr;
};
extern hook_set<legs_transaction_hooks> legs_transaction_hook;

// The recording stand-ins: each call appends "call_id tag".
void legs_stand_in_new_dialog_cseq(str const& call_id, str const& tag);
void legs_stand_in_delete_dialog_cseq(str const& call_id, str const& tag);
std::vector<str>& legs_stand_in_cseq_created();
std::vector<str>& legs_stand_in_cseq_deleted();

}  // namespace vantrel
