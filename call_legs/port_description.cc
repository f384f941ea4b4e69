// Writing the call port's own session description.
#include "call_legs/port_description.h"

#include "call_legs/call_port.h"
#include "config/settings.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/random.h"

namespace vantrel {

namespace {

str crypto_line(call_port const& port) {
  return str_format("a=crypto:%d %s inline:%s", str::arg_int(port.crypto_tag), str::arg_str(port.crypto_suite),
                    str::arg_str(base64_encode(port.local_key, 0)));
}

// One a=rtcp-xr line of the blocks the port offers; empty when none.
str rtcp_xr_line(call_port const& port) {
  struct block {
    int on;
    char const* text;
  };
  block const blocks[] = {
      {port.xr_loss_rle, "pkt-loss-rle"},       {port.xr_dup_rle, "pkt-dup-rle"},
      {port.xr_rcpt_times, "pkt-rcpt-times"},   {port.xr_rcvr_rtt, "rcvr-rtt=all"},
      {port.xr_stat_summary, "stat-summary=loss,dup,jitt"}, {port.xr_voip_metrics, "voip-metrics"},
  };
  str line;
  for (block const& b : blocks) {
    if (!b.on) continue;
    line += line.empty() ? "a=rtcp-xr:" : " ";
    line += b.text;
  }
  return line;
}

// The direction answering the peer's last one: its send-only is our
// receive-only and the other way round.
str answer_direction(call_port const& port) {
  str direction("sendrecv");
  for (m_line const& m : port.remote_sdp.media_lines) {
    if (m.media != "audio") continue;
    if (m.direction == sdp_sendonly) {
      direction = "recvonly";
    } else if (m.direction == sdp_recvonly) {
      direction = "sendonly";
    } else if (m.direction == sdp_inactive) {
      direction = "inactive";
    }
  }
  return direction;
}

}  // namespace

void init_local_sdp(call_port& port) {
  port.local_sdp = sdp();
  port.local_sdp.origin_user = "-";
  port.local_sdp.session_name = "-";
  port.local_sdp.origin_address = "{x-pre-adrs}";
  port.local_sdp.connection_address = "{x-pre-adrs}";
  port.local_sdp.timing = "0 0";
  port.local_sdp.bandwidth.clear();
  port.local_sdp.attributes.clear();
  m_line audio;
  audio.media = "audio";
  audio.port = "{x-pre-lport}";
  audio.protocol = port.media_profile;
  port.local_sdp.media_lines.push_back(audio);
  port.local_sdp_mark.clear();
  port.local_key = random_bytes(30);
  port.crypto_tag = 1;
  port.crypto_suite = "AES_CM_128_HMAC_SHA1_32";
  // The RTCP-XR blocks offered, as the settings enable them (same test as
  // the media layer's own offer text).
  auto enabled = [](int index) { return ctrl_read_registry(index).trim(" \t").equal_nocase("true") ? 1 : 0; };
  port.rtcp_xr_offer = 1;
  port.xr_loss_rle = enabled(setting::rtcp_loss_rle);
  port.xr_dup_rle = enabled(setting::rtcp_dup_rle);
  port.xr_rcpt_times = enabled(setting::rtcp_rcpt_times);
  port.xr_rcvr_rtt = enabled(setting::rtcp_rcvr_rtt);
  port.xr_stat_summary = enabled(setting::rtcp_stat_summary);
  port.xr_voip_metrics = enabled(setting::rtcp_voip_metrics);
}

void write_audio_line(call_port& port) {
  str const ptime_setting = ctrl_read_registry(setting::packet_size);
  bool const always_ptime = ctrl_read_registry(setting::always_send_ptime) == "true";
  str const direction = answer_direction(port);
  for (m_line& m : port.local_sdp.media_lines) {
    if (m.media != "audio") continue;
    m.formats.clear();
    m.attributes.clear();
    if (!port.local_key.empty()) {
      m.attributes.push_back(crypto_line(port));
      m.protocol = port.media_profile;
    }
    for (int codec : port.available_codecs) {
      int pt = port.payload_map.payload_type_of(codec);
      if (pt < 0) pt = default_payload_type_of(codec);
      if (pt < 0) continue;
      m.attributes.push_back(str_format("a=rtpmap:%d %s", str::arg_int(pt), str::arg_str(codec_name(codec))));
      m.formats.push_back(str(pt, 0));
      if (codec == codec_telephone_event) {
        m.attributes.push_back(str_format("a=fmtp:%d 0-16", str::arg_int(pt)));
      } else if (codec == codec_g729) {
        m.attributes.push_back(str_format("a=fmtp:%d annexb=no", str::arg_int(pt)));
      }
    }
    if (!port.ptime.empty()) {
      m.attributes.push_back(str("a=ptime:") + port.ptime);
    } else if (always_ptime && !ptime_setting.empty()) {
      m.attributes.push_back(str("a=ptime:") + ptime_setting);
    }
    if (port.rtcp_xr_offer) {
      str xr = rtcp_xr_line(port);
      if (!xr.empty()) m.attributes.push_back(xr);
    }
    m.attributes.push_back(str("a=") + direction);
  }
}

void refresh_crypto_lines(call_port& port) {
  str const line = crypto_line(port);
  for (m_line& m : port.local_sdp.media_lines) {
    if (m.media != "audio") continue;
    for (str& a : m.attributes) {
      if (a.length() >= 9 && a.leftstr(9) == "a=crypto:") a = line;
    }
  }
}

}  // namespace vantrel
