// Linking call ports, listeners, conferences, playback and music on hold,
// and the pass-through decision.
#include "call_legs/media_link.h"

#include <vector>

#include "call_legs/call_port.h"
#include "call_legs/media_pull.h"
#include "call_legs/port_table.h"
#include "call_legs/rtp_send.h"
#include "call_legs/supervision.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/media_messages.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "media/mixing/confmix.h"
#include "sip/transport/leg_media.h"

namespace vantrel {

namespace {

constexpr int linked_kind = 0;
constexpr int listener_kind = 1;
constexpr int default_conference_timeout = 3600;
constexpr int min_conference_timeout = 10;
constexpr int transparent_open_attempts = 10;

bool valid_index(int i) { return i >= 0 && i < call_port_count; }

call_port* other_port(int i) { return valid_index(i) ? get_call_port(i) : nullptr; }

int bound_buffers(call_port const& port) {
  int n = 0;
  for (auto const& b : port.outgoing) n += b.key >= 0;
  return n;
}

void media_line(call_port const& port, char const* format) {
  if (log_wanted_domain(log_media, 7, port.domain_id))
    log_line_domain(log_media, 7, port.domain_id, str_format(format, str::arg_str(port.call_id)));
}

}  // namespace

void add_listener(call_port& port, int other) {
  call_port* b = other_port(other);
  if (!b || port.listeners.count(other)) return;
  b->bind_outgoing_buffer(port.index, listener_kind);
  port.listeners.insert(other);
  update_pass_through(port);
}

void remove_listener(call_port& port, int other) {
  if (!valid_index(other) || !port.listeners.count(other)) return;
  if (call_port* b = other_port(other)) b->release_outgoing_buffer(port.index, listener_kind);
  port.listeners.erase(other);
  update_pass_through(port);
}

void add_rtp_dest(call_port& port, int other) {
  call_port* b = other_port(other);
  if (!b || port.linked_ports.count(other)) return;
  b->bind_outgoing_buffer(port.index, linked_kind);
  port.linked_ports.insert(other);
  // The media thread relays transparent streams to the same ports.
  port.media.listeners = port.linked_ports;
}

void remove_rtp_dest(call_port& port, int other) {
  if (!valid_index(other) || !port.linked_ports.count(other)) return;
  if (call_port* b = other_port(other)) b->release_outgoing_buffer(port.index, linked_kind);
  port.linked_ports.erase(other);
  port.media.listeners = port.linked_ports;
}

bool set_rtp_dests(call_port& port, std::set<int> const& others) {
  for (int i : others) {
    if (valid_index(i)) continue;
    log_line_domain(log_general, 1, port.domain_id,
                    str_format("Attempt to send to port %d failed", str::arg_int(i)));
    return false;
  }
  std::vector<int> const current(port.linked_ports.begin(), port.linked_ports.end());
  for (int i : current)
    if (!others.count(i)) remove_rtp_dest(port, i);
  for (int i : others) add_rtp_dest(port, i);
  return true;
}

void update_pass_through(call_port& port) {
  if (ctrl_read_registry(setting::allow_pass_through).equal_nocase("false")) return;
  bool const possible = port.play_list.empty() && !port.moh.is_set() && port.recordings.empty() &&
                        port.listeners.empty() && !port.on_hold && port.conference == 0 &&
                        port.linked_ports.size() == 1 && bound_buffers(port) == 1;
  int const value = possible ? 1 : 0;
  if (value == port.pass_through) return;
  port.pass_through = value;
  if (value) {
    media_line(port, "%s: RTP pass-through mode");
  } else {
    media_line(port, "%s: Media-aware pass-through mode");
    arm_rtp_batch_timer();
  }
}

void set_conference(call_port& port, int number) {
  if (number == port.conference) return;
  // confmix releases and binds the port's conference buffer itself.
  if (port.conference != 0) conference_leave(port.conference, port.index);
  port.conference = number;
  if (number != 0) static_cast<void>(conference_join(number, port.index));
  int seconds = default_conference_timeout;
  str const text = ctrl_read_registry(setting::timeout_conference);
  if (!text.empty()) seconds = text.to_int();
  if (seconds < min_conference_timeout) seconds = min_conference_timeout;
  set_rtp_timeout(port, seconds);
}

void set_play_files(call_port& port, str const& play_list, bool cache) {
  if (play_list == port.play_list) return;
  port.player.close();
  port.play_cache = cache ? 1 : 0;
  port.play_list = play_list;
  port.play_files = playable_files(port, play_list);
  port.play_queue.clear();
  port.play_waiting = 0;
  fill_play_queue(port);
  if (!port.play_queue.empty() && !open_first_play_file(port)) port.play_waiting = 1;
  update_pass_through(port);
}

void set_moh_file(call_port& port, str const& name) {
  if (name == port.moh_name) return;
  port.moh_name = name;
  if (name.empty())
    port.moh.close();
  else
    port.moh.open(name);
  update_pass_through(port);
  start_rtp(port);
}

void set_srtp(call_port& port, bool on) {
  port.srtp_on = on ? 1 : 0;
  if (on) port.media_profile = "RTP/SAVP";
}

void set_send_codec(call_port& port, int codec) {
  port.send_codec = codec;
  out_rtp_send_codec(port.index, codec_name(codec));
}

void set_transparent_destination(leg_transparent_port& stream, ip_port const& address, bool force) {
  if (!force && !stream.destination.empty()) return;
  if (log_enabled(log_media, 8))
    log_line(log_media, 8, str_format("Passthrough: Setting destination to %s",
                                      str::arg_str(ip_port_to_str(address))));
  stream.destination = address;
  static_cast<void>(stream.socket.set_destination(address));
}

void set_transparent_stream_destination(call_port& port, int kind, ip_port const& destination) {
  set_transparent_destination(port.media.transparent_ports[kind], destination, false);
}

int open_transparent_stream(call_port& port, int kind, call_port const& range_of, str const& bind_address) {
  leg_transparent_port& stream = port.media.transparent_ports[kind];
  if (stream.socket.open()) return stream.socket.get_port();
  for (int attempt = 0; attempt < transparent_open_attempts; attempt++) {
    int const local = pick_rtp_port(range_of.port_begin, range_of.port_end);
    if (!stream.socket.open_port(local, bind_address, 0)) continue;
    stream.socket.set_tos(range_of.tos);
    // The socket was opened again: the destination learnt before stays.
    if (!stream.destination.empty()) static_cast<void>(stream.socket.set_destination(stream.destination));
    return stream.socket.get_port();
  }
  log_line_domain(log_media, 2, port.domain_id,
                  str_format("Call port %d: Could not open a port for the %S stream", str::arg_int(port.index),
                             str::arg_cstr(kind == 1 ? "fax" : "video")));
  return -1;
}

}  // namespace vantrel
