// The transaction hooks of the call legs and their recording stand-ins.
#include "call_legs/hooks.h"

namespace vantrel {

std::vector<str>& legs_stand_in_cseq_created() {
  static std::vector<str> calls;
  return calls;
}

std::vector<str>& legs_stand_in_cseq_deleted() {
  static std::vector<str> calls;
  return calls;
}

void legs_stand_in_new_dialog_cseq(str const& call_id, str const& tag) {
  legs_stand_in_cseq_created().push_back(call_id + " " + tag);
}

void legs_stand_in_delete_dialog_cseq(str const& call_id, str const& tag) {
  legs_stand_in_cseq_deleted().push_back(call_id + " " + tag);
}

hook_set<legs_transaction_hooks> legs_transaction_hook(legs_transaction_hooks{
    .new_dialog_cseq = legs_stand_in_new_dialog_cseq,
    .delete_dialog_cseq = legs_stand_in_delete_dialog_cseq,
});

}  // namespace vantrel
