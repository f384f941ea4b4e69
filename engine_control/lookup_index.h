#pragma once
// The engine's resolution of a request's `CallID` to a call leg index, and
// the generations that keep a message about a port's earlier call away
// from the call that took the port after it.
//
// A port is taken again within seconds under load, while the messages of
// either direction may wait in their queue for a while. So every port
// carries the generation of its call (a number given anew each time the
// port is taken, never reused), and messages that name a port by index add
// a `Gen` element "index:generation" per port they name: the engine writes
// the port's generation into its events, call control copies the last one
// it read for that index into its requests. A reader drops a message whose
// generation names another call than the port's (requests: not the port's
// current call; events: an earlier call than one already read). Readers that
// do not know `Gen` pass over it, and messages without it are not checked.
// Thread-safety: lookup_index and request_names_current_calls run with
// srv_run_mutex held (checked); the generations call control has read are
// atomics (control side); the hooks are set before threads start.

#include <cstdint>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Number of call legs; indexes run from 0 to 511.
inline constexpr int call_port_count = 512;

// Owner call_legs; without them no Call-ID names a port and no port has a
// generation.
struct call_id_hooks {
  // The leg index of the first leg with that SIP Call-ID, or -1.
  int (*find_call_id)(str const& call_id) = nullptr;
  // The generation of the call on port `index` (of its last call while the
  // port is free); 0 when it never had one.
  uint64_t (*port_generation)(int index) = nullptr;
};
extern hook_set<call_id_hooks> call_id_hook;

// The leg a request names: a decimal text from 0 to 511 is that index;
// any other text is looked up as a SIP Call-ID. -1 (with the log line
// "lookup_index error: Call port index is %d") when it names no leg.
int lookup_index(str const& call_id);

// ---- generations ------------------------------------------------------------------------

// The `Gen` text "index:generation", or empty when the generation is 0.
str port_generation_text(int index, uint64_t generation);
// The engine's `Gen` text for port `index` (empty without a generation).
str engine_generation_text(int index);
// Call control's `Gen` text for a leg it names: the generation last read
// for the index when `leg` is a decimal index; empty for a SIP Call-ID or an
// index of which no generation was read.
str control_generation_text(str const& leg);

// Engine side, before a request's reader: 1 when every `Gen` of the
// message's content names the current call of its port; otherwise logs
// "%s for call port %d dropped: its call ended (generation %s, now %s)"
// and returns 0.
bool request_names_current_calls(char const* message, str const& content);
// Control side, before an event's reader: what the event's `Gen` says of
// the call call control knows on that port. `earlier`: an earlier call than
// one already read (logged as "%s for call port %d dropped: a later call
// holds the port (generation %s, read %s)"; the event is dropped). `later`:
// a newer call than the one read before (not the port's first); `index`
// and `generation` name it, and the caller notes it once it has ended what
// call control still keeps of the earlier call. `current` otherwise (also
// without `Gen`); a first generation of a port is noted here.
enum class event_call { current, later, earlier };
event_call event_port_call(char const* message, str const& content, int& index,
                           uint64_t& generation);
void note_control_port_generation(int index, uint64_t generation);
// The generation call control last read for port `index`; 0 when none.
uint64_t control_port_generation(int index);
// Forgets what call control has read (tests).
void forget_control_port_generations();

}  // namespace vantrel
