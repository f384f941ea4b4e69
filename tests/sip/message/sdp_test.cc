#include "sip/message/sdp.h"

#include <gtest/gtest.h>

#include "tests/sip/message/print_str.h"

namespace vantrel {
namespace {

str const offer_text(
    "v=0\r\n"
    "o=- 123 456 IN IP4 10.0.0.1\r\n"
    "s=call\r\n"
    "c=IN IP4 10.0.0.1\r\n"
    "t=0 0\r\n"
    "m=audio 4000 RTP/AVP 0 8 101\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=sendonly\r\n");

TEST(sip_sdp, read_and_write) {
  sdp s(offer_text);
  EXPECT_EQ(s.origin_user, str("-"));
  EXPECT_EQ(s.session_id, str("123"));
  EXPECT_EQ(s.session_version, str("456"));
  EXPECT_EQ(s.origin_address, str("10.0.0.1"));
  EXPECT_EQ(s.connection_address, str("10.0.0.1"));
  ASSERT_EQ(s.media_lines.size(), 1u);
  m_line const& m = s.media_lines[0];
  ASSERT_EQ(m.formats.size(), 3u);
  EXPECT_EQ(m.formats[2], str("101"));
  ASSERT_EQ(m.attributes.size(), 1u);
  EXPECT_EQ(m.attributes[0], str("a=rtpmap:101 telephone-event/8000"));
  EXPECT_EQ(m.direction, str("a=sendonly"));
  EXPECT_EQ(s.get_audio_direction(), str("sendonly"));
  EXPECT_EQ(s.serialize(1),
            str("v=0\r\n"
                "o=- 123 456 IN {x-pre-ipv} 10.0.0.1\r\n"
                "s=call\r\n"
                "c=IN {x-pre-ipv} 10.0.0.1\r\n"
                "t=0 0\r\n"
                "m=audio 4000 RTP/AVP 0 8 101\r\n"
                "a=rtpmap:101 telephone-event/8000\r\n"));
}

TEST(sip_sdp, session_level_lines_and_odd_input) {
  sdp s(str("v=0\no=alice 1 1 IN IP6 ::1\ns=-\nb=AS:64\nt=0 0\na=inactive\na=group:BUNDLE a\n"
            "m=audio 5004 RTP/AVP\nc=IN IP6 ::2\nx\na=recvonly\na=sendrecv\n"
            "m=video 0 RTP/AVP 96\n"));
  EXPECT_EQ(s.connection_address, str("::2"));  // a media-level c= line when the session has none
  EXPECT_EQ(s.bandwidth, str("AS:64"));
  ASSERT_EQ(s.attributes.size(), 1u);
  EXPECT_EQ(s.get_attribute(str("group")), str("BUNDLE a"));
  ASSERT_EQ(s.media_lines.size(), 2u);
  // The session direction goes to the first media line; the last one there wins.
  EXPECT_EQ(s.media_lines[0].direction, str("a=sendrecv"));
  EXPECT_EQ(s.media_lines[1].direction, str(""));
  EXPECT_EQ(s.media_lines[0].attributes.size(), 1u);  // the c= line; "x" is dropped
  EXPECT_EQ(s.has_no_media(), 1);                     // first media line has no formats
  str written = s.serialize(1);
  EXPECT_NE(written.find(str("m=audio 5004 RTP/AVP 0\r\nc=IN IP6 ::2\r\n")), -1);
  EXPECT_NE(written.find(str("b=AS:64\r\nt=0 0\r\na=group:BUNDLE a\r\n")), -1);

  sdp inactive(str("v=0\r\na=inactive\r\nm=audio 1 RTP/AVP 0\r\nm=audio 2 RTP/AVP 0\r\n"));
  EXPECT_EQ(inactive.media_lines[0].direction, str("a=inactive"));
  EXPECT_EQ(inactive.media_lines[1].direction, str(""));

  sdp none(str("v=0\r\ns=-\r\n"));
  EXPECT_EQ(none.has_no_media(), 1);
  EXPECT_EQ(none.get_audio_direction(), str("sendrecv"));
  sdp garbage(str("\r\n=\r\nm=\r\na\r\n\xff=\x01"));
  EXPECT_EQ(garbage.media_lines.size(), 1u);
  (void)garbage.serialize(1);
}

TEST(sip_sdp, crypto_lines) {
  sdp s(str("v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=-\r\nc=IN IP4 1.2.3.4\r\nt=0 0\r\n"
            "a=crypto:9 AES_CM_128_HMAC_SHA1_80 inline:SESSIONKEY\r\n"
            "m=audio 4000 RTP/SAVP 0\r\n"
            "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:MEDIAKEY\r\n"
            "a=cryptography\r\n"));
  str with = s.serialize(1);
  str without = s.serialize(0);
  EXPECT_NE(with.find(str("inline:MEDIAKEY")), -1);
  EXPECT_NE(with.find(str("inline:SESSIONKEY")), -1);
  EXPECT_EQ(without.find(str("inline:")), -1);
  EXPECT_NE(without.find(str("a=cryptography\r\n")), -1);
  EXPECT_EQ(s.media_lines[0].get_attributes(str("crypto")).size(), 1u);

  sdp other = s;
  other.media_lines[0].attributes[0] = str("a=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:OTHER");
  EXPECT_TRUE(other == s);
  other.media_lines[0].port = str("4002");
  EXPECT_TRUE(other != s);
}

TEST(sip_sdp, attributes_and_rtpmap) {
  sdp s(str("v=0\r\nm=audio 5004 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\na=RTPMAP:101 x\r\n"
            "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=ptime:20\r\n"));
  m_line& m = s.media_lines[0];
  EXPECT_EQ(m.get_rtpmap(101), str("101 telephone-event/8000"));
  EXPECT_EQ(m.get_rtpmap(0), str("0 PCMU/8000"));
  EXPECT_EQ(m.get_rtpmap(8), str(""));
  EXPECT_EQ(m.get_ptime(), str("20"));
  EXPECT_EQ(m.get_attribute(str("fmtp")), str("101 0-15"));
  m.remove_rtpmap(101);
  EXPECT_EQ(m.get_rtpmap(101), str(""));
  EXPECT_EQ(m.attributes.size(), 4u);
  struct {
    char const* port;
    int empty;
  } const ports[] = {{"", 1}, {"0", 1}, {"x", 1}, {"-5", 1}, {"5004", 0}, {"{x-pre-lport}", 1}};
  for (auto const& p : ports) {
    m_line line;
    line.port = str(p.port);
    EXPECT_EQ(line.empty(), p.empty) << p.port;
  }
}

TEST(sip_sdp, new_descriptions_and_directions) {
  sdp a;
  EXPECT_EQ(a.origin_user, str("-"));
  EXPECT_EQ(a.session_name, str("-"));
  EXPECT_EQ(a.timing, str("0 0"));
  EXPECT_EQ(a.session_id, a.session_version);
  EXPECT_FALSE(a.session_id.empty());
  sdp b(offer_text);
  str old = b.session_id;
  b.init_origin();
  EXPECT_TRUE(b.media_lines.empty());
  EXPECT_EQ(b.origin_address, str(""));
  EXPECT_EQ(b.session_id, b.session_version);
  sdp c(offer_text);
  c.set_audio_direction(str("inactive"));
  EXPECT_EQ(c.get_audio_direction(), str("inactive"));
  EXPECT_EQ(c.get_media_port(str("audio")), str("4000"));
  EXPECT_EQ(c.get_media_port(str("video")), str(""));
  (void)old;
}

TEST(sip_sdp, media_selection) {
  // The first usable line of each kind; a standard T.38 line is kept.
  str picked = select_sdp_media(str(
      "v=0\r\nm=audio 0 RTP/AVP 0\r\nm=audio 5004 RTP/AVP 8\r\na=crypto:1 X inline:K\r\n"
      "m=video 0 RTP/AVP 96\r\nm=image 6000 udptl t38\r\na=T38FaxVersion:0\r\nm=audio 7000 RTP/AVP 0\r\n"));
  sdp s(picked);
  ASSERT_EQ(s.media_lines.size(), 2u);
  EXPECT_EQ(s.media_lines[0].port, str("5004"));
  EXPECT_EQ(s.media_lines[1].media, str("image"));
  EXPECT_EQ(s.media_lines[1].protocol, str("udptl"));
  EXPECT_EQ(picked.find(str("inline:K")), -1);
  // A bare "image" line that is not T.38 is not taken.
  sdp other(select_sdp_media(str("v=0\r\nm=image 6000 udptl jpeg\r\n")));
  EXPECT_TRUE(other.media_lines.empty());
}

}  // namespace
}  // namespace vantrel
