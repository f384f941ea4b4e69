// The audio file reader and writer.
#include "media/files/audio_file.h"

#include <climits>
#include <cstring>

#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "media/codecs/g711.h"
#include "media/files/audio_thread.h"
#include "media/files/wav.h"

namespace vantrel {

namespace {

str swapped_pairs(str const& in) {
  str out = in;
  int const n = out.length() / 2;
  char* p = out.get_buffer();
  for (int i = 0; i < n; i++) {
    char const t = p[2 * i];
    p[2 * i] = p[2 * i + 1];
    p[2 * i + 1] = t;
  }
  return out;
}

// Longest silence "spaceN" gives: 100 hours.
constexpr int space_max_tenths = 3600000;

}  // namespace

// ---- reader -----------------------------------------------------------------------------

read_file::~read_file() { close(); }

void read_file::open(str const& file_name, int keep) {
  close();
  if (file_name.empty()) {
    log_line(log_media, 1, str("Trying to open file without filename"));
    return;
  }
  str const rest = file_name.midstr(5);
  if (file_name.leftstr(5) == "space" && rest.is_number() && rest.to_int() > 0) {
    int const tenths = rest.to_int() < space_max_tenths ? rest.to_int() : space_max_tenths;
    name = str("space");
    loaded = 1;
    code = wav_code_silence;
    offset = 0;
    position = 0;
    step = 1;
    length = tenths * 1600;
    return;
  }
  name = file_name;
  read_open(name, keep);
}

void read_file::close() {
  if (!name.empty() && name != "space") read_close(name);
  clear();
}

void read_file::clear() {
  name = str();
  content = str();
  loaded = 0;
  length = 0;
  offset = 0;
  position = 0;
  step = 1;
  code = 0;
  pending = str();
}

void read_file::read_header() {
  if (!loaded) {
    str found;
    if (find_cached_content(name, found)) {
      content = found;
      loaded = 1;
    }
  }
  if (!loaded) return;
  wav_info const info = read_wav_header(content, name);
  code = info.code;
  offset = static_cast<int>(info.offset);
  length = info.found ? info.length : 0;
  if (length < 0) length = 0;
  if (code == wav_code_gsm) gsm.reset();
}

void read_file::move(int bytes) {
  int64_t const p = static_cast<int64_t>(position) + bytes;
  if (p < 0) {
    position = 0;
    step = 0;  // paused at the start
  } else {
    position = p > INT_MAX ? INT_MAX : static_cast<int>(p);
  }
}

str read_file::data_at(int n) const {
  int64_t const at = static_cast<int64_t>(offset) + position;
  if (at + n > content.length()) return str();  // the stated length runs past the file
  return content.midstr(static_cast<int>(at), n);
}

str read_file::read(int n) {
  if (step == 0) return str('\0', n);
  if (!loaded) {
    read_header();
    if (!loaded) return str('\0', n);  // still loading: silence, never wait
  }
  switch (code) {
    case wav_code_gsm: {
      while (pending.length() < n) {
        if (length - position < gsm_wav49_block_bytes) return str();
        str const block = data_at(gsm_wav49_block_bytes);
        if (block.empty()) return str();
        move(step * gsm_wav49_block_bytes);
        int16_t samples[2 * gsm_frame_samples];
        gsm.decode_wav49(block.get_bytes(), samples);
        pending.append(samples, sizeof samples);
      }
      str const out = pending.leftstr(n);
      pending = pending.midstr(n);
      return out;
    }
    case wav_code_ulaw: {
      int const m = n / 2;
      if (!is_open() || static_cast<int64_t>(position) + m > length) return str();
      str const bytes = data_at(m);
      if (bytes.empty() && m > 0) return str();
      move(step * m);
      return ulaw_expand(bytes);
    }
    case wav_code_silence:
      if (static_cast<int64_t>(position) + n > length) return str();
      position += n;
      return str('\0', n);
    default: {
      if (!is_open() || static_cast<int64_t>(position) + n > length) return str();
      str const bytes = data_at(n);
      if (bytes.empty() && n > 0) return str();
      move(n * step);
      return swap ? swapped_pairs(bytes) : bytes;
    }
  }
}

void read_file::skip(int milliseconds) {
  if (!is_open()) return;
  int const bytes = wav_skip_bytes(code, milliseconds);
  if (bytes <= 0) return;
  move(bytes);
  if (position > length) position = length;
}

void read_file::rewind() {
  if (!is_open()) return;
  if (code == wav_code_gsm) gsm.reset();
  position = 0;
}

int read_file::duration_ms() const { return is_open() ? wav_duration_ms(code, length) : 0; }

// ---- writer -----------------------------------------------------------------------------

write_file::~write_file() { close(); }

void write_file::open(str const& file_name, int file_code, int max_seconds, int resume) {
  close();
  name = file_name;
  code = file_code;
  limit = max_seconds > INT_MAX / 100 ? INT_MAX : max_seconds * 100;
  first = resume ? !file_exists(name) : 1;
  resume_file = resume && !first;
  if (code == wav_code_gsm) gsm.reset();
}

void write_file::write(str const& chunk) {
  if (!is_open() || !enabled) return;
  int const n = chunk.length();
  offered = offered > INT_MAX - n ? INT_MAX : offered + n;
  if (offered <= 410) return;
  delay.push_back(chunk);
  if (static_cast<int64_t>(delay.size()) * n > 2050) {
    str const oldest = delay.front();
    delay.pop_front();
    store(oldest);
  }
}

void write_file::store(str const& chunk) {
  if (units >= limit) return;
  int const n = chunk.length();
  switch (code) {
    case wav_code_gsm:
      gsm_input += chunk;
      if (gsm_input.length() >= 4 * gsm_frame_samples) {
        int16_t samples[2 * gsm_frame_samples];
        std::memcpy(samples, gsm_input.get_bytes(), sizeof samples);
        gsm_input = gsm_input.midstr(static_cast<int>(sizeof samples));
        uint8_t block[gsm_wav49_block_bytes];
        gsm.encode_wav49(samples, block);
        collected.append(block, gsm_wav49_block_bytes);
        units += 4;
        written += gsm_wav49_block_bytes;
      }
      break;
    case wav_code_ulaw:
      collected += ulaw_compress(chunk);
      units += n / 160;
      written += n / 2;
      break;
    default:
      units += n / 160;
      collected += swap ? swapped_pairs(chunk) : chunk;
      written += n;
      break;
  }
  if (collected.length() > 64000) {
    append_something(str(), name, collected, code, first, 0, written, resume_file);
    first = 0;
    resume_file = 0;
    collected = str();
  }
}

void write_file::close() {
  if (is_open()) append_something(str(), name, collected, code, first, 1, written, resume_file);
  clear();
}

void write_file::clear() {
  offered = 0;
  written = 0;
  enabled = 1;
  limit = 0;
  units = 0;
  name = str();
  collected = str();
  delay.clear();
  code = 0;
  first = 1;
  resume_file = 0;
  gsm_input = str();
}

}  // namespace vantrel
