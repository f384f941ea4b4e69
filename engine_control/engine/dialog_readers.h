#pragma once
// The engine's readers of the dialog requests of call control: policy,
// credentials and state of an incoming leg, the dialog timers, caller-id
// updates and leg removal. They act on the call legs (until those are built,
// on the stand-in of port_standin.h). `install_dialog_readers` registers them
// in the request table; the program's main calls it before threads start.
// Thread-safety: readers and timer callbacks run on the SIP timer thread
// under srv_run_mutex.

#include "foundation/hooks.h"
#include "foundation/str.h"
#include "foundation/timestamp.h"

namespace vantrel {

void soap_set_dialog_policy(str const& content);
void soap_set_dialog_credentials(str const& content);
void soap_set_dialog_state(str const& content);
void soap_set_dialog_timeout(str const& content);
void soap_clear_dialog_timeout(str const& content);
void soap_set_dialog_cid(str const& content);
void soap_delete_call_port(str const& content);

// A stand-in leg's dialog timer expiry: reports DialogTimoutReport once,
// unless the leg's map no longer holds the name. (The real ports' timers
// are call_legs' set_dialog_timer/dialog_timer_expired.)
void standin_dialog_timer_expired(str const& index, str const& name, str const& extra);
// Arms (or re-arms) the leg's timer of that name for `due`.
void arm_dialog_timer(int index, str const& name, str const& extra, rtimestamp due);

// What send_cid does for a leg: nothing, an INFO with the sipfrag body, or
// new From and To kept for the leg's later requests.
enum cid_action : int { cid_nothing, cid_info, cid_replace };
struct cid_decision {
  int action = cid_nothing;
  str body;  // the INFO's "message/sipfrag" body
};
// `trunk_known`: the leg's trunk is in the trunk map; `cid_update` its
// caller-id update setting.
cid_decision decide_send_cid(int trunk_known, str const& cid_update, int supports_callerid,
                             int supports_from_change, str const& from, str const& to, int only);

// Owner sip/registrar (the trunk map): whether a trunk of that name exists,
// with its caller-id update setting. Default: no trunk known.
struct engine_trunk_hooks {
  int (*trunk_cid_update)(str const& trunk, str& cid_update) = nullptr;
};
extern hook_set<engine_trunk_hooks> engine_trunk_hook;

void install_dialog_readers();

}  // namespace vantrel
