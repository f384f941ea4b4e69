// Applying a peer's description to a port: payload pairs and offer order,
// packet time, SRTP keys, RTCP destination, connection lines, in-band DTMF,
// the send codec of an answer, old-style hold and the relay to linked ports.
#include "call_legs/sdp_offer_answer.h"

#include "../net/log_capture.h"
#include "foundation/address.h"
#include "foundation/encoding.h"
#include "session_fixture.h"

namespace vantrel {
namespace {

using list = std::vector<std::string>;

class offer_answer : public session_test {};

// A 40-character key text of `n` bytes.
str key_text(int n) {
  str key;
  for (int i = 0; i < n; i++) key += static_cast<char>(i + 1);
  return base64_encode(key, 0);
}

sdp offer(std::vector<std::string> media) {
  std::vector<std::string> lines = {"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "c=IN IP4 192.0.2.1", "t=0 0"};
  lines.insert(lines.end(), media.begin(), media.end());
  return sdp(sdp_text(lines));
}

TEST_F(offer_answer, payload_pairs_and_offer_order) {
  call_port& p = port(1);
  EXPECT_EQ(process_sdp(p, offer({"m=audio 4000 RTP/AVP 0 8 101", "a=rtpmap:101 telephone-event/8000"}), false), 1);
  EXPECT_EQ(p.sdp_state, 1);
  EXPECT_EQ(p.payload_map.codec_of(0), codec_pcmu);
  EXPECT_EQ(p.payload_map.codec_of(8), codec_pcma);
  EXPECT_EQ(p.payload_map.codec_of(101), codec_telephone_event);
  EXPECT_EQ(names(p.payload_map.order), (list{"PCMU", "PCMA", "telephone-event"}));
  EXPECT_EQ(p.inband_dtmf, 0);
  EXPECT_EQ(p.sdp_dest, ip_port(parse_ip_adr("192.0.2.1"), 4000));

  // A second payload type for a codec already mapped is ignored; so is an
  // rtpmap whose payload type is no number.
  static_cast<void>(process_sdp(p, offer({"m=audio 4000 RTP/AVP 0 96", "a=rtpmap:96 PCMU/8000", "a=rtpmap:x8 GSM/8000"}), false));
  EXPECT_EQ(p.payload_map.payload_type_of(codec_pcmu), 0);
  EXPECT_EQ(p.payload_map.codec_of(96), -1);
  EXPECT_EQ(p.payload_map.payload_type_of(codec_gsm), -1);
  EXPECT_EQ(names(p.payload_map.order), (list{"PCMU"}));
}

TEST_F(offer_answer, only_the_first_rtp_audio_line_counts) {
  call_port& p = port(1);
  static_cast<void>(process_sdp(p, offer({"m=video 5000 RTP/AVP 31", "m=audio 4000 RTP/AVP 8", "m=audio 4100 RTP/AVP 0"}), false));
  EXPECT_EQ(names(p.payload_map.order), (list{"PCMA"}));
  EXPECT_EQ(p.sdp_dest.port, 4000);
}

TEST_F(offer_answer, packet_time) {
  struct row {
    char const* value;
    int packet_time;
    char const* echoed;
  };
  // Above 150 ms a packet holds more frames than an outgoing buffer keeps.
  row const rows[] = {{"30", 30, "30"}, {"25", 20, ""}, {"200", 20, ""}, {"150", 150, "150"}, {"0", 20, ""}};
  log_capture logs;
  for (row const& r : rows) {
    call_port& p = port(1);
    static_cast<void>(process_sdp(p, offer({"m=audio 4000 RTP/AVP 0", std::string("a=ptime:") + r.value}), false));
    EXPECT_EQ(p.packet_time, r.packet_time) << r.value;
    EXPECT_EQ(std::string(p.ptime.view()), r.echoed) << r.value;
  }
  EXPECT_EQ(logs.count("Cannot process ptime 25"), 1);
  EXPECT_EQ(logs.count("Cannot process ptime 200"), 1);
  EXPECT_EQ(logs.count("Set packet length to 30"), 1);
}

TEST_F(offer_answer, crypto_values) {
  std::string const k30(key_text(30).view());
  struct row {
    char const* name;
    std::vector<std::string> lines;
    char const* suite;  // accepted suite, "" for none
    int tag;
    int tag_length;
    int mki_length;
  };
  row const rows[] = {
      {"unknown suite then _80",
       {"a=crypto:1 F8_128_HMAC_SHA1_80 inline:" + k30, "a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:" + k30},
       "AES_CM_128_HMAC_SHA1_80", 2, 10, 0},
      {"_32", {"a=crypto:3 AES_CM_128_HMAC_SHA1_32 inline:" + k30}, "AES_CM_128_HMAC_SHA1_32", 3, 4, 0},
      {"29-byte key refused", {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + std::string(key_text(29).view())}, "",
       0, 0, 0},
      {"31-byte key refused", {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + std::string(key_text(31).view())}, "",
       0, 0, 0},
      {"MKI 1:4 taken", {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + k30 + "|2^20|1:4"},
       "AES_CM_128_HMAC_SHA1_80", 1, 10, 4},
      {"MKI length 0 refused, next value taken",
       {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + k30 + "|2^20|1:0",
        "a=crypto:5 AES_CM_128_HMAC_SHA1_32 inline:" + k30},
       "AES_CM_128_HMAC_SHA1_32", 5, 4, 0},
      {"MKI length 129 refused", {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + k30 + "|1:129"}, "", 0, 0, 0},
  };
  for (row const& r : rows) {
    reset_call_port_table();
    call_port& p = port(1);
    std::vector<std::string> media = {"m=audio 4000 RTP/SAVP 0"};
    media.insert(media.end(), r.lines.begin(), r.lines.end());
    static_cast<void>(process_sdp(p, offer(media), true));
    if (!*r.suite) {
      EXPECT_TRUE(p.remote_key.empty()) << r.name;
      EXPECT_TRUE(p.local_key.empty()) << r.name << ": the answer must carry no key";
      continue;
    }
    EXPECT_EQ(std::string(p.crypto_suite.view()), r.suite) << r.name;
    EXPECT_EQ(p.crypto_tag, r.tag) << r.name;
    EXPECT_EQ(p.remote_key.length(), 30) << r.name;
    EXPECT_EQ(p.srtp.receive.keyed, 1) << r.name;
    EXPECT_EQ(p.srtp.receive.tag_length, r.tag_length) << r.name;
    EXPECT_EQ(p.srtp.send.tag_length, r.tag_length) << r.name;
    EXPECT_EQ(p.srtp.receive.rx_mki_length, r.mki_length) << r.name;
    EXPECT_EQ(std::string(p.media_profile.view()), "RTP/SAVP") << r.name;
    EXPECT_EQ(p.local_key.length(), 30) << r.name;
  }
}

TEST_F(offer_answer, crypto_needs_tls_and_a_new_key_only) {
  call_port& p = port(1);
  std::string const line = "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + std::string(key_text(30).view());
  static_cast<void>(process_sdp(p, offer({"m=audio 4000 RTP/SAVP 0", line}), false));
  EXPECT_TRUE(p.remote_key.empty());
  static_cast<void>(process_sdp(p, offer({"m=audio 4000 RTP/SAVP 0", line}), true));
  ASSERT_EQ(p.remote_key.length(), 30);
  // The same key again does not restart the receive context.
  p.srtp.receive.roc = 7;
  static_cast<void>(process_sdp(p, offer({"m=audio 4000 RTP/SAVP 0", line}), true));
  EXPECT_EQ(p.srtp.receive.roc, 7u);
  // A description without an acceptable line keeps the old key.
  static_cast<void>(process_sdp(p, offer({"m=audio 4000 RTP/SAVP 0"}), true));
  EXPECT_EQ(p.remote_key.length(), 30);
}

TEST_F(offer_answer, an_answer_with_a_key_to_a_plain_offer_stays_plain) {
  // A callee whose SRTP is optional answered the plain offer with a key of
  // its own and sent plain RTP: the port took the key, refused every packet
  // and its caller heard nothing. An answer to an offer that carried a key
  // takes the answer's key as before.
  std::string const line = "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + std::string(key_text(30).view());
  call_port& p = port(1);
  p.local_key.clear();
  p.sdp_state = 3;
  static_cast<void>(process_sdp(p, offer({"m=audio 4000 RTP/AVP 0", line}), true));
  EXPECT_EQ(p.sdp_state, 2);
  EXPECT_TRUE(p.remote_key.empty());
  EXPECT_EQ(p.srtp.receive.keyed, 0);
  EXPECT_TRUE(p.local_key.empty());

  call_port& q = port(2);
  ASSERT_EQ(q.local_key.length(), 30);
  q.sdp_state = 3;
  static_cast<void>(process_sdp(q, offer({"m=audio 4000 RTP/SAVP 0", line}), true));
  EXPECT_EQ(q.remote_key.length(), 30);
  EXPECT_EQ(q.local_key.length(), 30);
}

TEST_F(offer_answer, rtcp_destination_and_connection_lines) {
  struct row {
    char const* name;
    std::vector<std::string> media;
    char const* media_address;
    char const* rtcp_address;
    int rtcp_port;
  };
  row const rows[] = {
      {"rtcp port only", {"m=audio 4000 RTP/AVP 0", "a=rtcp:4001"}, "192.0.2.1", "192.0.2.1", 4001},
      {"no rtcp attribute", {"m=audio 4000 RTP/AVP 0"}, "192.0.2.1", "192.0.2.1", 4001},
      {"rtcp with address", {"m=audio 4000 RTP/AVP 0", "a=rtcp:5005 in ip4 198.51.100.7"}, "192.0.2.1",
       "198.51.100.7", 5005},
      {"media-level c= line", {"m=audio 4000 RTP/AVP 0", "c=IN IP6 2001:db8::5"}, "2001:db8::5", "2001:db8::5", 4001},
  };
  for (row const& r : rows) {
    call_port& p = port(1);
    static_cast<void>(process_sdp(p, offer(r.media), false));
    EXPECT_EQ(p.sdp_dest.adr, parse_ip_adr(r.media_address)) << r.name;
    EXPECT_EQ(p.rtcp_dest, ip_port(parse_ip_adr(r.rtcp_address), r.rtcp_port)) << r.name;
  }
  EXPECT_EQ(calls().back(), "update_rtp_destination 1");
}

TEST_F(offer_answer, media_ports_out_of_range_refuse_the_description) {
  // Fuzzing found "m=audio 2147483647" overflowing int where the RTCP port
  // was derived from it. Such a description is refused whole and nothing
  // of it is taken; RTCP goes to the next port only where there is one.
  struct row {
    std::vector<std::string> media;
    int result;
    int media_port;
    int rtcp_port;
  };
  row const rows[] = {
      {{"m=audio 2147483647 RTP/AVP 0"}, 0, 0, 0},
      {{"m=audio 65536 RTP/AVP 0"}, 0, 0, 0},
      {{"m=audio -4000 RTP/AVP 0"}, 0, 0, 0},
      {{"m=audio 40x0 RTP/AVP 0"}, 0, 0, 0},
      {{"m=audio 4000 RTP/AVP 0", "a=rtcp:2147483647"}, 0, 0, 0},
      {{"m=audio 4000 RTP/AVP 0", "a=rtcp:0"}, 0, 0, 0},
      {{"m=audio 4000 RTP/AVP 0", "m=video 99999 RTP/AVP 31"}, 0, 0, 0},
      {{"m=audio 65535 RTP/AVP 0"}, 1, 65535, 0},
      {{"m=audio 4000/2 RTP/AVP 0"}, 1, 4000, 4001},
      {{"m=audio 0 RTP/AVP 0"}, 1, 0, 0},  // a declined stream (RFC 3264)
      {{"m=audio 4000 RTP/AVP 0", "a=rtcp:65535"}, 1, 4000, 65535},
  };
  for (row const& r : rows) {
    call_port& p = port(1);
    p.sdp_state = 0;
    p.sdp_dest = ip_port();
    p.rtcp_dest = ip_port();
    std::string const name = r.media.back();
    EXPECT_EQ(process_sdp(p, offer(r.media), false), r.result) << name;
    EXPECT_EQ(p.sdp_dest.port, r.media_port) << name;
    EXPECT_EQ(p.rtcp_dest.port, r.rtcp_port) << name;
    EXPECT_EQ(p.sdp_state, r.result) << name;  // a refused offer leaves the state
  }
}

TEST_F(offer_answer, peer_rtcp_xr_blocks_reach_the_statistics) {
  call_port& p = port(1);
  static_cast<void>(process_sdp(p, offer({"m=audio 4000 RTP/AVP 0", "a=rtcp-xr:stat-summary voip-metrics \t"}), false));
  EXPECT_EQ(p.xr.want_stat_summary, 1);
  EXPECT_EQ(p.xr.want_voip_metrics, 1);
  static_cast<void>(process_sdp(p, offer({"m=audio 4000 RTP/AVP 0", "a=RTCP-XR:pkt-loss-rle"}), false));
  EXPECT_EQ(p.xr.want_voip_metrics, 0);
  EXPECT_GT(p.xr.loss_rle_max, 0);
}

TEST_F(offer_answer, inband_dtmf_by_mode) {
  struct row {
    char const* mode;
    bool events_offered;
    int inband;
  };
  row const rows[] = {{"", true, 0},       {"", false, 1},      {"true", true, 1},
                      {"false", false, 0}, {"auto", false, 1}, {"TRUE", true, 0}};
  for (row const& r : rows) {
    call_port& p = port(1);
    p.dtmf_mode = r.mode;
    std::vector<std::string> media = {r.events_offered ? "m=audio 4000 RTP/AVP 0 101" : "m=audio 4000 RTP/AVP 0"};
    if (r.events_offered) media.push_back("a=rtpmap:101 telephone-event/8000");
    static_cast<void>(process_sdp(p, offer(media), false));
    EXPECT_EQ(p.inband_dtmf, r.inband) << r.mode << " " << r.events_offered;
  }
}

TEST_F(offer_answer, answer_picks_send_codec_offer_does_not) {
  call_port& p = port(1);
  p.sdp_state = 3;
  static_cast<void>(process_sdp(p, offer({"m=audio 4000 RTP/AVP 8 0"}), false));
  EXPECT_EQ(p.sdp_state, 2);
  EXPECT_EQ(p.send_codec, codec_pcma);
  list const sent = events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("<sns:RtpSendCodec><Call-ID>1</Call-ID><Codec>PCMA/8000</Codec></sns:RtpSendCodec>"),
            std::string::npos)
      << sent[0];

  call_port& q = port(2);
  static_cast<void>(process_sdp(q, offer({"m=audio 4000 RTP/AVP 8 0"}), false));
  EXPECT_EQ(q.sdp_state, 1);
  EXPECT_EQ(q.send_codec, -1);
}

TEST_F(offer_answer, zero_address_is_old_style_hold) {
  struct row {
    int state_before;
    int web_gateway;
    char const* direction;
  };
  row const rows[] = {{5, 0, "sendonly"}, {5, 1, ""}, {3, 0, ""}};
  for (row const& r : rows) {
    call_port& p = port(1);
    p.sdp_state = r.state_before;
    p.via_web_gateway = r.web_gateway;
    sdp d(sdp_text({"v=0", "o=- 1 2 IN IP4 0.0.0.0", "s=-", "c=IN IP4 0.0.0.0", "t=0 0", "m=audio 4000 RTP/AVP 0"}));
    static_cast<void>(process_sdp(p, d, false));
    EXPECT_EQ(std::string(p.remote_sdp.get_audio_direction().view()), r.direction) << r.state_before;
  }
}

TEST_F(offer_answer, description_without_audio_keeps_rtp_port) {
  call_port& p = port(1);
  static_cast<void>(process_sdp(p, offer({"m=audio 4000 RTP/AVP 0"}), false));
  static_cast<void>(process_sdp(p, offer({"m=video 5000 RTP/AVP 31"}), false));
  EXPECT_TRUE(p.payload_map.order.empty());
  EXPECT_EQ(p.sdp_dest.port, 4000);
  EXPECT_EQ(p.rtcp_dest.port, 4001);
}

TEST_F(offer_answer, state_and_mark) {
  struct row {
    int before;
    int after_receive;
    char const* mark;  // mark_offer_answer in the state before
  };
  row const rows[] = {{0, 1, ""}, {1, 1, ""}, {2, 1, ""}, {3, 2, "offer"}, {4, 1, "answer"}, {5, 1, "answer"}};
  for (row const& r : rows) {
    call_port& p = port(1);
    p.sdp_state = r.before;
    mark_offer_answer(p);
    EXPECT_EQ(std::string(p.local_sdp_mark.view()), r.mark) << r.before;
    static_cast<void>(process_sdp(p, offer({"m=audio 4000 RTP/AVP 0"}), false));
    EXPECT_EQ(p.sdp_state, r.after_receive) << r.before;
  }
}

TEST_F(offer_answer, choose_codec_from_own_answer) {
  call_port& p = port(1);
  static_cast<void>(process_sdp(p, offer({"m=audio 4000 RTP/AVP 8 0 96", "a=rtpmap:96 telephone-event/8000"}), false));
  p.available_codecs = {codec_pcma, codec_pcmu, codec_telephone_event};
  write_audio_line(p);
  choose_codec_from_answer(p);
  EXPECT_EQ(p.send_codec, codec_pcma);
  EXPECT_EQ(p.payload_map.codec_of(96), codec_telephone_event);
  EXPECT_EQ(p.payload_map.codec_of(0), codec_pcmu);
}

TEST_F(offer_answer, helpers) {
  m_line m;
  struct row {
    char const* media;
    char const* protocol;
    int kind;
  };
  row const rows[] = {{"image", "udptl", 1}, {"image", "UDPTL", 1}, {"video", "RTP/AVP", 2},
                      {"video", "RTP/SAVP", 2}, {"video", "RTP/SAVPF", 0}, {"audio", "RTP/AVP", 0}};
  for (row const& r : rows) {
    m.media = r.media;
    m.protocol = r.protocol;
    EXPECT_EQ(media_line_kind(m), r.kind) << r.media << " " << r.protocol;
  }
  str address = parse_ip_adr("192.0.2.1");
  media_connection_address({"a=sendrecv"}, address);
  EXPECT_EQ(address, parse_ip_adr("192.0.2.1"));
  media_connection_address({"c=IN IP4 192.0.2.2", "c=IN IP4 192.0.2.3"}, address);
  EXPECT_EQ(address, parse_ip_adr("192.0.2.3"));

  sdp d = offer({"m=audio 4000 RTP/AVP 0", "c=IN IP4 192.0.2.9", "m=video 5000 RTP/AVP 31"});
  use_local_placeholders(d);
  EXPECT_EQ(std::string(d.serialize(0).view()),
            "v=0\r\no=- 1 1 IN {x-pre-ipv} {x-pre-adrs}\r\ns=-\r\nc=IN {x-pre-ipv} {x-pre-adrs}\r\nt=0 0\r\n"
            "m=audio {x-pre-lport} RTP/AVP 0\r\nc=IN {x-pre-ipv} {x-pre-adrs}\r\nm=video 5000 RTP/AVP 31\r\n");
}

TEST_F(offer_answer, linked_port_relays_with_direction_and_placeholders) {
  call_port& a = port(1);
  call_port& b = port(2);
  a.linked_ports.insert(2);
  b.linked_ports.insert(1);
  a.relay_state = 2;
  b.state_code = 200;
  b.dialog_started = 1;
  static_cast<void>(process_sdp(a, offer({"m=audio 4000 RTP/AVP 0", "a=sendonly"}), false));
  EXPECT_EQ(a.relay_state, 3);
  EXPECT_EQ(b.relay_state, 3);
  // The other side offers the relayed description to its peer, under its
  // own session id.
  EXPECT_EQ(calls().back(), "send_dialog_request 2 INVITE");
  EXPECT_EQ(a.relay_sdp.session_id, b.local_sdp.session_id);
  std::string text(a.relay_sdp.serialize(0).view());
  EXPECT_NE(text.find("m=audio {x-pre-lport} RTP/AVP 0\r\na=sendonly\r\n"), std::string::npos) << text;
  EXPECT_TRUE(a.remote_sdp.media_lines.empty()) << "the relayed description is not the port's own";
}

// Video and fax lines of a relayed description get transparent streams: the
// port's own stream sends to the peer's address, and the line carries the
// local port of the linked port's stream.
TEST_F(offer_answer, relay_opens_transparent_streams_for_video) {
  static std::vector<std::string> opened;
  opened.clear();
  legs_session_hook.install(
      {.set_transparent_destination =
           [](call_port& p, int kind, ip_port const& d) {
             opened.push_back("dest " + std::to_string(p.index) + " " + std::to_string(kind) + " " +
                              std::string(ip_adr_to_str(d.adr, 0).view()) + ":" + std::to_string(d.port));
           },
       .open_transparent_stream =
           [](call_port& p, int kind, call_port const& range_of, str const& bind) {
             opened.push_back("open " + std::to_string(p.index) + " " + std::to_string(kind) + " range " +
                              std::to_string(range_of.index) + " bind " + std::to_string(bind.length()));
             return 7000 + p.index;
           }});
  testing_call_legs_recorders::install_call_legs_recorders();
  call_port& a = port(1);
  port(2);
  a.linked_ports.insert(2);
  ctrl_write_setting(setting::search_audio, "true");
  static_cast<void>(process_sdp(a, offer({"m=audio 4000 RTP/AVP 0", "m=video 5000 RTP/AVP 31", "c=IN IP4 192.0.2.8",
                        "m=video 0 RTP/AVP 31"}),
              false));
  EXPECT_EQ(opened, (list{"dest 1 2 192.0.2.8:5000", "open 1 2 range 1 bind 4", "open 2 2 range 1 bind 4"}));
  EXPECT_EQ(a.relay_sdp.media_lines[1].port, "7002");
  EXPECT_EQ(a.relay_sdp.media_lines[0].port, "{x-pre-lport}");
  EXPECT_EQ(a.relay_sdp.media_lines[2].port, "0");
  legs_session_hook.reset();
}

}  // namespace
}  // namespace vantrel
