// A typical offer applied to a call port and the port's answer written, per
// second; beside it the bare parse of the same description.
#include <benchmark/benchmark.h>

#include "call_legs/call_port.h"
#include "call_legs/codecs.h"
#include "call_legs/port_description.h"
#include "call_legs/port_table.h"
#include "call_legs/sdp_offer_answer.h"
#include "call_legs/session_hooks.h"
#include "config/settings.h"
#include "media/codecs/codec_numbers.h"

namespace vantrel {
namespace {

str const offer_text(
    "v=0\r\n"
    "o=alice 2890844526 2890844526 IN IP4 192.168.1.10\r\n"
    "s=-\r\n"
    "c=IN IP4 192.168.1.10\r\n"
    "t=0 0\r\n"
    "m=audio 49170 RTP/AVP 0 8 101\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\n"
    "a=ptime:20\r\n"
    "a=sendrecv\r\n");

void set_up() {
  ctrl_write_setting(setting::codec_preference, str("0 8 9 18 2 3"));
  ctrl_write_setting(setting::packet_size, str("20"));
  ctrl_write_setting(setting::search_audio, str("false"));
  init_codec_table();
  // The send codec is stored on the port; no RTP destination is computed.
  legs_session_hook.install({.set_send_codec = [](call_port& p, int codec) { p.send_codec = codec; },
                             .update_rtp_destination = [](call_port&) {}});
}

void parse_offer(benchmark::State& state) {
  for (auto _ : state) {
    sdp d(offer_text);
    benchmark::DoNotOptimize(d.media_lines);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parse_offer);

void process_offer_and_write_answer(benchmark::State& state) {
  set_up();
  call_port& p = *get_call_port(1);
  p.index = 1;
  init_local_sdp(p);
  p.codec_prefs = default_codec_list();
  sdp const offer(offer_text);
  for (auto _ : state) {
    p.sdp_state = 0;
    static_cast<void>(process_sdp(p, offer, false));
    update_codecs(p);
    write_audio_line(p);
    benchmark::DoNotOptimize(p.local_sdp.media_lines);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(process_offer_and_write_answer);

}  // namespace
}  // namespace vantrel
