#pragma once
// The ring-tone catalogue as the call legs read it: for a ring-tone name,
// the vendor entries (user-agent pattern, header kind, value template) in
// catalogue order. Phone provisioning owns the catalogue and installs
// `legs_ringtone_hook` before threads start; until then the default looks
// the name up in a catalogue of this folder's own, which tests fill from a
// catalogue file with `legs_stand_in_load_ringtones`. Everything runs under
// srv_run_mutex.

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

// The stand-in catalogue (never destroyed) and its lookup.
std::map<str, std::vector<ringtone_vendor_entry>>& legs_stand_in_ringtones();
int legs_stand_in_find_ringtone(str const& name, std::vector<ringtone_vendor_entry>& out);
// Adds the tones of a catalogue text to the stand-in catalogue:
// <ringtones><tone name=".."><vendor type="call-info|answer-mode|.." ua="..">
// value</vendor>...</tone>...</ringtones>. A tone replaces one of the same
// name; a tone without a name and any other root are ignored.
void legs_stand_in_load_ringtones(str const& text);

}  // namespace vantrel
