// The outgoing buffers of a call port, the 10 ms pull that mixes what the
// port sends, and DTMF sending as RFC 4733 events or in-band tones.
#include "call_legs/media_pull.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "call_legs/call_port.h"
#include "call_legs/port_table.h"
#include "call_legs/rtp_send.h"
#include "engine_control/dialog_events.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "media/codecs/codec_numbers.h"
#include "media/files/audio_thread.h"

namespace vantrel {

namespace {

constexpr int sample_limit = 32767;
constexpr int unity_gain = 65536;
// A port whose sole source is silent sends one packet in this many + 1.
constexpr int idle_round_limit = 50;

int16_t sample_at(str const& s, int i) {
  int16_t v;
  std::memcpy(&v, s.get_bytes() + 2 * i, 2);
  return v;
}

void put_sample(char* p, int i, int v) {
  int16_t const s = static_cast<int16_t>(std::clamp(v, -sample_limit, sample_limit));
  std::memcpy(p + 2 * i, &s, 2);
}

int samples_of(str const& a, str const& b) { return std::min(a.length(), b.length()) / 2; }

bool bound(call_port::outgoing_buffer const& b) { return b.key >= 0; }

bool event_waits(call_port::outgoing_buffer const& b) {
  return bound(b) && b.out_size() > 0 && b.codecs[b.read] == codec_telephone_event;
}

// Reads 10 ms of the announcement and mixes it when complete; false at the
// end of the file.
bool mix_player(call_port& port, str& mix) {
  str const samples = port.player.read(frame_bytes);
  if (samples.length() < frame_bytes) return false;
  mix_samples(mix, samples);
  return true;
}

void play_eof(call_port& port) {
  if (port.play_alert) out_dialog_eof(port.index, port.play_list);
}

// Step 4 of the pull: the announcement.
void pull_announcement(call_port& port, str& mix) {
  if (!port.player.is_open()) {
    if (port.play_waiting) {
      play_eof(port);
      port.play_waiting = 0;
      // Ended like any other list: the same list set again plays anew.
      if (!port.play_loop) {
        port.play_list.clear();
        port.play_files.clear();
        port.play_queue.clear();
      }
    }
    return;
  }
  if (!port.received_rtp) {
    // An answered call waits for the peer's media (or 51 packets), so the
    // prompt's start is not lost while the peer's audio path opens.
    if (port.state_code < 200 || port.media.packets_sent > 50) port.received_rtp = 1;
    return;
  }
  if (mix_player(port, mix)) return;
  port.player.close();
  if (open_next_play_file(port)) {
    mix_player(port, mix);
    return;
  }
  play_eof(port);
  if (!port.play_loop) {
    port.play_list.clear();
    port.play_files.clear();
    port.play_queue.clear();
    return;
  }
  if (port.play_queue.empty()) fill_play_queue(port);
  if (open_next_play_file(port)) mix_player(port, mix);
}

// The recordings and listeners hear what is sent plus what was received.
void feed_recordings_and_listeners(call_port& port, str const& mix) {
  str frame('\0', frame_bytes);
  copy_samples(frame, mix);
  str const received = pop_received_frame(port);
  if (!received.empty()) mix_samples(frame, received);
  record_and_monitor(port, frame);
}

// The generator's key of an RFC 4733 event code (0-9, 10 "*", 11 "#").
int tone_key(char event_code) { return static_cast<unsigned char>(event_code); }

void advance_after_event_packet(call_port& port, str const& packet, int copies) {
  port.media.packets_sent += copies;
  port.media.bytes_sent += copies * (packet.length() - 12);
  port.tx_seq = static_cast<int>(static_cast<uint32_t>(port.tx_seq) + 1);
  port.tx_timestamp += static_cast<uint32_t>(port.packet_time) * 8;
}

}  // namespace

// ---- call_port members ------------------------------------------------------------

int call_port::find_obuf(int key, int kind) const {
  if (key < 0) return -1;
  for (int i = 0; i < 2; i++)
    if (outgoing[i].key == key && outgoing[i].kind == kind) return i;
  return -1;
}

int call_port::clear_jitter(int key, int kind) {
  int const i = find_obuf(key, kind);
  if (i < 0) return -1;
  outgoing_buffer& b = outgoing[i];
  while (b.out_size() > 0) static_cast<void>(b.pop_frame());
  b.read = b.write = 0;
  return i;
}

call_port& call_port::set_oob(int key, int kind, uint32_t timestamp, str const& key_text,
                              char code) {
  int const i = find_obuf(key, kind);
  if (i < 0) return *this;
  outgoing_buffer& b = outgoing[i];
  for (auto& f : b.frames) f.clear();
  str key4 = key_text.leftstr(4);
  while (key4.length() < 4) key4 += '\0';
  b.frames[0] = key4 + str(code, 1);
  b.codecs[0] = codec_telephone_event;
  b.timestamps[0] = timestamp;
  b.read = 0;
  b.write = 1;
  return *this;
}

void call_port::send_to_listeners(str const& frame) {
  for (int l : listeners) {
    call_port* listener = get_call_port(l);
    if (listener && !listener->empty())
      static_cast<void>(listener->push_frame(index, 1, codec_linear, frame));
  }
}

str call_port::get_10ms(int codec) {
  // The sole source: exactly one buffer bound.
  int sole = -1;
  if (bound(outgoing[0]) != bound(outgoing[1])) sole = bound(outgoing[0]) ? 0 : 1;
  bool const direct =
      sole >= 0 && !player.is_open() && !moh.is_set() && recordings.empty() && listeners.empty();
  if (direct) {
    outgoing_buffer& b = outgoing[sole];
    if (b.out_size() == 0) {
      pull_count++;
      return encoder.encode(codec, str('\0', frame_bytes));
    }
    if (b.codecs[b.read] == codec) return b.pop_frame();
  }

  str mix('\0', frame_bytes);
  for (auto& b : outgoing) {
    if (b.out_size() == 0) continue;
    int frame_codec = codec_linear;
    str const frame = b.pop_frame(&frame_codec);
    mix_samples(mix, encoder.decode(frame_codec, frame, false));
  }
  pull_announcement(*this, mix);
  if (moh.is_set()) {
    str const music = moh.read(frame_bytes);
    if (music.length() == frame_bytes) mix_moh_samples(*this, mix, music);
  }
  if (!recordings.empty() || !listeners.empty()) feed_recordings_and_listeners(*this, mix);
  return encoder.encode(codec, mix);
}

void record_and_monitor(call_port& port, str const& frame) {
  if (!port.mute_recording) {
    for (auto& [id, entry] : port.recordings)
      if (!entry.file_name.empty() && entry.writer.is_open()) entry.writer.write(frame);
  }
  if (!port.listeners.empty()) port.send_to_listeners(frame);
}

// ---- buffers ---------------------------------------------------------------------

int insert_frame(call_port& port, int key, int kind, int codec, uint32_t timestamp,
                 str const& frame) {
  int const i = port.find_obuf(key, kind);
  if (i < 0) return 0;
  call_port::outgoing_buffer& b = port.outgoing[i];
  int const waiting = b.out_size();
  if (waiting >= call_port::out_slots - 1) return 0;
  constexpr int n = call_port::out_slots;
  int hole = b.write;
  // Later (or equal) frames move one slot toward the write end.
  for (int k = 0; k < waiting; k++) {
    int const before = (hole + n - 1) % n;
    if (static_cast<int32_t>(b.timestamps[before] - timestamp) < 0) break;
    b.frames[hole] = b.frames[before];
    b.codecs[hole] = b.codecs[before];
    b.timestamps[hole] = b.timestamps[before];
    hole = before;
  }
  b.frames[hole] = frame;
  b.codecs[hole] = codec;
  b.timestamps[hole] = timestamp;
  b.write = (b.write + 1) % n;
  return 1;
}

int push_received_frame(call_port& port, str const& frame) {
  if (port.rec_size() >= call_port::rec_slots - 1) return 0;
  port.rec_queue[port.rec_write] = frame;
  port.rec_write = (port.rec_write + 1) % call_port::rec_slots;
  return 1;
}

str pop_received_frame(call_port& port) {
  if (port.rec_size() == 0) return str();
  str frame = port.rec_queue[port.rec_read];
  port.rec_queue[port.rec_read].clear();
  port.rec_read = (port.rec_read + 1) % call_port::rec_slots;
  return frame;
}

// ---- samples ----------------------------------------------------------------------

void copy_samples(str& target, str const& source) {
  int const n = samples_of(target, source);
  if (n > 0) std::memcpy(target.get_buffer(), source.get_bytes(), static_cast<size_t>(n) * 2);
}

void mix_samples(str& target, str const& source) {
  int const n = samples_of(target, source);
  if (n <= 0) return;
  char* p = target.get_buffer();
  for (int i = 0; i < n; i++) put_sample(p, i, sample_at(target, i) + sample_at(source, i));
}

void mix_moh_samples(call_port& port, str& target, str const& source) {
  int gain = port.moh_vol_val;
  int const step = port.moh_vol_delta;
  if (step == 0) {
    if (gain >= unity_gain) {
      mix_samples(target, source);
      return;
    }
    if (gain <= 0) return;
  }
  int const n = samples_of(target, source);
  if (n <= 0) return;
  int delta = step;
  char* p = target.get_buffer();
  for (int i = 0; i < n; i++) {
    // Truncating division rounds toward zero, as the gain is meant to.
    int64_t const scaled = static_cast<int64_t>(sample_at(source, i)) * gain / unity_gain;
    if (delta != 0) {
      gain += delta;
      if ((delta < 0 && gain < port.moh_vol_dst) || (delta > 0 && gain > port.moh_vol_dst)) {
        gain = port.moh_vol_dst;
        delta = 0;
      }
    }
    int64_t const sum = sample_at(target, i) + scaled;
    put_sample(p, i, static_cast<int>(std::clamp<int64_t>(sum, -sample_limit, sample_limit)));
  }
  port.moh_vol_val = gain;
  port.moh_vol_delta = delta;
}

// ---- sending ---------------------------------------------------------------------

void send_generated_media(call_port& port) {
  if (port.send_codec < 0) return;
  if (!port.audio_marker_sent) port.encoder.reset_codec(port.send_codec);
  int const frames = std::max(1, port.packet_time / 10);
  int const pulls_before = port.pull_count;
  str payload;
  for (int k = 0; k < frames; k++) {
    for (auto& b : port.outgoing) {
      if (!event_waits(b)) continue;
      b.mode = 0;
      send_dtmf_events(port);
      return;
    }
    payload += port.get_10ms(port.send_codec);
  }
  if (port.pull_count - pulls_before == frames && port.idle_rounds < idle_round_limit) {
    port.idle_rounds++;
    // The suppressed packet's time still passes: the next one is stamped
    // where it belongs on the sampling clock.
    port.tx_timestamp += static_cast<uint32_t>(port.packet_time) * 8;
    return;
  }
  int const payload_type = port.payload_map.payload_type_of(port.send_codec);
  if (payload_type < 0) return;
  port.frame_octets = payload.length();
  send_rtp_packet(port, payload, payload_type);
  port.idle_rounds = 0;
}

void send_dtmf_events(call_port& port) {
  int const event_type = port.payload_map.payload_type_of(codec_telephone_event);
  // The end of an event: its buffer no longer holds the event frame.
  for (auto& b : port.outgoing) {
    if (!bound(b) || b.mode != 0 || event_waits(b)) continue;
    if (event_type < 0) {
      send_inband_dtmf(port, static_cast<char>(port.out_event));
      tone_generator_reset(port.dtmf_tone);
    } else {
      port.out_event_duration += port.packet_time * 8;
      str packet =
          build_dtmf_event_packet(port, static_cast<char>(port.out_event), port.out_event_duration, true);
      if (!port.local_key.empty()) packet += port.srtp.send.auth_tag(packet);
      // The end packet is repeated, one sequence number for all copies
      // (RFC 4733 §2.5.1.4), so one loss does not lose the key's end.
      for (int c = 0; c < dtmf_end_copies; c++) send_rtp_datagram(port, packet);
      advance_after_event_packet(port, packet, dtmf_end_copies);
      port.out_event_frame.clear();
    }
    for (auto& o : port.outgoing) {
      o.mode = 1;
      while (o.out_size() > 0) static_cast<void>(o.pop_frame());
      o.read = o.write = 0;
    }
    return;
  }

  call_port::outgoing_buffer* source = nullptr;
  for (auto& b : port.outgoing)
    if (bound(b) && b.mode != 1) {
      source = &b;
      break;
    }
  if (!source || source->out_size() == 0) return;
  str const& frame = source->frames[source->read];
  if (frame.length() < 5) {
    static_cast<void>(source->pop_frame());  // not an event frame: nothing to send
    return;
  }
  str const key = frame.leftstr(4);
  if (key != port.out_event_frame) {
    port.out_event_frame = key;
    port.out_event_start = port.tx_timestamp;
    port.out_event = static_cast<unsigned char>(frame[4]);
    port.out_event_duration = 0;
  }
  if (event_type < 0) {
    send_inband_dtmf(port, static_cast<char>(port.out_event));
    return;
  }
  port.out_event_duration += port.packet_time * 8;
  str packet =
      build_dtmf_event_packet(port, static_cast<char>(port.out_event), port.out_event_duration, false);
  if (!port.local_key.empty()) packet += port.srtp.send.auth_tag(packet);
  send_rtp_datagram(port, packet);
  advance_after_event_packet(port, packet, 1);
}

str build_dtmf_event_packet(call_port& port, char event_code, int duration, bool end) {
  int const event_type = port.payload_map.payload_type_of(codec_telephone_event);
  str packet = rtp_header(port, !port.event_marker_sent, event_type, port.out_event_start);
  port.event_marker_sent = 1;
  port.audio_marker_sent = 0;  // the next voice packet starts a talkspurt
  // Durations beyond 16 bits stay at the largest value (RFC 4733 §2.5.2.3
  // would start a new segment; no key is held that long in practice).
  uint32_t const d = static_cast<uint32_t>(std::clamp(duration, 0, 0xFFFF));
  str payload;
  payload += event_code;
  payload += static_cast<char>(end ? 0x8A : 0x0A);
  payload += static_cast<char>(d >> 8);
  payload += static_cast<char>(d & 0xFF);
  port.encrypt_payload(payload);
  packet += payload;
  return packet;
}

void send_inband_dtmf(call_port& port, char event_code) {
  int const payload_type = port.payload_map.payload_type_of(port.send_codec);
  if (port.send_codec < 0 || payload_type < 0) return;
  int const frames = std::max(1, port.packet_time / 10);
  str samples;
  for (int k = 0; k < frames; k++) samples += tone_generator_next(port.dtmf_tone, tone_key(event_code));
  if (!port.audio_marker_sent) port.encoder.reset_codec(port.send_codec);
  str const payload = port.encoder.encode(port.send_codec, samples);
  port.frame_octets = payload.length();
  send_rtp_packet(port, payload, payload_type);
}

// ---- playback ---------------------------------------------------------------------

bool open_next_play_file(call_port& port) {
  if (port.play_queue.empty()) return false;
  str const name = port.play_queue.front();
  port.play_queue.pop_front();
  port.player.open(name, port.play_cache);
  return port.player.is_open();
}

bool open_first_play_file(call_port& port) {
  if (port.play_queue.empty()) return false;
  // The cache answers for the prompts and music every call plays; only a
  // file not cached yet is looked up on disk (one that appears later is
  // found then). A missing file is not opened: the audio thread is not
  // woken for it.
  str const first = port.play_queue.front();
  bool const maybe_silence = first.leftstr(5) == "space";
  if (!maybe_silence && !file_cached(first) && !file_exists(first)) {
    port.play_queue.pop_front();
    return false;
  }
  if (!open_next_play_file(port)) return false;
  str const& name = port.player.name;
  if (!maybe_silence || name == "space" || file_cached(name) || file_exists(name)) return true;
  port.player.close();
  return false;
}

namespace {

// Whether a named file can be played: cached with content, or on disk.
bool play_file_present(str const& name) {
  str content;
  if (find_cached_content(name, content)) return !content.empty();
  return file_exists(name);
}

}  // namespace

str playable_files(call_port const& port, str const& play_list) {
  str out;
  std::string_view rest = play_list.view();
  while (!rest.empty()) {
    size_t const blank = rest.find(' ');
    str word(rest.substr(0, blank));
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    if (word.empty()) continue;
    if (word.leftstr(5) != "space" && !play_file_present(word)) {
      log_line(log_media, 3,
               str_format("Call port %d: File %s not found, a pause plays in its place",
                          str::arg_int(port.index), str::arg_str(word)));
      word = str("space10");
    }
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

void fill_play_queue(call_port& port) {
  port.play_queue.clear();
  std::string_view rest = port.play_files.view();
  while (!rest.empty()) {
    size_t const blank = rest.find(' ');
    std::string_view const word = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    if (!word.empty()) port.play_queue.push_back(str(word));
  }
}

void reset_outgoing_media(call_port& port) {
  port.player.close();
  port.play_list.clear();
  port.play_files.clear();
  port.play_queue.clear();
  port.play_cache = 0;
  port.play_waiting = 0;
  port.srtp_on = 0;
  port.moh.close();
  port.moh_name.clear();
  port.encoder = codec();
  port.pull_count = 0;
  port.idle_rounds = 0;
  port.out_event_frame.clear();
  port.out_event_start = 0;
  port.out_event = -1;
  port.out_event_duration = 0;
  port.dtmf_tone = tone_generator();
}

}  // namespace vantrel
