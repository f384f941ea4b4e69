// Fuzz target: datagrams on a call port's RTP and RTCP sockets. The first
// byte picks the socket (bit 0: RTCP), SRTP/SRTCP (bit 1) and an MKI of 4
// bytes (bit 2); the rest is the datagram. Every detector, the reorder
// buffer and the conversion to events run, so every length the receive
// path reads is exercised.
#include <cstddef>
#include <cstdint>

#include "call_legs/call_port.h"
#include "call_legs/port_table.h"
#include "call_legs/rtcp.h"
#include "call_legs/rtp_receive.h"
#include "config/run_mutex.h"
#include "media/codecs/codec_numbers.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  static bool ready = [] {
    init_codec_table();
    // The received audio and events of the linked side go nowhere.
    legs_receive_hook.install({
        .push_received_frame = [](call_port&, str const&) {},
        .start_event = [](call_port&, int, uint32_t, str const&, int) {},
        .end_event = [](call_port&, int) {},
    });
    return true;
  }();
  (void)ready;
  mutex_guard guard(srv_run_mutex, "fuzz", __LINE__);
  int const mode = data[0];
  str const datagram(data + 1, static_cast<int>(size - 1));
  call_port& p = *get_call_port(7);
  call_port& d = *get_call_port(8);
  p.index = 7;
  d.index = 8;
  reset_receive_state(p);
  for (int pt : {0, 3, 8, 9, 18}) p.payload_map.add(pt, default_codec_of(pt));
  p.payload_map.add(101, codec_telephone_event);
  p.payload_map.add(120, codec_linear);
  p.inband_dtmf = p.fax_detection = p.hangup_tone_detection = 1;
  p.listeners = {9};
  p.linked_ports = {8};
  d.dtmf_as_events = 1;
  d.payload_map = p.payload_map;
  p.remote_key.clear();
  if (mode & 2) {
    p.remote_key = str("0123456789abcdefghijklmnopqrst", 30);
    static_cast<void>(p.srtp.receive.set_suite("AES_CM_128_HMAC_SHA1_80"));
    p.srtp.receive.set_key(p.remote_key.leftstr(16), p.remote_key.midstr(16, 14), str('\0', 4));
    p.srtp.receive.rx_mki_length = (mode & 4) ? 4 : 0;
  }
  ip_port const source(str("\x7F\x00\x00\x01", 4), 4000);
  rtimestamp const now = rtimestamp::now();
  // Twice: the second copy goes the duplicate and stream paths.
  for (int k = 0; k < 2; k++) {
    if (mode & 1)
      receive_rtcp(p, datagram, source, now);
    else
      receive_rtp(p, datagram, source, now + static_cast<int64_t>(k) * 200000000, 1234);
  }
  p.rtp_timer.clear();
  p.linked_ports.clear();
  p.listeners.clear();
  for (auto& b : d.outgoing) b.reset();
  p.index = -1;
  d.index = -1;
  return 0;
}
