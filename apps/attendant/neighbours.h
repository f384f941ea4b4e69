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
  // or for the domain when an auto attendant was called. No default: voice
  // mail installs them (without it no notice).
  void (*email_black_call)(int account, int call, str const& caller) = nullptr;
  void (*email_domain_black_call)(int call, str const& caller, int domain) = nullptr;
  // The missed-call notice of the account for the call (voice mail).
  void (*email_missed_call)(int account, int call) = nullptr;
  // 1 when the caller of the call may be offered a callback from the busy
  // target.
  int (*camp_on_allowed)(int call, int leg, int domain, int target) = nullptr;
  // 1 when a From value names no account and is no number.
  int (*is_non_numeric_caller)(str const& from) = nullptr;
  // A picture address with the server's address tokens put in.
  str (*expand_picture_tokens)(str const& text) = nullptr;
  // 1 when the extension's cell phones ring for a caller of that number now.
  int (*cell_phone_included)(int extension, str const& number) = nullptr;
  // The extension whose cell phone has the number in the domain; 0 for none.
  int (*find_cell_phone_owner)(int domain, str const& number) = nullptr;
};
extern hook_set<attendant_neighbour_hooks> attendant_neighbour_hook;

// Stand-ins: the flag's stored `state`; no
// callback offer; a user part that is not a number of three or more digits
// (a leading "+" allowed); the picture text unchanged.
str attendant_standin_srvflag_state(int account);
int attendant_standin_camp_on_allowed(int call, int leg, int domain, int target);
int attendant_standin_is_non_numeric_caller(str const& from);
str attendant_standin_expand_picture_tokens(str const& text);
// No cell phone rings and no number is a cell phone's.
int attendant_standin_cell_phone_included(int extension, str const& number);
int attendant_standin_find_cell_phone_owner(int domain, str const& number);

}  // namespace vantrel
