#pragma once
// The outgoing buffers of the call legs, as the mixer reaches them: a hook
// group that call_legs installs (the legs lie above media). It has no
// defaults: without the legs the mixer's frames go nowhere.
// Thread-safety: like the legs themselves, used under srv_run_mutex only.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Source kind of the conference mixer in a leg's outgoing buffer.
inline constexpr int source_conference = 2;
// Legs are named by their index 0 .. mixer_leg_count - 1 (the legs' own
// count; a name of its own so that it never meets theirs).
inline constexpr int mixer_leg_count = 512;

// Owner call_legs. `port` is the leg whose buffer is meant, `source_leg`
// and `source_kind` name the source that owns the buffer.
struct outgoing_buffer_hooks {
  // Gives the first free buffer of the port to the source (emptied); does
  // nothing when both are taken.
  void (*bind_outgoing_buffer)(int port, int source_leg, int source_kind) = nullptr;
  // Queues one 10 ms frame in the buffer the source owns, unless it holds
  // 15 frames already or the source owns none.
  void (*push_frame)(int port, int source_leg, int source_kind, int codec,
                     str const& frame) = nullptr;
  // Empties and frees the first buffer the source owns.
  void (*release_outgoing_buffer)(int port, int source_leg, int source_kind) = nullptr;
};
extern hook_set<outgoing_buffer_hooks> outgoing_buffer_hook;

}  // namespace vantrel
