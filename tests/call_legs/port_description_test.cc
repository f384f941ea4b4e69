// The port's own description: the default offer, answers to offers, the
// echoed packet time, the mirrored direction, payload types taken from the
// call, RTCP-XR lines and the crypto line.
#include "call_legs/port_description.h"

#include "call_legs/codecs.h"
#include "call_legs/sdp_offer_answer.h"
#include "foundation/encoding.h"
#include "session_fixture.h"

namespace vantrel {
namespace {

class port_description : public session_test {};

std::string head(call_port const& p) {
  std::string id(p.local_sdp.session_id.view());
  std::string version(p.local_sdp.session_version.view());
  return "v=0\r\no=- " + id + " " + version +
         " IN {x-pre-ipv} {x-pre-adrs}\r\ns=-\r\nc=IN {x-pre-ipv} {x-pre-adrs}\r\nt=0 0\r\n";
}

std::string text(call_port const& p, int crypto) { return std::string(p.local_sdp.serialize(crypto).view()); }

TEST_F(port_description, default_offer) {
  call_port& p = port(1);
  EXPECT_EQ(p.local_sdp.session_id, p.local_sdp.session_version);
  update_codecs(p);
  write_audio_line(p);
  std::string const key(base64_encode(p.local_key, 0).view());
  ASSERT_EQ(key.size(), 40u);
  std::string const lines =
      "a=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:9 G722/8000\r\n"
      "a=rtpmap:18 G729/8000\r\na=fmtp:18 annexb=no\r\n"
      "a=rtpmap:2 G726-32/8000\r\na=rtpmap:3 GSM/8000\r\n"
      "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\n"
      "a=rtcp-xr:rcvr-rtt=all voip-metrics\r\na=sendrecv\r\n";
  EXPECT_EQ(text(p, 1), head(p) + "m=audio {x-pre-lport} RTP/AVP 0 8 9 18 2 3 101\r\n" +
                            "a=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:" + key + "\r\n" + lines);
  // Without TLS the printer leaves the key out.
  EXPECT_EQ(text(p, 0), head(p) + "m=audio {x-pre-lport} RTP/AVP 0 8 9 18 2 3 101\r\n" + lines);
}

sdp peer(std::vector<std::string> media) {
  std::vector<std::string> lines = {"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "c=IN IP4 192.0.2.1", "t=0 0"};
  lines.insert(lines.end(), media.begin(), media.end());
  return sdp(sdp_text(lines));
}

TEST_F(port_description, answers_to_offers) {
  ctrl_write_setting(setting::rtcp_rcvr_rtt, "false");
  ctrl_write_setting(setting::rtcp_voip_metrics, "false");
  struct row {
    char const* name;
    std::vector<std::string> offer;
    char const* always_ptime;
    std::string expected;  // from the m= line on
  };
  row const rows[] = {
      {"events on 96 keep 96, ptime echoed, hold mirrored",
       {"m=audio 4000 RTP/AVP 0 96", "a=rtpmap:96 telephone-event/8000", "a=ptime:30", "a=sendonly"}, "false",
       "m=audio {x-pre-lport} RTP/AVP 0 96\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:96 telephone-event/8000\r\n"
       "a=fmtp:96 0-16\r\na=ptime:30\r\na=recvonly\r\n"},
      {"ptime sent when always_send_ptime", {"m=audio 4000 RTP/AVP 8", "a=recvonly"}, "true",
       "m=audio {x-pre-lport} RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=ptime:20\r\na=sendonly\r\n"},
      {"inactive stays inactive", {"m=audio 4000 RTP/AVP 9 0", "a=inactive"}, "false",
       "m=audio {x-pre-lport} RTP/AVP 0 9\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:9 G722/8000\r\na=inactive\r\n"},
  };
  for (row const& r : rows) {
    reset_call_port_table();
    ctrl_write_setting(setting::always_send_ptime, r.always_ptime);
    call_port& p = port(1);
    static_cast<void>(process_sdp(p, peer(r.offer), false));  // no TLS: no key, so no crypto line
    update_codecs(p);
    write_audio_line(p);
    EXPECT_EQ(text(p, 1), head(p) + r.expected) << r.name;
    EXPECT_EQ(std::string(p.local_sdp.media_lines[0].protocol.view()), "RTP/AVP") << r.name;
  }
}

TEST_F(port_description, key_emptied_keeps_protocol_and_new_key_refreshes_line) {
  call_port& p = port(1);
  p.media_profile = "RTP/SAVP";
  update_codecs(p);
  write_audio_line(p);
  EXPECT_EQ(std::string(p.local_sdp.media_lines[0].protocol.view()), "RTP/SAVP");
  str const old_line = p.local_sdp.media_lines[0].attributes[0];
  p.local_key = str('\x55', 30);
  refresh_crypto_lines(p);
  EXPECT_EQ(std::string(p.local_sdp.media_lines[0].attributes[0].view()),
            "a=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:" + std::string(base64_encode(str('\x55', 30), 0).view()));
  EXPECT_NE(p.local_sdp.media_lines[0].attributes[0], old_line);

  p.local_key.clear();
  p.media_profile = "RTP/AVP";
  write_audio_line(p);
  EXPECT_EQ(std::string(p.local_sdp.media_lines[0].protocol.view()), "RTP/SAVP");
  EXPECT_EQ(text(p, 1).find("a=crypto"), std::string::npos);
}

TEST_F(port_description, rtcp_xr_blocks_and_empty_codec_list) {
  call_port& p = port(1);
  p.xr_loss_rle = p.xr_stat_summary = 1;
  p.xr_rcvr_rtt = p.xr_voip_metrics = 0;
  p.available_codecs = {codec_pcmu};
  write_audio_line(p);
  EXPECT_NE(text(p, 0).find("a=rtcp-xr:pkt-loss-rle stat-summary=loss,dup,jitt\r\n"), std::string::npos);
  p.xr_loss_rle = p.xr_stat_summary = 0;
  write_audio_line(p);
  EXPECT_EQ(text(p, 0).find("rtcp-xr"), std::string::npos);
  p.available_codecs.clear();
  write_audio_line(p);
  EXPECT_NE(text(p, 0).find("m=audio {x-pre-lport} RTP/AVP 0\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
