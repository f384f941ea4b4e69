#pragma once
// `codec`: the coding state of one media stream, turning RTP payloads of any
// supported codec into 16-bit linear samples at 8 kHz (host order) and back.
// It dispatches on the internal codec number (codec_numbers.h). G.711 is
// done with tables, G.726 and G.722 keep their state here, GSM 06.10 frames
// go through the GSM coder, G.729 frames through the G.729 coder (one record
// per direction), L16 is big-endian on the wire.
// Thread-safety: none of its own; each object is used on one thread (the
// media thread, under srv_run_mutex).

#include <memory>

#include "foundation/str.h"
#include "media/codecs/codec_numbers.h"
#include "media/codecs/g729.h"
#include "media/codecs/g722.h"
#include "media/codecs/g726.h"
#include "media/codecs/gsm0610.h"

namespace vantrel {

class codec {
 public:
  codec();
  // A copy does not copy any state: it is a freshly constructed object;
  // assignment likewise leaves the target fresh.
  codec(codec const&);
  codec& operator=(codec const&);
  ~codec();

  // Resets both GSM states and both G.729 states. The G.726 and G.722
  // states and the pending samples stay as they are.
  void reset();
  // Before the first packet of a talkspurt: a fresh encoder for GSM and
  // G.729; any other codec: nothing.
  void reset_codec(int number);

  // An RTP payload to linear samples. `whole` matters only for GSM: set, all
  // decoded audio is handed out; clear, 10 ms (160 bytes) and the rest stays
  // pending for calls with an empty payload.
  str decode(int number, str const& payload, bool whole);
  // Linear samples to an RTP payload. GSM keeps the samples that do not fill
  // a 20 ms frame for the next call.
  str encode(int number, str const& samples);
  // Whether a codec number carries audio that this object codes.
  static bool valid_media_type(int number);

  str pending_encoder;  // linear samples not yet filling a GSM frame
  str pending_decoder;  // decoded GSM audio not yet handed out
  g726 g726_encoder{4};
  g726 g726_decoder{4};
  g722_state g722;

 private:
  // The GSM and G.729 states (about 9 kB together) are made at their first
  // use: most streams never use them, and every call port holds two codec
  // objects from the start. A state not made yet is a fresh one, which a
  // reset leaves as it is.
  struct gsm_states {
    gsm_decoder decoder;
    gsm_encoder encoder;
  };
  struct g729_states {
    g729_state encoder;
    g729_state decoder;
  };
  gsm_states& gsm();
  g729_states& g729();
  std::unique_ptr<gsm_states> gsm_;
  std::unique_ptr<g729_states> g729_;
};

}  // namespace vantrel
