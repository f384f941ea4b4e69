// The voice-quality session report from fixed port values, its SIP term
// and metrics values, metrics blocks present, absent and short, and the
// release of a port whose answer was never acknowledged.
#include "call_legs/quality_report.h"

#include "session_fixture.h"

namespace vantrel {
namespace {

class quality_report : public session_test {};

// 12:00:05 UTC on 2026-12-14.
constexpr int64_t stop_wall = 1797249605;
constexpr int64_t now_ns = 1000LL * 1000000000;

// A VoIP-metrics block (RFC 3611 type 7) with its 4-byte header.
str metrics_block(int loss, int discard, int burst_duration, int rtd, int esd, int rerl, int gmin, int mos_lq,
                  int mos_cq, int rx_config, int jb_nominal, int jb_max, int jb_abs) {
  str b('\0', 36);
  b.set_char(0, 7);
  b.set_char(3, 8);
  int const f = 4;
  b.set_char(f + 4, loss);
  b.set_char(f + 5, discard);
  b.set_char(f + 8, burst_duration >> 8);
  b.set_char(f + 9, burst_duration & 255);
  b.set_char(f + 12, rtd >> 8);
  b.set_char(f + 13, rtd & 255);
  b.set_char(f + 14, esd >> 8);
  b.set_char(f + 15, esd & 255);
  b.set_char(f + 18, rerl);
  b.set_char(f + 19, gmin);
  b.set_char(f + 22, mos_lq);
  b.set_char(f + 23, mos_cq);
  b.set_char(f + 24, rx_config);
  b.set_char(f + 26, jb_nominal >> 8);
  b.set_char(f + 27, jb_nominal & 255);
  b.set_char(f + 28, jb_max >> 8);
  b.set_char(f + 29, jb_max & 255);
  b.set_char(f + 30, jb_abs >> 8);
  b.set_char(f + 31, jb_abs & 255);
  return b;
}

// The exchange's own agent line (the branding setting answers its
// built-in name).
std::string agent_line() {
  return "x-UserAgent:" + std::string(ctrl_read_registry(setting::app_user_agent).view()) + "/5.1.1\r\n";
}

call_port& outgoing_call(int i) {
  call_port& p = session_test::port(i);
  p.call_id = "abc@host";
  p.remote_party.assign("\"Alice\" <sip:alice@example.org>;tag=a1");
  p.local_party.assign("<sip:bob@example.org>;tag=b1");
  p.incoming = 0;
  p.connect_time = rtimestamp(now_ns - 65LL * 1000000000 - 300000000);
  p.payload_map.add(0, codec_pcmu);
  p.send_codec = codec_pcmu;
  p.packet_time = 20;
  p.frame_octets = 160;
  p.rtp_source = ip_port(str("\x7f\x00\x00\x01", 4), 4000);
  p.rtp_local_port = 5000;
  p.local_ssrc = str("\x01\x02\x03\x04", 4);
  p.remote_ssrc = str("\xa0\xb0\xc0\xd0", 4);
  p.vq_ring_state = "RG";
  p.vq_setup_delay = 1500;
  p.vq_fail_count = 2;
  p.disconnect_reason = "nomedia";
  p.vq_disconnect_delay = 0;
  p.vq_end_side = "AN";
  p.xr.jitter = 20;
  p.xr_local_metrics = metrics_block(1, 255, 258, 20, 40, 12, 16, 42, 38, 0x25, 40, 80, 200);
  p.xr_remote_metrics = metrics_block(0, 0, 0, 0, 0, 127, 0, 127, 127, 0, 0, 0, 0);
  p.peer_jitter = 7;
  p.peer_user_agent = "Phone 1.0";
  return p;
}

TEST_F(quality_report, connected_outgoing_call_with_both_blocks) {
  call_port& p = outgoing_call(1);
  EXPECT_EQ(std::string(VQSessionReport(p, stop_wall, now_ns).view()),
            std::string("VQSessionReport: CallTerm\r\n"
            "LocalMetrics:\r\n"
            "Timestamps:START=2026-12-14T11:59:00Z STOP=2026-12-14T12:00:05Z\r\n"
            "CallID:abc@host\r\n"
            "FromID:\"Alice\" <sip:alice@example.org>;tag=a1\r\n"
            "ToID:<sip:bob@example.org>;tag=b1\r\n"
            "SessionDesc:PT=0 PD=PCMU SR=8000 FD=20 FO=160 FPP=1 PPS=50 PLC=3\r\n"
            "LocalAddr:IP=127.0.0.1 PORT=5000 SSRC=0x01020304\r\n"
            "RemoteAddr:IP=127.0.0.1 PORT=4000 SSRC=0xa0b0c0d0\r\n") +
            agent_line() + "x-SIPmetrics:SVA=RG SRD=1500 SFC=2\r\n"
            "x-SIPterm:SDC=NM SDD=0 SDR=AN\r\n"
            "JitterBuffer:JBA=2 JBR=5 JBN=40 JBM=80 JBX=200\r\n"
            "PacketLoss:NLR=0.4 JDR=100.0\r\n"
            "BurstGapLoss:BLD=0.0 BD=258 GLD=0.0 GD=0 GMIN=16\r\n"
            "Delay:RTD=20 ESD=40 IAJ=3\r\n"
            "QualityEst:MOSLQ=4.2 MOSCQ=3.8\r\n"
            "Signal:RERL=12\r\n"
            "RemoteMetrics:\r\n"
            "PacketLoss:NLR=0.0 JDR=0.0\r\n"
            "BurstGapLoss:BLD=0.0 BD=0 GLD=0.0 GD=0 GMIN=0\r\n"
            "Delay:RTD=0 ESD=0 IAJ=7\r\n"
            "x-UserAgent:Phone 1.0\r\n");
}

TEST_F(quality_report, incoming_unconnected_port_without_media) {
  call_port& p = port(2);
  p.call_id = "x@y";
  EXPECT_EQ(std::string(VQSessionReport(p, stop_wall, now_ns).view()),
            std::string("VQSessionReport: CallTerm\r\n"
            "LocalMetrics:\r\n"
            "CallID:x@y\r\n"
            "FromID:\r\n"
            "ToID:\r\n"
            "LocalAddr:IP= PORT=0 SSRC=0x00000000\r\n"
            "RemoteAddr:IP= PORT=0 SSRC=0x00000000\r\n") +
            agent_line() + "x-SIPterm:SDC=OK\r\n");
}

TEST_F(quality_report, ipv6_source_short_blocks_and_no_remote_agent_without_remote_block) {
  call_port& p = outgoing_call(3);
  p.rtp_source = ip_port(str("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\1", 16), 4002);
  p.rtp_local_port = 0;
  p.rtp_local_port6 = 5002;
  // A block cut short is left out rather than read past its end.
  p.xr_local_metrics = p.xr_local_metrics.leftstr(20);
  p.xr_remote_metrics.clear();
  std::string const text(VQSessionReport(p, stop_wall, now_ns).view());
  EXPECT_NE(text.find(" PORT=5002 SSRC=0x01020304\r\nRemoteAddr:IP=::1 PORT=4002 SSRC=0xa0b0c0d0\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("PacketLoss"), std::string::npos);
  EXPECT_EQ(text.find("RemoteMetrics"), std::string::npos);
  EXPECT_EQ(text.find("Phone 1.0"), std::string::npos);
}

TEST_F(quality_report, term_and_metrics_values) {
  struct row {
    char const* reason;
    int delay;
    char const* side;
    char const* term;
  };
  row const rows[] = {{"oneway", -1, "", "SDC=AM"},
                      {"nomedia", 3, "OR", "SDC=NM SDD=3 SDR=OR"},
                      {"duration", 0, "", "SDC=CO SDD=0"},
                      {"bye", -1, "AN", "SDC=OK SDR=AN"}};
  for (row const& r : rows) {
    call_port& p = port(4);
    p.disconnect_reason = r.reason;
    p.vq_disconnect_delay = r.delay;
    p.vq_end_side = r.side;
    EXPECT_EQ(std::string(vq_sip_term(p).view()), r.term) << r.reason;
  }
  call_port& p = port(5);
  EXPECT_TRUE(vq_sip_metrics(p).empty());
  p.vq_setup_delay = 0;
  EXPECT_EQ(std::string(vq_sip_metrics(p).view()), "SRD=0");
}

TEST_F(quality_report, ack_timeout_release_reports_and_frees) {
  call_port& p = outgoing_call(6);
  p.peer_user_agent = "<\"&";
  ack_timeout_release(6);
  EXPECT_EQ(std::string(p.disconnect_reason.view()), "timeout");
  EXPECT_EQ(std::string(p.vq_end_side.view()), "OR");
  EXPECT_EQ(calls(), (std::vector<std::string>{"erase_call_port 6"}));
  std::vector<std::string> const sent = events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("<sns:DialogHangup><Call-ID>6</Call-ID><Reason>timeout</Reason><Report>VQSessionReport: "),
            std::string::npos)
      << sent[0];
  EXPECT_NE(sent[0].find("x-SIPterm:SDC=OK SDD=0 SDR=OR\r\n"), std::string::npos);
  EXPECT_NE(sent[0].find("x-UserAgent:&lt;&quot;&amp;\r\n"), std::string::npos) << sent[0];

  ack_timeout_release(-1);
  ack_timeout_release(512);
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace vantrel
