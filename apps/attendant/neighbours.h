#pragma once
// What the attendant needs from the folders above it that no shared hook
// group carries: service-flag states and the black-call notices. Owners
// install their entries at start-up; until then the least stand-ins of
// neighbours.cc answer.
// Thread-safety: installed before threads start; called under
// ctrl_run_mutex.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

struct attendant_neighbour_hooks {
  // "true" when the service-flag account is on.
  str (*srvflag_state)(int account) = nullptr;
  // Notices that a black-listed caller was dropped: for the called extension,
  // or for the domain when an auto attendant was called.
  void (*email_black_call)(int account, int call, str const& caller) = nullptr;
  void (*email_domain_black_call)(int call, str const& caller, int domain) = nullptr;
};
extern hook_set<attendant_neighbour_hooks> attendant_neighbour_hook;

// Stand-ins: the flag's stored `state`; a log line for each notice.
str attendant_standin_srvflag_state(int account);
void attendant_standin_email_black_call(int account, int call, str const& caller);
void attendant_standin_email_domain_black_call(int call, str const& caller, int domain);

}  // namespace vantrel
