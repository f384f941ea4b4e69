// The hook groups of the registrar's neighbours; none has a default: the
// owners install their entries at start-up (voice mail, phone features,
// agent queues, CTI, attendant, provisioning, call records).
#include "sip/registrar/control/neighbours.h"

namespace vantrel {

hook_set<registrar_voicemail_hooks> registrar_voicemail_hook;
// Without the phone features a registration names no key profile and sends
// no keys.
hook_set<registrar_features_hooks> registrar_features_hook;
hook_set<registrar_acd_hooks> registrar_acd_hook;
// Without CTI no monitor hears of a registration.
hook_set<registrar_cti_hooks> registrar_cti_hook;
hook_set<registrar_attendant_hooks> registrar_attendant_hook;
// Without provisioning a caller's number has no global form, so no address
// book names the caller.
hook_set<registrar_provisioning_hooks> registrar_provisioning_hook;
hook_set<registrar_records_hooks> registrar_records_hook;

void reset_registrar_hooks() {
  registrar_voicemail_hook.reset();
  registrar_features_hook.reset();
  registrar_acd_hook.reset();
  registrar_cti_hook.reset();
  registrar_attendant_hook.reset();
  registrar_provisioning_hook.reset();
  registrar_records_hook.reset();
}

}  // namespace vantrel
