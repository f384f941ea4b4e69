// The conference mixer: the gate, the rings of the parts, the mixing step
// and its timer on the media timer queue.
#include "media/mixing/confmix.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "media/codecs/codec_numbers.h"
#include "media/mixing/leg_buffers.h"

namespace vantrel {

std::map<int, confmix> conferences;

namespace {

rtimestamp monotonic_now() { return rtimestamp::now(); }

constexpr int frame_bytes = 160;
constexpr int frame_samples = 80;
constexpr int64_t step_ns = 10000000;

bool valid_leg(int leg) { return leg >= 0 && leg < mixer_leg_count; }

void load_samples(str const& frame, int16_t (&samples)[frame_samples]) {
  std::memcpy(samples, frame.get_bytes(), frame_bytes);
}

// The level gate of one received 160-byte frame of peak p. Returns whether
// the frame goes into the mix. L follows the input's peaks quickly upward
// and slowly downward; the threshold N creeps up under a loud part and sinks
// back toward 1024 while the part's frames are rejected as echo, that is
// while neither the frame nor L reaches half of what the part hears (O),
// and O is 1024 or more.
bool gate_accepts(confmix::part& p, int peak) {
  int& level = p.input_level;
  level = level < peak ? (7 * level + peak) / 8 : (127 * level + peak) / 128;
  int& threshold = p.threshold;
  if (level >= threshold) {
    if (4 * threshold < level) threshold = 256 * threshold / 255;
    return true;
  }
  int const heard = p.output_level;
  if (peak > heard / 2 || level > heard / 2 || heard < 1024) return true;
  if (threshold > 1024) threshold = 2047 * threshold / 2048;
  return false;
}

}  // namespace

rtimestamp (*confmix_clock)() = monotonic_now;

int frame_peak(str const& frame) {
  int16_t samples[frame_samples];
  int n = frame.length() / 2;
  if (n > frame_samples) n = frame_samples;
  std::memcpy(samples, frame.get_bytes(), static_cast<size_t>(n) * 2);
  int peak = 0;
  for (int i = 0; i < n; i++) {
    if (samples[i] > peak) peak = samples[i];
  }
  return peak;
}

void confmix::part::out_clear() {
  read = write = 0;
  input_level = output_level = 0;
}

confmix::confmix(int number) : number_(number) {}

confmix::part* confmix::find_part(int leg) {
  auto it = parts_.find(leg);
  return it == parts_.end() ? nullptr : &it->second;
}

void confmix::add_part(int leg) {
  if (!valid_leg(leg)) return;
  // A leg already in the conference keeps its part and its one buffer: a
  // second claim would take the leg's other buffer for good, since leaving
  // releases only one.
  if (!parts_.try_emplace(leg).second) return;
  call_hook(outgoing_buffer_hook, &outgoing_buffer_hooks::bind_outgoing_buffer, leg, leg,
            source_conference);
  if (parts_.size() == 1) start_timer();
}

void confmix::remove_part(int leg) {
  if (!valid_leg(leg)) return;
  call_hook(outgoing_buffer_hook, &outgoing_buffer_hooks::release_outgoing_buffer, leg, leg,
            source_conference);
  parts_.erase(leg);
  if (parts_.empty()) stop_timer();
}

void confmix::push(int leg, str const& frame) {
  part* p = find_part(leg);
  if (!p || frame.empty()) return;
  if (frame.length() == frame_bytes && !gate_accepts(*p, frame_peak(frame))) return;
  if (p->out_size() >= max_queued) return;
  p->ring[p->write] = frame;
  p->write = (p->write + 1) & 7;
}

void confmix::reset_part(int leg) {
  if (part* p = find_part(leg)) p->out_clear();
}

void confmix::play_announcement(str const& names) {
  if (!player_.is_open()) {
    player_.open(names.word(0, ' '), 0);
    pending_ = names.words_from(1, ' ');
    return;
  }
  if (!pending_.empty()) pending_ += ' ';
  pending_ += names;
}

void confmix::mix() {
  int32_t sum[frame_samples] = {};
  int16_t samples[frame_samples];
  for (auto& [leg, p] : parts_) {
    if (p.out_size() > 0) {
      p.current = std::move(p.ring[p.read]);
      p.ring[p.read].clear();
      p.read = (p.read + 1) & 7;
    } else {
      p.current.clear();
    }
    if (p.current.length() != frame_bytes) continue;
    load_samples(p.current, samples);
    for (int i = 0; i < frame_samples; i++) sum[i] += samples[i];
  }

  if (player_.is_open()) {
    str const chunk = player_.read(frame_bytes);
    if (chunk.length() == frame_bytes) {
      load_samples(chunk, samples);
      for (int i = 0; i < frame_samples; i++) sum[i] += samples[i];
    } else {
      player_.close();
      if (!pending_.empty()) {
        str const names = pending_;
        player_.open(names.word(0, ' '), 0);
        pending_ = names.words_from(1, ' ');
      }
    }
  }

  for (auto& [leg, p] : parts_) {
    if (!valid_leg(leg)) continue;
    bool const own = p.current.length() == frame_bytes;
    if (own) load_samples(p.current, samples);
    int16_t out[frame_samples];
    int peak = 0;
    for (int i = 0; i < frame_samples; i++) {
      int32_t v = own ? sum[i] - samples[i] : sum[i];
      v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
      out[i] = static_cast<int16_t>(v);
      if (v > peak) peak = v;
    }
    int& level = p.output_level;
    level = level < peak ? (3 * level + peak) / 4 : (63 * level + peak) / 64;
    call_hook(outgoing_buffer_hook, &outgoing_buffer_hooks::push_frame, leg, leg, source_conference,
              codec_linear, str(out, frame_bytes));
  }
}

void confmix::run_timer() {
  mix();
  mix();
  schedule();
}

void confmix::start_timer() {
  next_tick_ = confmix_clock();
  schedule();
}

// Two steps per run, every 20 ms from the start. A run that comes too late
// does not catch up: the schedule restarts from the current time.
void confmix::schedule() {
  rtimestamp const now = confmix_clock();
  if (next_tick_.empty()) {
    next_tick_ = now + step_ns;
  } else {
    next_tick_ += 2 * step_ns;
  }
  if (next_tick_ < now) next_tick_ = now;
  timer_.callback(rtp_timeout_queue, next_tick_, callback_argument(confmix_timer_run, number_));
}

void confmix::stop_timer() { timer_.clear(); }

confmix* conference_join(int number, int leg) {
  if (number == 0) return nullptr;
  confmix& c = conferences.try_emplace(number, number).first->second;
  c.add_part(leg);
  return &c;
}

void conference_leave(int number, int leg) {
  auto it = conferences.find(number);
  if (it == conferences.end()) return;
  it->second.remove_part(leg);
  if (it->second.empty()) conferences.erase(it);
}

void clear_conferences() {
  for (auto& [number, c] : conferences) {
    while (!c.empty()) c.remove_part(c.first_leg());
  }
  conferences.clear();
}

int conference_count() { return static_cast<int>(conferences.size()); }

void confmix_timer_run(int number) {
  auto it = conferences.find(number);
  if (it == conferences.end()) return;
  it->second.run_timer();
}

}  // namespace vantrel
