// Calls through the whole program in a private network namespace, checked
// on the wire and by ear: a phone that holds and resumes a call (what the
// program sends it meanwhile, the music the held phone hears, the time
// stamps after), blind and attended transfers by REFER (the NOTIFYs of
// their progress, the target's INVITE, who talks to whom after), an offer
// with a port out of range, keys as RFC 4733 events (relayed and made by
// the program, their end three times on one number) and as tones in the
// audio, SRTP offered to a callee that requires it, and reliable
// provisional answers. The phones are SIPp scenarios (tests/data/sipp) and
// baresip; tshark records `lo`.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

std::string sipp_file(char const* name) { return read_file(std::string(VANTREL_TEST_DATA) + "/sipp/" + name); }

// The BYE the calling SIPp phone sends to end its call.
std::string caller_bye() {
  std::string text = sipp_file("hangup_send_bye.xml");
  replace_all(text, "FROM_LINE", "[last_From:]");
  replace_all(text, "TO_LINE", "[last_To:]");
  return text;
}

// What a transferor that sent REFER sees of a transfer that worked: 202,
// NOTIFY "100 Trying", NOTIFY with the new call's 200, then the BYE.
void expect_transfer_reported(sipp_run const& transferor) {
  std::string missing;
  EXPECT_TRUE(in_order(transferor.messages,
                       {"REFER sip:", "SIP/2.0 202", "NOTIFY sip:", "SIP/2.0 100 Trying", "NOTIFY sip:", "SIP/2.0 200",
                        "BYE sip:"},
                       missing))
      << "missing " << missing << "\n" << transferor.messages;
}

// One RTP datagram as seen on the wire.
struct rtp_seen {
  double time = 0;
  int payload_type = 0;
  uint32_t timestamp = 0;
};
std::vector<rtp_seen> rtp_toward(std::vector<udp_capture::datagram> const& all, int port) {
  std::vector<rtp_seen> out;
  for (auto const& d : all) {
    if (d.to_port != port || d.payload.size() < 24 || d.payload.compare(0, 1, "8") != 0) continue;
    rtp_seen r;
    r.time = d.time;
    r.payload_type = std::stoi(d.payload.substr(2, 2), nullptr, 16) & 0x7F;
    r.timestamp = static_cast<uint32_t>(std::stoul(d.payload.substr(8, 8), nullptr, 16));
    out.push_back(r);
  }
  return out;
}

