// WAV headers: chunk walks, the headers we write, completion of recordings,
// the upload check and joining.
#include "media/files/wav.h"

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "media/codecs/g711.h"
#include "media/codecs/gsm0610.h"

namespace vantrel {

namespace {

// Bytes at `offset` as a 4-character id (bytes beyond the text read as 0).
bool id_at(str const& content, int64_t offset, char const* id) {
  for (int i = 0; i < 4; i++) {
    int64_t const at = offset + i;
    int const byte = at < content.length() ? content[static_cast<int>(at)] : 0;
    if (byte != static_cast<unsigned char>(id[i])) return false;
  }
  return true;
}

int byte_at(str const& content, int64_t offset) {
  return offset >= 0 && offset < content.length() ? content[static_cast<int>(offset)] : 0;
}

int le16_at(str const& content, int64_t offset) {
  return byte_at(content, offset) | (byte_at(content, offset + 1) << 8);
}

bool riff_wave(str const& content) {
  return id_at(content, 0, "RIFF") && id_at(content, 8, "WAVE");
}

// The next chunk starts after the body and its pad byte (RIFF aligns chunks
// to even offsets).
int64_t next_chunk(int64_t offset, int size) { return offset + 8 + size + (size & 1); }

void put_le16(str& out, int v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put_le32(str& out, uint32_t v) {
  put_le16(out, static_cast<int>(v & 0xFFFF));
  put_le16(out, static_cast<int>(v >> 16));
}

bool write_le32(int fd, uint32_t v, off_t at) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return pwrite(fd, b, 4, at) == 4;
}

// The walk of header reading and joining: from offset 12, every chunk with a
// whole 8-byte header, until a size reads negative or `visit` (chunk offset,
// size) returns false once it has seen what it looks for.
template <typename visitor>
void walk_chunks(str const& content, visitor&& visit) {
  int64_t offset = 12;
  while (offset + 8 <= content.length()) {
    int const size = wav_le32(content, offset + 4);
    if (size < 0 || !visit(offset, size)) break;
    offset = next_chunk(offset, size);
  }
}

wav_info read_header(str const& content, str const& name, bool warn) {
  wav_info info;
  if (content.length() < 12 || !riff_wave(content)) return info;
  info.found = true;
  bool seen_fmt = false, seen_data = false;
  walk_chunks(content, [&](int64_t offset, int size) {
    int64_t const body = offset + 8;
    if (id_at(content, offset, "fmt ") && size > 5) {
      seen_fmt = true;
      info.code = byte_at(content, body);
      int const channels = byte_at(content, body + 2);
      int const rate = le16_at(content, body + 4);
      if (warn && channels != 1) {
        log_line(log_media, 2,
                 str_format("WAV: File %s has %d channels (should be 1)", str::arg_str(name),
                            str::arg_int(channels)));
      }
      if (warn && rate != 8000) {
        log_line(log_media, 2,
                 str_format("WAV: File %s has a sampling rate of %d (should be 8000)",
                            str::arg_str(name), str::arg_int(rate)));
      }
    } else if (id_at(content, offset, "data")) {
      seen_data = true;
      info.offset = body;
      info.length = size;
    }
    return !(seen_fmt && seen_data);
  });
  return info;
}

// The start of a file (enough for any header we meet), or empty.
str read_head(int fd) {
  char buffer[4096];
  ssize_t const n = pread(fd, buffer, sizeof buffer, 0);
  return n > 0 ? str(buffer, static_cast<int>(n)) : str();
}

int header_size(int code) {
  return code == wav_code_gsm ? 60 : (code == wav_code_pcm || code == wav_code_ulaw) ? 44 : 0;
}

}  // namespace

int wav_le32(str const& text, int64_t offset) {
  uint32_t const v = static_cast<uint32_t>(byte_at(text, offset)) |
                     static_cast<uint32_t>(byte_at(text, offset + 1)) << 8 |
                     static_cast<uint32_t>(byte_at(text, offset + 2)) << 16 |
                     static_cast<uint32_t>(byte_at(text, offset + 3)) << 24;
  return static_cast<int32_t>(v);
}

int wav_duration_ms(int code, int length) {
  if (code == wav_code_ulaw) return length / 80 * 10;
  if (code == wav_code_gsm) return length / 65 * 40;
  return length / 160 * 10;
}

int wav_skip_bytes(int code, int ms) {
  if (code == wav_code_ulaw) return ms / 10 * 80;
  if (code == wav_code_gsm) return ms / 40 * 65;
  return ms / 10 * 160;
}

bool is_wav_data(str const& content) {
  if (!riff_wave(content)) return false;
  int64_t const end = static_cast<int64_t>(wav_le32(content, 4)) + 8;
  int64_t offset = 12;
  // The walk also ends at a chunk that would start past the content, so a
  // stated size of gigabytes does not step through zeros.
  while (offset < end && offset < content.length()) {
    int const size = wav_le32(content, offset + 4);
    if (size < 0) break;
    if (id_at(content, offset, "fmt ")) {
      int64_t const body = offset + 8;
      int const code = byte_at(content, body);
      if (code != wav_code_pcm && code != wav_code_gsm) return false;
      if (byte_at(content, body + 2) != 1) return false;
      if (le16_at(content, body + 4) != 8000) return false;
    }
    offset = next_chunk(offset, size);
  }
  return true;
}

wav_info read_wav_header(str const& content, str const& name) {
  return read_header(content, name, true);
}

namespace {

// With `complete` clear both size fields (and the sample count) are 0.
str build_header(int code, int length, bool complete) {
  str h;
  if (code != wav_code_pcm && code != wav_code_ulaw && code != wav_code_gsm) return h;
  uint32_t const n = static_cast<uint32_t>(length);
  bool const gsm = code == wav_code_gsm;
  h += "RIFF";
  put_le32(h, complete ? n + (gsm ? 52 : 36) : 0);
  h += "WAVEfmt ";
  put_le32(h, gsm ? 20 : 16);
  put_le16(h, code);
  put_le16(h, 1);
  put_le32(h, 8000);
  if (gsm) {
    put_le32(h, 1625);
    put_le16(h, 65);
    put_le16(h, 0);
    put_le16(h, 2);
    put_le16(h, 320);
    h += "fact";
    put_le32(h, 4);
    put_le32(h, n / 65 * 320);
  } else {
    put_le32(h, code == wav_code_pcm ? 16000 : 8000);
    put_le16(h, code == wav_code_pcm ? 2 : 1);
    put_le16(h, code == wav_code_pcm ? 16 : 8);
  }
  h += "data";
  put_le32(h, n);
  return h;
}

}  // namespace

str wav_header(int code) { return build_header(code, 0, false); }

str wav_header(int code, int length) { return build_header(code, length, true); }

int complete_wav_file(int fd, int code) {
  if (code != wav_code_pcm && code != wav_code_ulaw && code != wav_code_gsm) return 1;
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  str const head = read_head(fd);
  wav_info const info = read_header(head, str(), false);
  int64_t const offset = info.offset > 0 ? info.offset : header_size(code);
  if (st.st_size < offset) return 0;
  int64_t const n = st.st_size - offset;
  int64_t length = st.st_size;
  if (n & 1) {
    char const zero = 0;
    if (pwrite(fd, &zero, 1, static_cast<off_t>(length)) != 1) return 0;
    length++;
  }
  if (!write_le32(fd, static_cast<uint32_t>(length - 8), 4)) return 0;
  if (!write_le32(fd, static_cast<uint32_t>(n), static_cast<off_t>(offset - 4))) return 0;
  if (code == wav_code_gsm && id_at(head, 40, "fact")) {
    if (!write_le32(fd, static_cast<uint32_t>(n / 65 * 320), 48)) return 0;
  }
  return 1;
}

int cut_wav_pad(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  wav_info const info = read_header(read_head(fd), str(), false);
  if (info.offset <= 0 || (info.length & 1) == 0) return 1;
  if (st.st_size != info.offset + info.length + 1) return 1;
  return ftruncate(fd, st.st_size - 1) == 0 ? 1 : 0;
}

void parse_wav(str const& content, int& code, str& data) {
  code = 0;
  data = str();
  if (content.length() < 12 || !riff_wave(content)) return;
  bool seen_fmt = false, seen_data = false;
  walk_chunks(content, [&](int64_t offset, int size) {
    int64_t const body = offset + 8;
    if (id_at(content, offset, "fmt ")) {
      seen_fmt = true;
      code = byte_at(content, body);
    } else if (id_at(content, offset, "data")) {
      seen_data = true;
      int64_t const end = body + size < content.length() ? body + size : content.length();
      data = content.midstr(static_cast<int>(body), static_cast<int>(end - body));
    }
    return !(seen_fmt && seen_data);
  });
}

int join_wav_files(str const& out, str const& first, str const& second) {
  int code1, code2;
  str data1, data2;
  parse_wav(load_file(first, 1), code1, data1);
  parse_wav(load_file(second, 1), code2, data2);
  if (code1 != code2) {
    log_line(log_media, 3,
             str_format("Cannot append %s to %s: Different codec", str::arg_str(first),
                        str::arg_str(second)));
    return 0;
  }
  int const code = code1 == wav_code_gsm    ? wav_code_gsm
                   : code1 == wav_code_ulaw ? wav_code_ulaw
                                            : wav_code_pcm;
  int const sum = data1.length() + data2.length();
  str file = wav_header(code, sum);
  file += data1;
  file += data2;
  return save_file(file, out);
}

str wav_as_pcm(str const& content) {
  int code = 0;
  str data;
  parse_wav(content, code, data);
  if (code != wav_code_ulaw && code != wav_code_gsm) return content;
  str samples;
  if (code == wav_code_ulaw) {
    samples = ulaw_expand(data);
  } else if (code == wav_code_gsm) {
    gsm_decoder decoder;
    int16_t block_samples[2 * gsm_frame_samples];
    std::string out;
    int const blocks = data.length() / gsm_wav49_block_bytes;
    out.reserve(static_cast<size_t>(blocks) * sizeof block_samples);
    for (int b = 0; b < blocks; b++) {
      decoder.decode_wav49(
          reinterpret_cast<uint8_t const*>(data.view().data()) + b * gsm_wav49_block_bytes,
          block_samples);
      for (int16_t const s : block_samples) {
        out += static_cast<char>(s & 0xFF);
        out += static_cast<char>((s >> 8) & 0xFF);
      }
    }
    samples = str(std::string_view(out));
  }
  return wav_header(wav_code_pcm, samples.length()) + samples;
}

}  // namespace vantrel
