// The call port object: construction, the outgoing buffers and the setters
// that do more than store a value.
#include "call_legs/call_port.h"

#include "media/mixing/confmix.h"

namespace vantrel {

int call_port::outgoing_buffer::push_frame(int codec, str const& frame, uint32_t timestamp) {
  if (out_size() >= out_slots - 1) return 0;
  frames[write] = frame;
  codecs[write] = codec;
  timestamps[write] = timestamp;
  write = (write + 1) % out_slots;
  return 1;
}

str call_port::outgoing_buffer::pop_frame(int* codec, uint32_t* timestamp) {
  if (out_size() == 0) return str();
  str frame = frames[read];
  if (codec) *codec = codecs[read];
  if (timestamp) *timestamp = timestamps[read];
  frames[read].clear();
  read = (read + 1) % out_slots;
  return frame;
}

void call_port::outgoing_buffer::reset() {
  mode = 1;
  key = -1;
  kind = -1;
  read = 0;
  write = 0;
  oob = 0;
  for (int i = 0; i < out_slots; i++) {
    frames[i].clear();
    codecs[i] = 0;
    timestamps[i] = 0;
  }
}

call_port::call_port() = default;

// A port still in a conference leaves it before its members go, so the
// mixer never holds a part of a destroyed port.
call_port::~call_port() {
  if (conference != 0 && index >= 0) conference_leave(conference, index);
  conference = 0;
}

str call_port::get_send_codec_name() const {
  if (send_codec < 0) return str();
  return codec_name(send_codec);
}

call_port& call_port::set_codec_hint(int port) {
  if (port >= 0 && port < call_port_count) codec_hint = port;
  return *this;
}

call_port& call_port::set_codec(int codec) {
  send_codec = codec;
  // A codec without a default payload type enters nothing: a -1 key would
  // later be written into the session description.
  int payload_type = default_payload_type_of(codec);
  if (payload_type >= 0) payload_map.add(payload_type, codec);
  return *this;
}

call_port& call_port::set_sdp_dest(ip_port const& address) {
  sdp_dest = address;
  return *this;
}

call_port& call_port::no_srtp() {
  local_key.clear();
  remote_key.clear();
  crypto_suite.clear();
  return *this;
}

call_port& call_port::use_mc_ports() {
  mc_ports = 1;
  rtp_ipv4 = 0;
  rtp_ipv6 = 0;
  return *this;
}

call_port& call_port::set_sdes(str const& text) {
  cname = text;
  cname += '\0';
  return *this;
}

call_port& call_port::set_oob(int key, int kind, bool on) {
  if (outgoing_buffer* b = find_buffer(key, kind)) b->oob = on;
  return *this;
}

void call_port::clear_timeouts() { dialog_timers.clear(); }

call_port::outgoing_buffer* call_port::find_buffer(int key, int kind) {
  if (key < 0) return nullptr;
  for (auto& b : outgoing)
    if (b.key == key && b.kind == kind) return &b;
  return nullptr;
}

call_port::outgoing_buffer* call_port::bind_outgoing_buffer(int key, int kind) {
  if (key < 0) return nullptr;
  if (outgoing_buffer* b = find_buffer(key, kind)) return b;
  for (auto& b : outgoing) {
    if (b.key >= 0) continue;
    b.reset();
    b.key = key;
    b.kind = kind;
    return &b;
  }
  return nullptr;
}

int call_port::push_frame(int key, int kind, int codec, str const& frame, uint32_t timestamp) {
  outgoing_buffer* b = find_buffer(key, kind);
  return b ? b->push_frame(codec, frame, timestamp) : 0;
}

int call_port::push_frame(int key, int kind, int codec, str const& frame) {
  outgoing_buffer* b = find_buffer(key, kind);
  if (!b) return 0;
  uint32_t before = b->timestamps[(b->write + out_slots - 1) % out_slots];
  return b->push_frame(codec, frame, before + 80);
}

void call_port::release_outgoing_buffer(int key, int kind) {
  if (outgoing_buffer* b = find_buffer(key, kind)) b->reset();
}

}  // namespace vantrel
