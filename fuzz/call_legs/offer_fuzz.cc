// Fuzz target: a peer's session description applied to a call port (over
// TLS, so crypto values are read), then the port's answer written and
// printed, and the input read as a VoIP-metrics block of the quality report.
#include <cstddef>
#include <cstdint>

#include "call_legs/call_port.h"
#include "call_legs/codecs.h"
#include "call_legs/port_description.h"
#include "call_legs/port_table.h"
#include "call_legs/quality_report.h"
#include "call_legs/sdp_offer_answer.h"
#include "call_legs/session_hooks.h"
#include "media/codecs/codec_numbers.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  static bool ready = [] {
    init_codec_table();
    // The send codec is stored on the port; no destination is computed.
    legs_session_hook.install({.set_send_codec = [](call_port& p, int codec) { p.send_codec = codec; },
                               .update_rtp_destination = [](call_port&) {}});
    return true;
  }();
  (void)ready;
  str const text(data, static_cast<int>(size));
  call_port& p = *get_call_port(7);
  p.index = 7;
  init_local_sdp(p);
  p.codec_prefs = default_codec_list();
  p.sdp_state = static_cast<int>(size % 4);  // offers and answers alike
  static_cast<void>(process_sdp(p, sdp(text), true));
  update_codecs(p);
  write_audio_line(p);
  choose_codec_from_answer(p);
  (void)p.local_sdp.serialize(1);
  (void)vq_metrics_lines(text, 3);
  p.linked_ports.clear();
  p.index = -1;
  return 0;
}
