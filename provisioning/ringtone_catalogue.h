#pragma once
// The ring-tone catalogue: the melodies the system can ask a phone to play,
// per vendor the header that selects one, and the tones used for internal,
// external and intercom calls. Loaded under ctrl_run_mutex; the engine reads
// it under srv_run_mutex. A load builds the new catalogue aside and swaps it
// in while holding srv_run_mutex as well, so a reader never sees a
// half-built map.

#include <map>
#include <vector>

#include "call_legs/ring_tones.h"
#include "foundation/str.h"

namespace vantrel {

struct ringtone_entry {
  std::vector<ringtone_vendor_entry> vendors;  // document order
  int intercom = 0;                            // 1: type "intercom"
};

// Loads a catalogue text (root "ringtones"). Tones replace those of the same
// name; tones of earlier loads stay. Another root or no XML changes
// nothing. Caller holds ctrl_run_mutex; the swap takes srv_run_mutex.
void load_pnp_ringtones(str const& text);

// 1 and the tone's vendor entries when the catalogue names the tone, else 0.
// Caller holds srv_run_mutex or ctrl_run_mutex.
int find_ringtone(str const& name, std::vector<ringtone_vendor_entry>& out);

// The names of the tones marked "internal", "external" and "intercom";
// empty when none was. Caller holds srv_run_mutex or ctrl_run_mutex.
str internal_ringtone();
str external_ringtone();
str intercom_ringtone();

// A copy of the whole catalogue, by name (for the selection list and
// tests). Caller holds srv_run_mutex or ctrl_run_mutex.
std::map<str, ringtone_entry> ringtone_entries();

// The number of tones. Caller holds srv_run_mutex or ctrl_run_mutex.
int ringtone_count();

// Forgets every tone (tests only).
void clear_ringtone_catalogue();

}  // namespace vantrel
