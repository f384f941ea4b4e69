// The codec object: decoding and encoding by codec number.
#include "media/codecs/codec.h"

#include <cstring>

#include "media/codecs/g711.h"

namespace vantrel {

namespace {

// A text of n bytes whose buffer the caller fills.
str sized(int n, unsigned char*& bytes) {
  str out('\0', n);
  bytes = reinterpret_cast<unsigned char*>(out.get_buffer());
  return out;
}

int16_t sample_at(unsigned char const* p, int i) {
  int16_t s;
  std::memcpy(&s, p + 2 * i, 2);
  return s;
}

void put_sample(unsigned char* p, int i, int16_t s) { std::memcpy(p + 2 * i, &s, 2); }

// Network order (big-endian) and back; an odd trailing byte is ignored.
str swap_pairs(str const& in) {
  int const n = in.length() / 2;
  if (n == 0) return str();
  unsigned char* out;
  str result = sized(2 * n, out);
  unsigned char const* from = in.get_bytes();
  for (int i = 0; i < n; i++) {
    out[2 * i] = from[2 * i + 1];
    out[2 * i + 1] = from[2 * i];
  }
  return result;
}

str l16_decode(str const& payload) {
  // Linear audio is in host order, little-endian on this target.
  return swap_pairs(payload);
}

str l16_encode(str const& samples) { return swap_pairs(samples); }

}  // namespace

codec::codec() { g722_init(g722); }

codec::codec(codec const&) : codec() {}

codec& codec::operator=(codec const&) {
  if (gsm_) {
    gsm_->decoder.reset();
    gsm_->encoder.reset();
  }
  pending_encoder = str();
  pending_decoder = str();
  g726_encoder = g726(4);
  g726_decoder = g726(4);
  if (g729_) {
    g729_init(g729_->encoder);
    g729_init(g729_->decoder);
  }
  g722_init(g722);
  return *this;
}

codec::~codec() = default;

codec::gsm_states& codec::gsm() {
  if (!gsm_) gsm_ = std::make_unique<gsm_states>();
  return *gsm_;
}

codec::g729_states& codec::g729() {
  if (!g729_) g729_ = std::make_unique<g729_states>();
  return *g729_;
}

void codec::reset() {
  if (gsm_) {
    gsm_->decoder.reset();
    gsm_->encoder.reset();
  }
  if (g729_) {
    g729_init(g729_->encoder);
    g729_init(g729_->decoder);
  }
}

void codec::reset_codec(int number) {
  if (number == codec_gsm) {
    if (gsm_) gsm_->encoder.reset();
  } else if (number == codec_g729) {
    if (g729_) g729_init(g729_->encoder);
  }
}

bool codec::valid_media_type(int number) {
  switch (number) {
    case codec_linear:
    case codec_pcmu:
    case codec_pcma:
    case codec_gsm:
    case codec_g726:
    case codec_g722:
    case codec_l16:
    case codec_g729:
      return true;
    default:
      return false;
  }
}

str codec::decode(int number, str const& payload, bool whole) {
  int const n = payload.length();
  unsigned char const* in = payload.get_bytes();
  switch (number) {
    case codec_linear:
      return payload;
    case codec_l16:
      return l16_decode(payload);
    case codec_pcma:
      return ulaw_expand(alaw_to_ulaw(payload));
    case codec_cn:
      return str();
    case codec_g726: {
      if (n == 0) return str();
      unsigned char* out;
      str result = sized(4 * n, out);
      for (int i = 0; i < n; i++) {
        put_sample(out, 2 * i, static_cast<int16_t>(g726_decode(g726_decoder, in[i] & 0x0F)));
        put_sample(out, 2 * i + 1, static_cast<int16_t>(g726_decode(g726_decoder, in[i] >> 4)));
      }
      return result;
    }
    case codec_g722: {
      if (n == 0) return str();
      unsigned char* out;
      str result = sized(2 * n, out);
      for (int i = 0; i < n; i++) {
        int16_t s;
        g722_decode(g722, 1, in + i, &s);
        put_sample(out, i, s);
      }
      return result;
    }
    case codec_g729: {
      // Whole 10-byte frames; a shorter rest (an Annex B comfort-noise
      // frame) is ignored.
      int const frames = n / g729_frame_bytes;
      if (frames == 0) return str();
      unsigned char* out;
      str result = sized(frames * 2 * g729_frame_samples, out);
      for (int f = 0; f < frames; f++) {
        int16_t s[g729_frame_samples];
        g729_decode_frame(g729().decoder, in + f * g729_frame_bytes, s);
        std::memcpy(out + f * 2 * g729_frame_samples, s, sizeof s);
      }
      return result;
    }
    case codec_gsm: {
      if (n > 0) {
        str decoded;
        if (n % gsm_frame_bytes == 0) {
          int const frames = n / gsm_frame_bytes;
          unsigned char* out;
          decoded = sized(frames * 2 * gsm_frame_samples, out);
          for (int f = 0; f < frames; f++) {
            int16_t s[gsm_frame_samples];
            // A frame without the GSM signature decodes to silence.
            if (!gsm().decoder.decode_frame(in + f * gsm_frame_bytes, s)) std::memset(s, 0, sizeof s);
            std::memcpy(out + f * 2 * gsm_frame_samples, s, sizeof s);
          }
        } else {
          int const blocks = n / gsm_wav49_block_bytes;
          if (blocks > 0) {
            unsigned char* out;
            decoded = sized(blocks * 4 * gsm_frame_samples, out);
            for (int b = 0; b < blocks; b++) {
              int16_t s[2 * gsm_frame_samples];
              gsm().decoder.decode_wav49(in + b * gsm_wav49_block_bytes, s);
              std::memcpy(out + b * 4 * gsm_frame_samples, s, sizeof s);
            }
          }
        }
        pending_decoder = decoded;
      }
      str out;
      if (whole || pending_decoder.length() <= 160) {
        out = pending_decoder;
        pending_decoder = str();
      } else {
        out = pending_decoder.leftstr(160);
        pending_decoder = pending_decoder.midstr(160);
      }
      return out;
    }
    default:
      return ulaw_expand(payload);
  }
}

str codec::encode(int number, str const& samples) {
  if (number != codec_gsm && number != codec_g722) pending_encoder = str();
  int const count = samples.length() / 2;
  unsigned char const* in = samples.get_bytes();
  switch (number) {
    case codec_linear:
      return samples;
    case codec_l16:
      return l16_encode(samples);
    case codec_pcma:
      return ulaw_to_alaw(ulaw_compress(samples));
    case codec_cn:
      return str();
    case codec_g726: {
      int const pairs = count / 2;
      if (pairs == 0) return str();
      unsigned char* out;
      str result = sized(pairs, out);
      for (int i = 0; i < pairs; i++) {
        int const low = g726_encode(g726_encoder, sample_at(in, 2 * i));
        int const high = g726_encode(g726_encoder, sample_at(in, 2 * i + 1));
        out[i] = static_cast<unsigned char>(low | (high << 4));
      }
      return result;
    }
    case codec_g722: {
      if (count == 0) return str();
      unsigned char* out;
      str result = sized(count, out);
      for (int i = 0; i < count; i++) {
        int16_t const s = sample_at(in, i);
        g722_encode(g722, 1, &s, out + i);
      }
      return result;
    }
    case codec_g729: {
      // Whole 80-sample frames; samples after the last one are dropped.
      int const frames = count / g729_frame_samples;
      if (frames == 0) return str();
      unsigned char* out;
      str result = sized(frames * g729_frame_bytes, out);
      for (int f = 0; f < frames; f++) {
        int16_t s[g729_frame_samples];
        std::memcpy(s, in + f * 2 * g729_frame_samples, sizeof s);
        g729_encode_frame(g729().encoder, s, out + f * g729_frame_bytes);
      }
      return result;
    }
    case codec_gsm: {
      pending_encoder += samples;
      int const frame_bytes = 2 * gsm_frame_samples;
      int const frames = pending_encoder.length() / frame_bytes;
      if (frames == 0) return str();
      unsigned char* out;
      str result = sized(frames * gsm_frame_bytes, out);
      unsigned char const* pending = pending_encoder.get_bytes();
      for (int f = 0; f < frames; f++) {
        int16_t s[gsm_frame_samples];
        std::memcpy(s, pending + f * frame_bytes, sizeof s);
        gsm().encoder.encode_frame(s, out + f * gsm_frame_bytes);
      }
      pending_encoder = pending_encoder.midstr(frames * frame_bytes);
      return result;
    }
    default:
      return ulaw_compress(samples);
  }
}

}  // namespace vantrel
