#pragma once
// What the attendant needs from the folders above it that no shared hook
// group carries: service-flag states and the black-call notices. Owners
// install their entries at start-up: the phone features (service flags,
// office hours), provisioning (web language, ring melodies), admin (callers,
// picture addresses, accounts of a type), voice mail and the group features
// their own. An entry nobody installed has no default: its step is skipped
// or reads empty.
// Thread-safety: installed before threads start; called under
// ctrl_run_mutex.

#include <set>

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
  // 1 when a From value names no account and is no number.
  int (*is_non_numeric_caller)(str const& from) = nullptr;
  // A picture address with the server's address tokens put in.
  str (*expand_picture_tokens)(str const& text) = nullptr;
  // The enabled accounts whose `users` column1 holds value1 and column2
  // value2.
  std::set<int> (*domain_accounts_of_type)(str const& column1, str const& value1,
                                           str const& column2, str const& value2) = nullptr;
  // 1 when the extension's office hours (`hours_holiday`, `hours_sun` ..
  // `hours_sat`) cover the present moment in its time zone.
  int (*office_hours_cover_now)(int extension) = nullptr;
  // The name of the ring melody the catalogue marks with the type
  // ("internal", "intercom").
  str (*ring_melody_of_type)(str const& type) = nullptr;
  // The language of the account's web pages.
  str (*account_web_language)(int account) = nullptr;
  // The operator a caller of the extension's mailbox may escape to; empty
  // for none.
  str (*mailbox_escape_destination)(int domain, int account) = nullptr;
  // Places the camp-on callback: a call of the target's that rings the
  // destination (an account name or a number) with the From and To texts.
  // 1 when the call was started. No default: the group features install
  // it; without them no callback is placed and the request stays.
  int (*start_camp_callback)(int target, str const& from, str const& to,
                             str const& destination) = nullptr;
};
extern hook_set<attendant_neighbour_hooks> attendant_neighbour_hook;

}  // namespace vantrel
