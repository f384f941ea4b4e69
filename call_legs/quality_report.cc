// The voice-quality session report of a call port and the release after a
// missing ACK.
#include "call_legs/quality_report.h"

#include <time.h>

#include "call_legs/call_port.h"
#include "call_legs/port_table.h"
#include "call_legs/session_hooks.h"
#include "config/settings.h"
#include "engine_control/dialog_events.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "media/quality/rtcp_xr.h"
#include "net/interfaces.h"

namespace vantrel {

namespace {

// A VoIP-metrics block: 4-byte header and 32 bytes of fields.
constexpr int voip_metrics_block_bytes = 36;

str utc_text(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  tm u{};
  gmtime_r(&t, &u);
  return str_format("%04d-%02d-%02dT%02d:%02d:%02dZ", str::arg_int(u.tm_year + 1900), str::arg_int(u.tm_mon + 1),
                    str::arg_int(u.tm_mday), str::arg_int(u.tm_hour), str::arg_int(u.tm_min),
                    str::arg_int(u.tm_sec));
}

// Eight lower-case hex digits of a 4-byte SSRC (zeros when absent).
str ssrc_hex(str const& ssrc) {
  static char const digits[] = "0123456789abcdef";
  str out;
  for (int i = 0; i < 4; i++) {
    int b = ssrc[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

str address_text(str const& adr) { return adr.empty() ? str() : ip_adr_to_str(adr, 0); }

}  // namespace

str vq_sip_metrics(call_port const& port) {
  str out;
  auto add = [&out](str const& item) {
    if (!out.empty()) out += ' ';
    out += item;
  };
  if (!port.vq_ring_state.empty()) add(str("SVA=") + port.vq_ring_state);
  if (port.vq_setup_delay >= 0) add(str("SRD=") + str(port.vq_setup_delay, 0));
  if (port.vq_fail_count >= 0) add(str("SFC=") + str(port.vq_fail_count, 0));
  return out;
}

str vq_sip_term(call_port const& port) {
  str const& reason = port.disconnect_reason;
  str out("SDC=");
  out += reason == "oneway" ? "AM" : reason == "nomedia" ? "NM" : reason == "duration" ? "CO" : "OK";
  if (port.vq_disconnect_delay >= 0) out += str(" SDD=") + str(port.vq_disconnect_delay, 0);
  if (!port.vq_end_side.empty()) out += str(" SDR=") + port.vq_end_side;
  return out;
}

str vq_metrics_lines(str const& block, int jitter_ms) {
  // A block cut short by the peer is treated as absent rather than read
  // past its end.
  if (block.length() < voip_metrics_block_bytes) return str();
  return voip_metrics_text(block, jitter_ms);
}

str VQSessionReport(call_port const& port) {
  return VQSessionReport(port, static_cast<int64_t>(time(nullptr)), rtimestamp::now().ns());
}

str VQSessionReport(call_port const& port, int64_t wall_seconds, int64_t monotonic_ns) {
  str out("VQSessionReport: CallTerm\r\nLocalMetrics:\r\n");
  if (!port.connect_time.empty()) {
    int64_t elapsed = (monotonic_ns - port.connect_time.ns()) / 1000000000;
    if (elapsed < 0) elapsed = 0;
    out += str_format("Timestamps:START=%s STOP=%s\r\n", str::arg_str(utc_text(wall_seconds - elapsed)),
                      str::arg_str(utc_text(wall_seconds)));
  }
  out += str_format("CallID:%s\r\n", str::arg_str(port.call_id));
  out += str_format("FromID:%s\r\n", str::arg_str(port.remote_party.serialize()));
  out += str_format("ToID:%s\r\n", str::arg_str(port.local_party.serialize()));
  int const pt = port.send_codec >= 0 ? port.payload_map.payload_type_of(port.send_codec) : -1;
  if (pt >= 0) {
    str name = codec_name(port.send_codec).word(0, '/');
    int pps = port.packet_time > 0 ? 1000 / port.packet_time : 0;
    out += str_format("SessionDesc:PT=%d PD=%s SR=8000 FD=%d FO=%d FPP=1 PPS=%d PLC=3\r\n", str::arg_int(pt),
                      str::arg_str(name), str::arg_int(port.packet_time), str::arg_int(port.frame_octets),
                      str::arg_int(pps));
  }
  str const local_adr = port.rtp_source.adr.empty() ? str() : get_ip_adr(port.rtp_source.adr);
  int const local_port = port.rtp_local_port > 0 ? port.rtp_local_port : port.rtp_local_port6;
  out += str_format("LocalAddr:IP=%s PORT=%d SSRC=0x%s\r\n", str::arg_str(address_text(local_adr)),
                    str::arg_int(local_port), str::arg_str(ssrc_hex(port.local_ssrc)));
  out += str_format("RemoteAddr:IP=%s PORT=%d SSRC=0x%s\r\n", str::arg_str(address_text(port.rtp_source.adr)),
                    str::arg_int(port.rtp_source.port), str::arg_str(ssrc_hex(port.remote_ssrc)));
  out += str_format("x-UserAgent:%s/5.1.1\r\n", str::arg_str(ctrl_read_registry(setting::app_user_agent)));
  if (!port.incoming) out += str_format("x-SIPmetrics:%s\r\n", str::arg_str(vq_sip_metrics(port)));
  out += str_format("x-SIPterm:%s\r\n", str::arg_str(vq_sip_term(port)));
  out += vq_metrics_lines(port.xr_local_metrics, rtcp_xr_round_eighths(port.xr));
  str const remote = vq_metrics_lines(port.xr_remote_metrics, port.peer_jitter);
  if (!remote.empty()) {
    out += "RemoteMetrics:\r\n";
    out += remote;
    if (!port.peer_user_agent.empty()) out += str_format("x-UserAgent:%s\r\n", str::arg_str(port.peer_user_agent));
  }
  return out;
}

void ack_timeout_release(int index) {
  call_port* port = index >= 0 && index < call_port_count ? get_call_port(index) : nullptr;
  if (!port) return;
  port->disconnect_reason = "timeout";
  port->vq_end_side = "OR";
  out_dialog_hangup(index, port->disconnect_reason, VQSessionReport(*port));
  call_hook(legs_session_hook, &legs_session_hooks::erase_call_port, *port);
}

}  // namespace vantrel
