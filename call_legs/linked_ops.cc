// Operations across the links of a call port.
#include "call_legs/linked_ops.h"

#include "call_legs/call_port.h"
#include "call_legs/hooks.h"
#include "call_legs/in_dialog.h"
#include "call_legs/media_link.h"
#include "call_legs/port_table.h"
#include "call_legs/supervision.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/timeout.h"
#include "media/files/audio_file.h"
#include "media/files/audio_thread.h"

namespace vantrel {

namespace {

// A linked or listening port that still serves a call.
call_port* port_in_use(int index) {
  call_port* p = get_call_port(index);
  return p && !p->empty() ? p : nullptr;
}

}  // namespace

bool ports_both_connected(call_port& port) {
  if (port.state_code < 200 || port.linked_ports.size() != 1) return false;
  call_port* other = get_call_port(*port.linked_ports.begin());
  return other && other->state_code >= 200;
}

void codec_hint_from_link(call_port& port) {
  port.codec_hint = port.linked_ports.size() == 1 ? *port.linked_ports.begin() : -1;
}

void relay_info_text(call_port& port, str const& text) {
  for (int l : port.linked_ports)
    if (call_port* other = port_in_use(l)) send_info_text(*other, text);
}

void relay_info_aoc(call_port& port, str const& xml) {
  for (int l : port.linked_ports)
    if (call_port* other = port_in_use(l)) send_info_aoc(*other, xml);
}

void relay_dtmf_info(call_port& port, int digit) {
  if (port.payload_map.payload_type_of(codec_telephone_event) >= 0) return;
  for (int l : port.linked_ports) {
    call_port* other = port_in_use(l);
    if (other && other->peer_dtmf_events) send_info_dtmf(*other, digit);
  }
}

void set_recording(call_port& port, str const& id, str const& file_name, int compress,
                   int duration, int append) {
  if (file_name.empty()) {
    auto it = port.recordings.find(id);
    if (it != port.recordings.end()) {
      // The buffered tail is written; FileWritten follows from the
      // audio-file thread.
      it->second.writer.close();
      port.recordings.erase(it);
    }
  } else {
    call_port::record_entry& entry = port.recordings[id];
    entry.compress = compress;
    entry.duration = duration;
    entry.append = append;
    entry.file_name = file_name;
    create_directories(file_name);
    entry.writer.open(file_name, compress ? 49 : 7, duration, append);
  }
  update_pass_through(port);
}

void rename_recording(call_port& port, str const& id, str const& new_name) {
  auto it = port.recordings.find(id);
  if (it == port.recordings.end()) return;
  // The audio-file thread renames the file; later appends follow the new
  // name.
  call_port::record_entry& entry = it->second;
  if (entry.writer.is_open()) {
    change_filename(entry.writer, new_name);
  } else {
    write_file writer;
    writer.name = entry.file_name;
    change_filename(writer, new_name);
    writer.clear();
  }
  entry.file_name = new_name;
}

void move_media(call_port& port, call_port& from) {
  // 1. Playback: the announcement goes on where it stands (the copied file
  // is opened once more, so both ports close their own), the music restarts
  // from its source.
  port.player.close();
  port.player = from.player;
  if (!port.player.name.empty() && port.player.name != "space")
    read_open(port.player.name, from.play_cache);
  port.play_list = from.play_list;
  port.play_files = from.play_files;
  port.play_queue = from.play_queue;
  port.play_cache = from.play_cache;
  port.play_waiting = from.play_waiting;
  port.moh.close();
  if (from.moh.is_set()) port.moh.open(from.moh.source);
  port.moh_name = from.moh_name;
  port.play_loop = from.play_loop;
  port.play_alert = from.play_alert;
  port.analyse_dtmf = from.analyse_dtmf;
  port.moh_vol_val = from.moh_vol_val;
  port.moh_vol_delta = from.moh_vol_delta;
  port.moh_vol_dst = from.moh_vol_dst;
  // 2. The port no longer feeds its linked ports.
  for (int l : port.linked_ports)
    if (call_port* other = get_call_port(l)) other->release_outgoing_buffer(port.index, 0);
  port.linked_ports.clear();
  // 3. The other port's conference (0: out of any).
  set_conference(port, from.conference);
  // 4. The named dialog timers, reporting for this port at the same times.
  port.clear_timeouts();
  str const self = str_format("%d", str::arg_int(port.index));
  for (auto const& [name, t] : from.dialog_timers) {
    auto call = from.dialog_timer_calls.find(name);
    if (call == from.dialog_timer_calls.end()) continue;
    port.dialog_timer_calls[name] = call->second;
    port.dialog_timers[name].callback(
        sip_timeout_queue, call->second.due,
        callback_argument(dialog_timer_expired, self, name, call->second.argument));
  }
  // 5. The ring timer, due when the other one is. It names this port: the
  // other port is released on its own and its index may serve a new call by
  // the time the timer fires.
  port.ring_timer.clear();
  if (from.ring_timer.pending()) {
    int64_t const left_ns = static_cast<int64_t>(from.ring_timer.seconds_left()) * 1000000000;
    port.ring_timer.callback(sip_timeout_queue, left_ns,
                             callback_argument(ring_timer_expired, port.index));
  }
  // 6. Pass-through decided again.
  update_pass_through(port);
}

}  // namespace vantrel