class call_signalling : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable() || !have_tool("sipp") || !have_tool("baresip") || !have_tool("tshark"))
      GTEST_SKIP() << "needs root, ip, ss, sipp, baresip and tshark";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    // Ringing reaches callers as 180 (unless a test wants the ringback of
    // 183). Held parties hear the default music: audio_moh/moh.wav, 400 Hz.
    seed_extensions(f.dir, {"40", "41", "42"},
                    std::string(plain_ringing() ? "<ring180>true</ring180>" : "") +
                        "<log_event_sip>9</log_event_sip>"
                    "<log_event_app>9</log_event_app><log_event_media>7</log_event_media>");
    mkdir((f.dir + "/audio_moh").c_str(), 0700);
    write_tone_wav(f.dir + "/audio_moh/moh.wav", 8000, 400, -15, 10);
    write_tone_wav(f.base.path + "/tone.wav", 8000, 600, -12, 10);
    server = std::make_unique<server_process>(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }
  virtual bool plain_ringing() const { return true; }
  // Extension 40 as a baresip phone that answers at once and talks.
  std::unique_ptr<baresip_phone> answering_phone(int seconds) {
    auto phone = std::make_unique<baresip_phone>(f, "40", 25200, ";audio_codecs=PCMU", f.base.path + "/tone.wav",
                                                 "", seconds);
    EXPECT_TRUE(phone->registered()) << phone->log();
    return phone;
  }
  // The calling SIPp phone (41) with `after_answer` in place of HANGUP.
  sipp_run call_from_41(std::string const& name, std::string const& after_answer, std::string const& extra = "") {
    return sipp(f, name, "call_uac.xml",
                {{"<!-- HANGUP -->", after_answer},
                 {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"}},
                5072, "127.0.0.1:5060 -mp 16000 -timeout 20 -timeout_error -recv_timeout 8000" + extra);
  }

  fixture f;
  std::unique_ptr<server_process> server;
};

TEST_F(call_signalling, a_holding_phone_gets_only_keep_alive_and_continuous_time_stamps) {
  // Toward a phone that held the call for 2.1 s the stream's time stamp
  // once advanced by half the elapsed samples. Between the hold and the
  // resume the program sends it at most the keep-alive comfort noise; the
  // voice after it continues the 8 kHz clock of the voice before it.
  udp_capture capture(f, "hold");
  auto callee = answering_phone(12);
  sipp_run const caller = call_from_41("hold", sipp_file("hold_resume.xml") + caller_bye());
  capture.stop();
  ASSERT_EQ(caller.status, 0) << caller.messages;

  std::vector<rtp_seen> const seen = rtp_toward(capture.datagrams(), 16000);
  // The hold: the longest pause between two voice packets.
  size_t gap = 0;
  for (size_t i = 1; i < seen.size(); i++) {
    if (seen[i].payload_type != 0) continue;
    size_t before = i - 1;
    while (before > 0 && seen[before].payload_type != 0) before--;
    if (seen[before].payload_type != 0) continue;
    if (gap == 0 || seen[i].time - seen[before].time > seen[gap].time - seen[gap - 1].time) gap = i;
  }
  ASSERT_GT(gap, 0u) << "no voice toward the calling phone";
  size_t last = gap - 1;
  while (last > 0 && seen[last].payload_type != 0) last--;
  double const elapsed = seen[gap].time - seen[last].time;
  EXPECT_GT(elapsed, 1.8) << "the hold is not visible in the stream";
  // Only comfort noise in the pause, one packet per 100 packet times at most.
  int others = 0;
  for (size_t i = last + 1; i < gap; i++) others += seen[i].payload_type == 13 ? 0 : 1;
  EXPECT_EQ(others, 0);
  EXPECT_LE(gap - last - 1, 2u) << "comfort-noise packets in " << elapsed << " s";
  // The time stamp advanced with the real time (8 samples per ms, within
  // 60 ms of jitter on a loaded machine).
  double const advanced = static_cast<double>(seen[gap].timestamp - seen[last].timestamp);
  EXPECT_NEAR(advanced, elapsed * 8000, 480) << "over " << elapsed << " s";
}

TEST_F(call_signalling, a_held_phone_hears_the_music_then_its_caller_on_one_clock) {
  // A held phone once heard only silence: its music is the default source,
  // audio_moh/moh.wav in the working folder. The caller (SIPp) talks 1 kHz
  // at -9 dBFS, holds for 3 s without sending, then talks again. The held
  // phone (baresip) hears the caller, the music at its level once faded in
  // (from 0 over about 2 s), and the caller again without the music. The
  // stream the program sends it keeps one clock across the changes of
  // source.
  std::string const pcap = f.base.path + "/speech.pcap";
  std::vector<pcap_rtp> speech = pcmu_packets(tone_samples(8000, {1000}, -9, 1.0), 0, 100, 8000);
  double const again = 4.15;  // after the resume
  std::vector<pcap_rtp> const after = pcmu_packets(tone_samples(8000, {1000}, -9, 1.0), again,
                                                   static_cast<uint16_t>(100 + again * 50),
                                                   static_cast<uint32_t>(8000 + again * 8000));
  speech.insert(speech.end(), after.begin(), after.end());
  write_rtp_pcap(pcap, speech);
  std::string hold = "  <nop><action><exec play_pcap_audio=\"" + pcap + "\"/></action></nop>\n" +
                     sipp_file("hold_resume.xml");
  replace_all(hold, "<pause milliseconds=\"2100\"/>", "<pause milliseconds=\"3000\"/>");
  hold += "  <pause milliseconds=\"300\"/>\n";  // the caller's last words

  udp_capture capture(f, "music");
  auto callee = answering_phone(20);  // quits after the caller
  sipp_run const caller = call_from_41("music", hold + caller_bye());
  capture.stop();
  ASSERT_EQ(caller.status, 0) << caller.messages;
  callee->quit();

  wav_audio const heard = callee->heard();
  ASSERT_GT(heard.seconds(), 4.0) << callee->log();
  // The hold as the held phone heard it: the first and last 50 ms with music.
  double hold_start = -1, hold_end = -1;
  for (double t = 0; t + 0.05 <= heard.seconds(); t += 0.05) {
    if (tone_dbfs(heard, 400, t, t + 0.05) < -50) continue;
    if (hold_start < 0) hold_start = t;
    hold_end = t + 0.05;
  }
  ASSERT_GT(hold_start, 0.5) << "no music, or music before the hold";
  EXPECT_NEAR(hold_end - hold_start, 3.0, 0.3) << "music from " << hold_start << " s to " << hold_end << " s";
  EXPECT_NEAR(tone_dbfs(heard, 1000, 0.2, hold_start - 0.1), -9.0, 0.5) << "the caller before the hold";
  EXPECT_NEAR(tone_dbfs(heard, 400, hold_end - 0.8, hold_end - 0.1), -15.0, 0.5) << "the music, faded in";
  EXPECT_NEAR(tone_dbfs(heard, 1000, hold_end + 0.3, hold_end + 0.8), -9.0, 0.5) << "the caller after it";
  EXPECT_LT(tone_dbfs(heard, 400, hold_end + 0.3, hold_end + 0.8), -40) << "music after the resume";
  EXPECT_EQ(quiet_windows(heard, -9, 0.2, hold_start - 0.1), 0) << "drop-outs before the hold";
  EXPECT_EQ(quiet_windows(heard, -15, hold_end - 0.8, hold_end - 0.1), 0) << "drop-outs in the music";

  // The program's stream to the held phone (whose port the phone names):
  // one source, no gap in the sequence, time stamps on the real clock.
  // (What the phone itself sends keeps the phone's own clock, stalls of a
  // busy machine included: nothing of the program's to check there.)
  std::string const phone_log = callee->log();
  size_t const named = phone_log.find("receiving from 127.0.0.1:");
  ASSERT_NE(named, std::string::npos) << phone_log;
  int const program_port = std::stoi(phone_log.substr(named + 25));
  std::map<std::pair<int, int>, std::vector<udp_capture::datagram>> streams;
  for (auto const& d : capture.datagrams()) {
    if (d.length == 8 + 12 + 160 && d.from_port == program_port && d.to_port != 16000) streams[{d.from_port, d.to_port}].push_back(d);
  }
  int checked = 0;
  for (auto const& [ports, packets] : streams) {
    if (packets.size() < 100) continue;
    checked++;
    SCOPED_TRACE(std::to_string(ports.first) + " to " + std::to_string(ports.second));
    int breaks = 0;
    for (size_t i = 1; i < packets.size(); i++) {
      auto const& a = packets[i - 1];
      auto const& b = packets[i];
      uint32_t const seq_step = static_cast<uint32_t>(std::stoul(b.payload.substr(4, 4), nullptr, 16) -
                                                      std::stoul(a.payload.substr(4, 4), nullptr, 16)) & 0xFFFF;
      uint32_t const ts_step = static_cast<uint32_t>(std::stoul(b.payload.substr(8, 8), nullptr, 16) -
                                                     std::stoul(a.payload.substr(8, 8), nullptr, 16));
      bool const same_source = a.payload.substr(16, 8) == b.payload.substr(16, 8);
      if (seq_step == 1 && same_source && std::abs(ts_step - (b.time - a.time) * 8000) <= 480) continue;
      if (++breaks <= 3)
        ADD_FAILURE() << "after " << a.time << " s: sequence +" << seq_step << ", time stamp +" << ts_step << " in "
                      << b.time - a.time << " s" << (same_source ? "" : ", another SSRC");
    }
    EXPECT_EQ(breaks, 0);
  }
  EXPECT_EQ(checked, 1) << "the program's stream to the held phone";
}

TEST_F(call_signalling, a_blind_transfer_reports_its_progress_and_names_the_target) {
  // A blind transfer by REFER once sent the transferor BYE at once without
  // any NOTIFY, and the target's INVITE carried the transferor in To. Now:
  // 202, NOTIFY "100 Trying", the target (42) is rung with itself in To and
  // answers, NOTIFY "200" (subscription terminated), then the BYE.
  sipp_run const reg42 = register_phone(f, "42", 5073);
  ASSERT_EQ(reg42.status, 0) << reg42.messages;
  auto transferee = answering_phone(8);
  sipp_run target;
  std::thread uas([&] {
    target = sipp(f, "target", "call_uas.xml", {{"<!-- HANGUP -->", sipp_file("hangup_take_bye.xml")}}, 5073,
                  "-timeout 20 -timeout_error");
  });
  sipp_run const transferor = call_from_41("transferor", sipp_file("refer_blind.xml"));
  uas.join();
  EXPECT_EQ(transferor.status, 0) << transferor.messages;
  EXPECT_EQ(target.status, 0) << target.messages;
  expect_transfer_reported(transferor);
  size_t const invite = target.messages.find("INVITE sip:42@");
  ASSERT_NE(invite, std::string::npos) << target.messages;
  size_t const to = target.messages.find("\nTo:", invite);
  ASSERT_NE(to, std::string::npos);
  std::string const to_line = target.messages.substr(to + 1, target.messages.find('\n', to + 1) - to - 1);
  EXPECT_NE(to_line.find("sip:42@"), std::string::npos) << to_line;
}

TEST_F(call_signalling, an_attended_transfer_joins_the_called_party_with_the_consulted_one) {
  // 41 talks to 40 (baresip) on one call and to 42 on a second one (Call-ID
  // consult-1@pc41), then sends REFER on the first with Replaces naming the
  // second. 41 gets 202, NOTIFY "100 Trying", NOTIFY "200" (subscription
  // terminated) and BYE on the first call, BYE on the second; 40 and 42
  // then hear each other at their levels until 40 hangs up, and 42 gets
  // that BYE.
  sipp_run const reg42 = register_phone(f, "42", 5073);
  ASSERT_EQ(reg42.status, 0) << reg42.messages;
  std::string const pcap = f.base.path + "/consulted.pcap";
  write_rtp_pcap(pcap, pcmu_packets(tone_samples(8000, {1000}, -9, 10.0), 0, 100, 8000));
  udp_capture capture(f, "attended");
  auto transferee = answering_phone(7);
  sipp_run target, consult;
  std::thread uas([&] {
    target = sipp(f, "target", "call_uas.xml",
                  {{"<!-- HANGUP -->", "  <nop><action><exec play_pcap_audio=\"" + pcap + "\"/></action></nop>\n" +
                                           sipp_file("reinvite_then_bye.xml")}},
                  5073, "-mp 17000 -timeout 20 -timeout_error");
  });
  std::thread second([&] {
    consult = sipp(f, "consult", "call_uac.xml",
                   {{"sip:40@localhost", "sip:42@localhost"},
                    {"tag=[pid]SIPpTag00[call_number]", "tag=consult41"},
                    {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"},
                    {"<!-- HANGUP -->", sipp_file("hangup_take_bye.xml")}},
                   5074, "127.0.0.1:5060 -mp 18000 -cid_str consult-%u@pc41 -timeout 20 -timeout_error");
  });
  std::string refer = sipp_file("refer_attended.xml");
  replace_all(refer, "REFER_AFTER", "2000");
  replace_all(refer, "CONSULT_CALL_ID", "consult-1%40pc41");
  sipp_run const transferor = call_from_41("transferor", refer);
  second.join();
  transferee->wait(10);
  uas.join();
  capture.stop();
  EXPECT_EQ(transferor.status, 0) << transferor.messages;
  EXPECT_EQ(consult.status, 0) << consult.messages;
  EXPECT_EQ(target.status, 0) << target.messages;
  expect_transfer_reported(transferor);
  std::string missing;
  EXPECT_TRUE(in_order(consult.messages, {"Call-ID: consult-1@pc41", "BYE sip:"}, missing))
      << "missing " << missing << "\n" << consult.messages;

  wav_audio const heard = transferee->heard();
  double const end = heard.seconds();
  ASSERT_GT(end, 3.5) << transferee->log();
  EXPECT_NEAR(tone_dbfs(heard, 1000, end - 3.0, end - 0.3), -9.0, 0.5) << "42 as 40 heard it";
  EXPECT_EQ(quiet_windows(heard, -9, end - 3.0, end - 0.3), 0) << "drop-outs after the transfer";
  // And 42 heard 40's 600 Hz: the PBX sends it nothing before the transfer.
  wav_audio const toward_42 = pcmu_audio_toward(capture.datagrams(), 17000);
  ASSERT_GT(toward_42.seconds(), 3.5);
  EXPECT_NEAR(tone_dbfs(toward_42, 600, 0.5, toward_42.seconds() - 0.3), -12.0, 0.5) << "40 as 42 heard it";
}

TEST_F(call_signalling, an_offer_with_a_port_past_65535_gets_488) {
  // Fuzzing found m=audio 2147483647 overflowing int in the offer code; the
  // program refuses such an offer and goes on serving calls.
  sipp_run const bad = sipp(f, "bad-port", "offer_bad_port.xml", {}, 5072,
                            "127.0.0.1:5060 -timeout 10 -timeout_error -recv_timeout 5000");
  EXPECT_EQ(bad.status, 0) << bad.messages;
  EXPECT_NE(bad.messages.find("SIP/2.0 488 Not Acceptable Here"), std::string::npos) << bad.messages;
  auto callee = answering_phone(10);
  sipp_run const good = call_from_41("after-bad-port", caller_bye());
  EXPECT_EQ(good.status, 0) << good.messages;
}

TEST_F(call_signalling, a_key_pressed_on_one_phone_reaches_the_other_as_an_rfc4733_event) {
  // The calling phone (SIPp, telephone-event 101) talks PCMU for half a
  // second, then sends key 5 as RFC 4733 packets, its end three times on one
  // sequence number; the answering baresip phone offered telephone-event
  // too. Talking PCMU as well, it gets the caller's packets relayed; talking
  // PCMA, it gets events the program makes itself. Either way three end
  // packets on one sequence number reach it: the relay once passed on one.
  struct row {
    char const* name;
    char const* codec;
    char const* path_line;  // what the program logs for that path
  };
  int slot = 0;
  for (row const r : {row{"relayed", "PCMU", "RTP pass-through mode"},
                      row{"sent by the program", "PCMA", "falling back to transcoding"}}) {
    SCOPED_TRACE(r.name);
    int const media_port = 16000 + 100 * slot;
    std::string const pcap = f.base.path + "/key5-" + r.codec + ".pcap";
    std::vector<pcap_rtp> packets = pcmu_packets(tone_samples(8000, {600}, -12, 0.5), 0, 1000, 8000);
    std::vector<pcap_rtp> const key = dtmf_packets(5, 0.6, 1025, 8000 + 4800, true);
    packets.insert(packets.end(), key.begin(), key.end());
    write_rtp_pcap(pcap, packets);
    udp_capture capture(f, std::string("dtmf-") + r.codec);
    baresip_phone callee(f, "40", 25200 + 10 * slot, std::string(";audio_codecs=") + r.codec,
                         f.base.path + "/tone.wav", "", 8);
    ASSERT_TRUE(callee.registered()) << callee.log();
    sipp_run const caller = sipp(
        f, std::string("dtmf-") + r.codec, "call_uac.xml",
        {{"<!-- HANGUP -->", "  <pause milliseconds=\"500\"/>\n  <nop><action><exec play_pcap_audio=\"" + pcap +
                                 "\"/></action></nop>\n  <pause milliseconds=\"1500\"/>\n" + caller_bye()},
         {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"},
         {"m=audio [media_port] RTP/AVP 0\n      a=rtpmap:0 PCMU/8000",
          "m=audio [media_port] RTP/AVP 0 101\n      a=rtpmap:0 PCMU/8000\n      a=rtpmap:101 telephone-event/8000"}},
        5072 + 2 * slot,
        "127.0.0.1:5060 -mp " + std::to_string(media_port) + " -timeout 20 -timeout_error -recv_timeout 8000");
    capture.stop();
    slot++;
    EXPECT_EQ(caller.status, 0) << caller.messages;
    EXPECT_NE(f.output().find(r.path_line), std::string::npos) << f.output();
    // Event packets for key 5 that the program sent (not the caller's own),
    // the end packets by sequence number.
    int sent_on = 0;
    std::map<std::string, int> ends;
    for (auto const& d : capture.datagrams()) {
      if (d.from_port == media_port || d.payload.size() < 32 || d.payload.compare(0, 1, "8") != 0) continue;
      if ((std::stoi(d.payload.substr(2, 2), nullptr, 16) & 0x7F) != 101) continue;
      if (d.payload.substr(24, 2) != "05") continue;
      sent_on++;
      if (std::stoi(d.payload.substr(26, 2), nullptr, 16) & 0x80) ends[d.payload.substr(4, 4)]++;
    }
    EXPECT_GE(sent_on, 3) << "no event packets toward the answering phone";
    ASSERT_EQ(ends.size(), 1u) << "the end packets on one sequence number";
    EXPECT_EQ(ends.begin()->second, 3) << "copies of the end packet";
  }
}

TEST_F(call_signalling, keys_sent_as_tones_in_the_audio_are_recognised) {
  // The calling phone offers PCMU alone (no telephone-event), so its keys
  // can only be tones in its audio: 1, 5, 9, *, 0 and #, each 100 ms of its
  // two frequencies at -12 dBFS each, 100 ms apart. The program listens to
  // that leg and reports each key once, in order.
  struct key {
    char name;
    double low, high;
  } const keys[] = {{'1', 697, 1209}, {'5', 770, 1336}, {'9', 852, 1477},
                    {'*', 941, 1209}, {'0', 941, 1336}, {'#', 941, 1477}};
  std::vector<int16_t> audio(1600, 0);  // 200 ms of silence first
  for (key const& k : keys) {
    std::vector<int16_t> const tone = tone_samples(8000, {k.low, k.high}, -12, 0.1);
    audio.insert(audio.end(), tone.begin(), tone.end());
    audio.insert(audio.end(), 800, 0);
  }
  std::string const pcap = f.base.path + "/keys.pcap";
  write_rtp_pcap(pcap, pcmu_packets(audio, 0, 100, 8000));
  auto callee = answering_phone(8);
  sipp_run const caller = call_from_41(
      "tones", "  <nop><action><exec play_pcap_audio=\"" + pcap + "\"/></action></nop>\n"
               "  <pause milliseconds=\"2000\"/>\n" + caller_bye());
  EXPECT_EQ(caller.status, 0) << caller.messages;
  std::string const log = f.output();
  std::string heard;
  for (size_t at = log.find("Received DTMF "); at != std::string::npos; at = log.find("Received DTMF ", at + 1))
    heard += log[at + 14];
  EXPECT_EQ(heard, "159*0#") << log;
}

TEST_F(call_signalling, a_callee_that_requires_srtp_is_offered_it_when_the_call_is_secure) {
  // Two phones requiring SRTP got 488. The call is secure when the caller
  // dials a sips: URI: the callee (over TLS, SRTP required) is then
  // offered RTP/SAVP with a key and answers. A sip: call is not secure, its
  // offer is plain RTP, and the callee refuses it.
  write_tone_wav(f.base.path + "/tone-srtp.wav", 8000, 600, -12, 10);
  baresip_phone callee(f, "40", 25300, ";audio_codecs=PCMU;transport=tls;mediaenc=srtp-mand",
                       f.base.path + "/tone-srtp.wav", "", 15);
  ASSERT_TRUE(callee.registered()) << callee.log();
  sipp_run const secure = sipp(f, "sips", "call_uac.xml",
                               {{"<!-- HANGUP -->", caller_bye()},
                                {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"},
                                {"INVITE sip:40@localhost", "INVITE sips:40@localhost"},
                                {"ACK sip:40@localhost", "ACK sips:40@localhost"}},
                               5072, "127.0.0.1:5060 -mp 16000 -timeout 20 -timeout_error -recv_timeout 8000");
  EXPECT_EQ(secure.status, 0) << secure.messages;
  EXPECT_NE(callee.log().find("SRTP is Enabled"), std::string::npos) << callee.log();
  // The refusal is the failure of the only phone that rang: the caller is
  // treated as for an unavailable extension (its mailbox answers; 480
  // without one), and the phone took no second call.
  sipp_run const plain = call_from_41("sip-to-srtp", caller_bye());
  EXPECT_TRUE(plain.messages.find("SIP/2.0 200") != std::string::npos ||
              plain.messages.find("SIP/2.0 480") != std::string::npos)
      << plain.messages;
  EXPECT_EQ(count_of(callee.log(), "Call established"), 1) << callee.log();
}

// Ringing reaches the caller as 183 with the ringback's description.
class reliable_ringing : public call_signalling {
 protected:
  bool plain_ringing() const override { return false; }
};

TEST_F(reliable_ringing, a_caller_with_100rel_gets_a_reliable_183_and_its_prack_is_answered) {
  // The calling phone supports 100rel: the 183 carries Require: 100rel and
  // RSeq, the phone's PRACK (RAck) gets 200, then the call is answered.
  sipp_run const reg = register_phone(f, "40", 5071);
  ASSERT_EQ(reg.status, 0) << reg.messages;
  sipp_run callee;
  std::thread uas([&] {
    callee = sipp(f, "rel-callee", "call_uas.xml",
                  {{"<!-- HANGUP -->", sipp_file("hangup_take_bye.xml")},
                   {"<pause milliseconds=\"200\"/>", "<pause milliseconds=\"1500\"/>"}},
                  5071, "-timeout 20 -timeout_error");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::string const prack =
      "  <recv response=\"180\" optional=\"true\"/>\n"
      "  <label id=\"ringing\"/>\n"
      "  <recv response=\"183\" rrs=\"true\">\n"
      "    <action>\n"
      "      <ereg regexp=\"[0-9]+\" search_in=\"hdr\" header=\"RSeq:\" assign_to=\"rseq\"/>\n"
      "      <ereg regexp=\"100rel\" search_in=\"hdr\" header=\"Require:\" check_it=\"true\" assign_to=\"required\"/>\n"
      "    </action>\n"
      "  </recv>\n"
      "  <send retrans=\"500\">\n"
      "    <![CDATA[\n"
      "      PRACK [next_url] SIP/2.0\n"
      "      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport\n"
      "      [last_From:]\n"
      "      [last_To:]\n"
      "      [routes]\n"
      "      Call-ID: [call_id]\n"
      "      CSeq: 3 PRACK\n"
      "      RAck: [$rseq] 2 INVITE\n"
      "      Max-Forwards: 70\n"
      "      Content-Length: 0\n"
      "\n"
      "    ]]>\n"
      "  </send>\n"
      "  <recv response=\"200\" crlf=\"true\"/>\n"
      "  <Reference variables=\"required\"/>\n";
  sipp_run const caller =
      sipp(f, "rel-caller", "call_uac.xml",
           {{"<!-- HANGUP -->", caller_bye()},
            {"      Max-Forwards: 70\n      Content-Type: application/sdp",
             "      Max-Forwards: 70\n      Supported: 100rel\n      Content-Type: application/sdp"},
            {"  <recv response=\"180\" optional=\"true\"/>\n  <label id=\"ringing\"/>\n  <recv response=\"183\" optional=\"true\"/>\n",
             prack}},
           5072, "127.0.0.1:5060 -timeout 20 -timeout_error -recv_timeout 8000");
  uas.join();
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(callee.status, 0) << callee.messages;
  std::string missing;
  EXPECT_TRUE(in_order(caller.messages, {"SIP/2.0 183", "Require: 100rel", "PRACK sip:", "RAck: 1 2 INVITE",
                                         "SIP/2.0 200", "CSeq: 3 PRACK", "SIP/2.0 200", "CSeq: 2 INVITE"},
                       missing))
      << "missing " << missing << "\n" << caller.messages;
}

}  // namespace
}  // namespace vantrel
