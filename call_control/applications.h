#pragma once
// The call applications as call control reaches them: one entry per
// application step that routing hands a call to, filled at start-up by the
// owners (attendant, voice mail, queues, group features, phone features,
// outbound calls). Event dispatch uses the same table. An entry left empty
// is skipped (a search finds nothing); the attendant's and the IVR node's
// entries come from apps/attendant, bridge_leg_into_call from call control
// itself.
// Thread-safety: installed before threads start; called under
// ctrl_run_mutex.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

struct call_application_hooks {
  // Auto attendant: a new call for the extension (0: for the attendant that
  // owns the call), intercom to a named extension, calling an extension's
  // cell phones.
  void (*attendant_new_call)(int call, int extension, int to_attendant) = nullptr;
  void (*attendant_intercom)(int call, str const& extension) = nullptr;
  void (*attendant_call_cell_phones)(int call, str const& extension) = nullptr;
  // Outbound call through the caller's dial plan (empty: the call's own
  // destination, as for calling cards).
  void (*extcall_route)(int call, str const& destination) = nullptr;
  // Outbound call keyed by a caller who reached the system from outside: the
  // caller dials at once, or first keys the own PIN (`ask_pin` 1).
  void (*extcall_answer)(int call, int ask_pin) = nullptr;
  void (*hunt_new_call)(int call) = nullptr;
  void (*conference_new_call)(int call) = nullptr;
  void (*orbit_new_call)(int call) = nullptr;
  void (*hoot_new_call)(int call) = nullptr;
  void (*acd_new_call)(int call) = nullptr;
  void (*srvflag_new_call)(int call) = nullptr;
  void (*ivrnode_new_call)(int call, str const& input) = nullptr;
  // Voice mail: the mailbox of the call's account, for its owner or not,
  // with the mailbox number the prefix match returned.
  void (*mailbox_start)(int call, int owner_login, str const& number) = nullptr;
  // Phone features: the star-code dialogue for the dialled number; trusted
  // (1) for a code the system runs itself, without the caller's checks.
  void (*starcode_execute)(int call, str const& number, int trusted) = nullptr;
  // Group features: the primary leg of a ringing call to pick up (0: none),
  // for a named extension (with the caller's right checked) or the caller's
  // pickup group, and a call parked in the named orbit (empty: the caller's
  // own orbits).
  int (*directed_pickup)(int caller, int leg, str const& name, int check) = nullptr;
  int (*group_pickup)(int caller, int leg) = nullptr;
  int (*find_parked_cobj)(int caller, int leg, str const& orbit) = nullptr;
  // Moves the leg into the call object and connects it with the other leg.
  void (*bridge_leg_into_call)(int call, int leg, int other) = nullptr;
  // Auto attendant: moves the leg into a new call object and starts the
  // domain's cell-phone star-code dialogue on it.
  void (*start_code_cm_dialog)(int domain, int call, int leg) = nullptr;
  // Auto attendant: makes the call an attendant call with the leg as its
  // primary leg.
  void (*make_attendant_call)(int call, int leg) = nullptr;
};
extern hook_set<call_application_hooks> call_application_hook;

// Adds the owner's entries to the table: every non-null entry replaces the
// one installed so far, the others stay (several owners fill one table).
void register_call_applications(call_application_hooks const& entries);

}  // namespace vantrel
