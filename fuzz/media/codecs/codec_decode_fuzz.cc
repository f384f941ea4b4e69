// Payloads from peers through every decoder of the codec object, and the
// output back through the encoders: no crash, no overflow, sizes as stated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/codecs/codec.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size < 1) return 0;
  static codec c;
  int const numbers[] = {codec_linear, codec_pcmu, codec_pcma, codec_gsm, codec_g726,
                         codec_g722,   codec_g729, codec_cn,   codec_l16, codec_telephone_event};
  int const number = numbers[data[0] % 10];
  bool const whole = (data[0] & 0x80) != 0;
  str const payload(data + 1, static_cast<int>(size - 1));
  str const samples = c.decode(number, payload, whole);
  // Bytes of audio per payload byte at most: a 10-byte G.729 frame gives
  // 160, a 33-byte GSM frame 320, a G.726 byte 4, G.711 and G.722 2. GSM
  // hands out what it kept of the payload before, handed out 160 bytes at a
  // time, so the bound covers both payloads.
  static int previous = 0;
  int const expansion = number == codec_g729 ? 16 : number == codec_gsm ? 10 : 4;
  if (samples.length() > expansion * (static_cast<int>(size) + previous) + 1280) abort();
  previous = static_cast<int>(size);
  str const again = c.encode(number, samples);
  (void)again;
  return 0;
}
