// The stand-in outgoing buffers of 512 legs, the defaults of the hook group
// until call_legs installs its own.
#include "media/mixing/leg_buffers.h"

#include <memory>
#include <utility>

namespace vantrel {

hook_set<outgoing_buffer_hooks> outgoing_buffer_hook({
    .bind_outgoing_buffer = basic_bind_outgoing_buffer,
    .push_frame = basic_push_frame,
    .release_outgoing_buffer = basic_release_outgoing_buffer,
});

namespace {

struct basic_leg {
  basic_outgoing_buffer buffers[2];
};

// Made on first use: the server never touches them once call_legs is
// installed.
basic_leg* basic_legs() {
  static std::unique_ptr<basic_leg[]> const legs(new basic_leg[mixer_leg_count]);
  return legs.get();
}

void empty_buffer(basic_outgoing_buffer& b) {
  for (str& f : b.frames) f.clear();
  b.read = b.write = 0;
}

basic_outgoing_buffer* owned_buffer(int port, int source_leg, int source_kind) {
  if (port < 0 || port >= mixer_leg_count) return nullptr;
  for (basic_outgoing_buffer& b : basic_legs()[port].buffers) {
    if (b.owner_leg == source_leg && b.owner_kind == source_kind) return &b;
  }
  return nullptr;
}

}  // namespace

void basic_bind_outgoing_buffer(int port, int source_leg, int source_kind) {
  if (port < 0 || port >= mixer_leg_count) return;
  for (basic_outgoing_buffer& b : basic_legs()[port].buffers) {
    if (b.owner_leg < 0) {
      empty_buffer(b);
      b.owner_leg = source_leg;
      b.owner_kind = source_kind;
      return;
    }
  }
}

void basic_push_frame(int port, int source_leg, int source_kind, int codec, str const& frame) {
  basic_outgoing_buffer* b = owned_buffer(port, source_leg, source_kind);
  if (!b || b->queued() > 14) return;
  b->frames[b->write] = frame;
  b->codecs[b->write] = codec;
  b->last_timestamp += 80;
  b->timestamps[b->write] = b->last_timestamp;
  b->write = (b->write + 1) & 15;
}

void basic_release_outgoing_buffer(int port, int source_leg, int source_kind) {
  basic_outgoing_buffer* b = owned_buffer(port, source_leg, source_kind);
  if (!b) return;
  empty_buffer(*b);
  b->owner_leg = -1;
  b->owner_kind = -1;
}

basic_outgoing_buffer* basic_leg_buffer(int port, int n) {
  if (port < 0 || port >= mixer_leg_count || n < 0 || n > 1) return nullptr;
  return &basic_legs()[port].buffers[n];
}

str basic_take_outgoing_frame(int port, int source_leg, int source_kind) {
  basic_outgoing_buffer* b = owned_buffer(port, source_leg, source_kind);
  if (!b || b->queued() == 0) return str();
  str frame = std::move(b->frames[b->read]);
  b->frames[b->read].clear();
  b->read = (b->read + 1) & 15;
  return frame;
}

int basic_queued_frames(int port, int source_leg, int source_kind) {
  basic_outgoing_buffer* b = owned_buffer(port, source_leg, source_kind);
  return b ? b->queued() : -1;
}

void basic_legs_clear() {
  for (int i = 0; i < mixer_leg_count; i++) {
    for (basic_outgoing_buffer& b : basic_legs()[i].buffers) b = basic_outgoing_buffer();
  }
}

}  // namespace vantrel
