#pragma once
// The ring-tone catalogue as the call legs read it: for a ring-tone name,
// the vendor entries (user-agent pattern, header kind, value template) in
// catalogue order. Phone provisioning owns the catalogue and installs
// `legs_ringtone_hook` before threads start; without it no tone is found.
// Everything runs under srv_run_mutex.

#include <map>
#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

struct ringtone_vendor_entry {
  str ua;          // regular expression for the callee's User-Agent; empty: every agent
  int header = 0;  // 1 Call-Info, 2 Answer-Mode, anything else Alert-Info
  str value;       // header value with {from-uri} and {to-uri}
};

struct legs_ringtone_hooks {
  // 1 and the tone's vendor entries in `out` when the catalogue names the
  // tone; 0 when it does not.
  int (*find_ringtone)(str const& name, std::vector<ringtone_vendor_entry>& out) = nullptr;
};
extern hook_set<legs_ringtone_hooks> legs_ringtone_hook;

}  // namespace vantrel
