#pragma once
// The outgoing buffers of the call legs, as the mixer reaches them: a hook
// group that call_legs installs (the legs lie above media), and its stand-in
// defaults `basic_*`: 512 legs, each with two buffers of a 16-frame ring,
// that keep what they are given so that tests can take it out again.
// Thread-safety: like the legs themselves, used under srv_run_mutex only.

#include <cstdint>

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
  // nothing when both are taken. Default: basic_bind_outgoing_buffer.
  void (*bind_outgoing_buffer)(int port, int source_leg, int source_kind) = nullptr;
  // Queues one 10 ms frame in the buffer the source owns, unless it holds
  // 15 frames already or the source owns none. Default:
  // basic_push_frame.
  void (*push_frame)(int port, int source_leg, int source_kind, int codec,
                     str const& frame) = nullptr;
  // Empties and frees the first buffer the source owns. Default:
  // basic_release_outgoing_buffer.
  void (*release_outgoing_buffer)(int port, int source_leg, int source_kind) = nullptr;
};
extern hook_set<outgoing_buffer_hooks> outgoing_buffer_hook;

// The stand-in legs. A buffer is a ring of 16 frames; the frames queued are
// write - read (plus 16 when write < read), at most 15.
struct basic_outgoing_buffer {
  int owner_leg = -1;
  int owner_kind = -1;
  int read = 0;
  int write = 0;
  str frames[16];
  int codecs[16] = {};
  uint32_t timestamps[16] = {};
  uint32_t last_timestamp = 0;  // of the frame stored last
  int queued() const { return write - read + (write < read ? 16 : 0); }
};

void basic_bind_outgoing_buffer(int port, int source_leg, int source_kind);
void basic_push_frame(int port, int source_leg, int source_kind, int codec, str const& frame);
void basic_release_outgoing_buffer(int port, int source_leg, int source_kind);

// Buffer 0 or 1 of a stand-in leg; null outside the ranges.
basic_outgoing_buffer* basic_leg_buffer(int port, int n);
// Takes the oldest frame of the buffer the source owns on the port, as the
// leg's send clock would; empty when none is queued.
str basic_take_outgoing_frame(int port, int source_leg, int source_kind);
// Frames queued for the source on the port; -1 when it owns no buffer.
int basic_queued_frames(int port, int source_leg, int source_kind);
// Every stand-in buffer free and empty again.
void basic_legs_clear();

}  // namespace vantrel
