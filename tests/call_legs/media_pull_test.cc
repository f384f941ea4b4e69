// What a call port sends: its outgoing buffers, the 10 ms pull (direct
// path, silence, mixing, music gain, announcements, recordings and
// listeners) and DTMF as RFC 4733 events or tones. Packets go to a loopback
// receiver; each packet time is driven by hand.
#include "call_legs/media_pull.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "call_legs/media_link.h"
#include "call_legs/rtp_send.h"
#include "foundation/file.h"
#include "media/codecs/codec.h"
#include "media/codecs/codec_numbers.h"
#include "media/files/audio_thread.h"
#include "media/files/wav.h"
#include "media/mixing/dtmf.h"
#include "net/interfaces.h"
#include "tests/call_legs/legs_test_util.h"
#include "tests/call_legs/rtp_test_util.h"

namespace vantrel {
namespace {

using namespace testing_legs;
using namespace testing_rtp;

// 10 ms of one constant sample value.
str level_frame(int16_t value) {
  str f('\0', frame_bytes);
  for (int i = 0; i < frame_bytes / 2; i++) std::memcpy(f.get_buffer() + 2 * i, &value, 2);
  return f;
}

int16_t sample(str const& s, int i) {
  int16_t v = 0;
  if (2 * i + 1 < s.length()) std::memcpy(&v, s.get_bytes() + 2 * i, 2);
  return v;
}

std::string temp_path(std::string const& name) { return ::testing::TempDir() + "media_pull_" + name; }

// A 16-bit linear WAV of `frames` 10 ms frames of one value.
std::string write_wav(std::string const& name, int frames, int16_t value) {
  str data;
  for (int i = 0; i < frames; i++) data += level_frame(value);
  str const file = wav_header(wav_code_pcm, data.length()) + data;
  std::string const path = temp_path(name);
  std::ofstream(path, std::ios::binary).write(file.c_str(), file.length());
  return path;
}

class media_pull_test : public sending_port_fixture {
 protected:
  void SetUp() override {
    sending_port_fixture::SetUp();
    port(index).state_code = 200;
  }
  void TearDown() override {
    while (run_audio_requests() > 0) {
    }
    sending_port_fixture::TearDown();
  }
  call_port& me() { return port(index); }
  void steps(int n) {
    for (int i = 0; i < n; i++) send_media_step(me());
  }
  // One pull with the audio-file thread's work done first.
  str pull(int codec = codec_linear) {
    while (run_audio_requests() > 0) {
    }
    return me().get_10ms(codec);
  }
};

TEST_F(media_pull_test, buffers_keep_frames_in_time_stamp_order_and_refuse_the_sixteenth) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  call_port& p = me();
  ASSERT_NE(p.bind_outgoing_buffer(5, 0), nullptr);
  EXPECT_EQ(p.find_obuf(5, 0), 0);
  EXPECT_EQ(p.find_obuf(5, 1), -1);
  // Around the 32-bit wrap: 0xFFFFFF60 comes before 0x00000000.
  struct row {
    uint32_t ts;
    char const* name;
  } const rows[] = {{0x000000A0, "c"}, {0xFFFFFF60, "a"}, {0x00000050, "b2"},
                    {0x00000000, "b"}, {0x00000050, "b1"}};
  for (auto const& r : rows) EXPECT_EQ(insert_frame(p, 5, 0, codec_pcmu, r.ts, str(r.name)), 1);
  // A frame stamped like a waiting one goes before it: b1 before b2.
  std::vector<std::string> order;
  for (str f = p.outgoing[0].pop_frame(); !f.empty(); f = p.outgoing[0].pop_frame())
    order.emplace_back(f.view());
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "b1", "b2", "c"}));

  for (int i = 0; i < 15; i++) ASSERT_EQ(insert_frame(p, 5, 0, codec_pcmu, i * 80, str("f")), 1);
  EXPECT_EQ(insert_frame(p, 5, 0, codec_pcmu, 9999, str("f")), 0);
  EXPECT_EQ(p.push_frame(5, 0, codec_pcmu, str("f")), 0);
  EXPECT_EQ(insert_frame(p, 6, 0, codec_pcmu, 0, str("f")), 0);  // no buffer
  EXPECT_EQ(p.clear_jitter(5, 0), 0);
  EXPECT_EQ(p.outgoing[0].out_size(), 0);
  EXPECT_EQ(p.clear_jitter(6, 0), -1);

  // The received-audio ring holds 15.
  for (int i = 0; i < 15; i++) ASSERT_EQ(push_received_frame(p, str(i, 0)), 1);
  EXPECT_EQ(push_received_frame(p, str("x")), 0);
  EXPECT_EQ(s(pop_received_frame(p)), "0");
  EXPECT_EQ(p.rec_size(), 14);
}

TEST(media_samples, mixing_saturates_and_music_follows_its_gain) {
  struct row {
    int16_t a, b, sum;
  } const rows[] = {{30000, 10000, 32767}, {-30000, -10000, -32767}, {-32768, 0, -32767},
                    {1200, -200, 1000}};
  for (auto const& r : rows) {
    str t = level_frame(r.a);
    mix_samples(t, level_frame(r.b));
    EXPECT_EQ(sample(t, 0), r.sum) << r.a << "+" << r.b;
    EXPECT_EQ(sample(t, 79), r.sum);
  }
  // The shorter operand decides.
  str shorter = level_frame(5).leftstr(4);
  mix_samples(shorter, level_frame(7));
  EXPECT_EQ(shorter.length(), 4);
  EXPECT_EQ(sample(shorter, 1), 12);

  call_port p;
  struct gain_row {
    int gain;
    int16_t music, expect;
  } const gains[] = {{32768, 1001, 500}, {32768, -3, -1}, {0, 1000, 0}, {-5, 1000, 0},
                     {65536, 30000, 30000}, {131072, 1000, 1000}};
  for (auto const& g : gains) {
    p.moh_vol_val = g.gain;
    p.moh_vol_delta = 0;
    str t = level_frame(0);
    mix_moh_samples(p, t, level_frame(g.music));
    EXPECT_EQ(sample(t, 40), g.expect) << g.gain << " " << g.music;
  }

  // A ramp from 0 by 4 reaches unity after 16384 samples and stops there.
  p.moh_vol_val = 0;
  p.moh_vol_delta = 4;
  p.moh_vol_dst = 65536;
  str music;
  for (int i = 0; i < 16384 / 80 + 1; i++) music += level_frame(16384);
  str ramp('\0', 16384 * 2);
  mix_moh_samples(p, ramp, music.leftstr(16384 * 2));
  EXPECT_EQ(sample(ramp, 0), 0);  // scaled with the gain before the step
  EXPECT_EQ(sample(ramp, 8192), 8192);
  EXPECT_EQ(p.moh_vol_delta, 4);
  EXPECT_EQ(p.moh_vol_val, 65536);
  str t = level_frame(0);
  mix_moh_samples(p, t, level_frame(16384));
  EXPECT_EQ(p.moh_vol_val, 65536);
  EXPECT_EQ(p.moh_vol_delta, 0);
  EXPECT_EQ(sample(t, 79), 16384);
  // Downward ramp clamps at its target too.
  p.moh_vol_val = 100;
  p.moh_vol_delta = -30;
  p.moh_vol_dst = 20;
  t = level_frame(0);
  mix_moh_samples(p, t, level_frame(1000));
  EXPECT_EQ(p.moh_vol_val, 20);
  EXPECT_EQ(p.moh_vol_delta, 0);
}

TEST_F(media_pull_test, the_sole_source_passes_through_unless_anything_else_is_heard) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  call_port& p = me();
  ASSERT_NE(p.bind_outgoing_buffer(5, 0), nullptr);
  str const u1('\x11', 80), u2('\x22', 80);
  ASSERT_EQ(p.push_frame(5, 0, codec_pcmu, u1), 1);
  ASSERT_EQ(p.push_frame(5, 0, codec_pcmu, u2), 1);
  // Relayed PCMU with 20 ms: both payloads go out unchanged in one packet.
  steps(1);
  auto got = drain(rx);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, std::string(u1.view()) + std::string(u2.view()));
  EXPECT_EQ(p.pull_count, 0);
  EXPECT_EQ(p.frame_octets, 160);

  // An empty sole source: silence, counted.
  EXPECT_EQ(s(p.get_10ms(codec_pcmu)), std::string(80, '\xFF'));
  EXPECT_EQ(p.pull_count, 1);

  // Another codec is transcoded: PCMA in, linear out.
  codec c;
  str const alaw = c.encode(codec_pcma, level_frame(1000));
  ASSERT_EQ(p.push_frame(5, 0, codec_pcma, alaw), 1);
  str const linear = p.get_10ms(codec_linear);
  EXPECT_NEAR(sample(linear, 10), 1000, 40);

  // Two bound sources are always decoded and mixed, even in the codec asked.
  ASSERT_NE(p.bind_outgoing_buffer(index, 2), nullptr);
  ASSERT_EQ(p.push_frame(5, 0, codec_linear, level_frame(1000)), 1);
  ASSERT_EQ(p.push_frame(index, 2, codec_linear, level_frame(2000)), 1);
  EXPECT_EQ(sample(p.get_10ms(codec_linear), 3), 3000);
  // With both empty nothing counts as a sole source's gap.
  int const pulls = p.pull_count;
  EXPECT_EQ(sample(p.get_10ms(codec_linear), 3), 0);
  EXPECT_EQ(p.pull_count, pulls);
}

TEST_F(media_pull_test, a_silent_sole_source_sends_one_packet_in_fifty_one) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  call_port& p = me();
  ASSERT_NE(p.bind_outgoing_buffer(5, 0), nullptr);
  uint32_t const ts0 = p.tx_timestamp;
  steps(102);
  auto got = drain(rx);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].payload, std::string(160, '\xFF'));
  // Suppressed packet times still move the clock: 51 packet times apart.
  EXPECT_EQ(got[0].ts, ts0 + 50u * 160u);
  EXPECT_EQ(got[1].ts - got[0].ts, 51u * 160u);
  EXPECT_EQ((got[1].seq - got[0].seq) & 0xFFFF, 1u);

  // Without a payload type for the send codec nothing is sent.
  p.payload_map.clear();
  p.idle_rounds = 50;
  int const sent = p.media.packets_sent;
  steps(1);
  EXPECT_TRUE(drain(rx).empty());
  EXPECT_EQ(p.media.packets_sent, sent);
}

TEST_F(media_pull_test, a_relayed_key_goes_out_as_events_with_three_end_packets) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  call_port& p = me();
  p.payload_map.add(101, codec_telephone_event);
  ASSERT_NE(p.bind_outgoing_buffer(5, 0), nullptr);
  str const voice('\xFF', 80);
  auto voice_packet = [&] {
    ASSERT_EQ(p.push_frame(5, 0, codec_pcmu, voice), 1);
    ASSERT_EQ(p.push_frame(5, 0, codec_pcmu, voice), 1);
    steps(1);
  };
  voice_packet();  // a voice packet first
  ASSERT_EQ(drain(rx).size(), 1u);
  uint32_t const start = p.tx_timestamp;
  p.set_oob(5, 0, 12345, str("\x01\x02\x03\x04", 4), 5);
  steps(6);  // held for 120 ms
  EXPECT_EQ(p.clear_jitter(5, 0), 0);  // the key's end arrived
  steps(1);
  int const sent = p.media.packets_sent;
  voice_packet();  // voice again
  auto got = drain(rx);
  ASSERT_EQ(got.size(), 6u + 3u + 1u);
  uint32_t const seq0 = got[0].seq;
  for (size_t k = 0; k < 9; k++) {
    SCOPED_TRACE(k);
    auto const& g = got[k];
    EXPECT_EQ(g.type, 101);
    EXPECT_EQ(g.marker, k == 0 ? 1 : 0);
    EXPECT_EQ(g.ts, start);
    ASSERT_EQ(g.payload.size(), 4u);
    EXPECT_EQ(g.payload[0], 5);
    bool const end = k >= 6;
    EXPECT_EQ(static_cast<unsigned char>(g.payload[1]), end ? 0x8A : 0x0A);
    unsigned const duration = (static_cast<unsigned char>(g.payload[2]) << 8) |
                              static_cast<unsigned char>(g.payload[3]);
    EXPECT_EQ(duration, end ? 7u * 160u : (k + 1) * 160u);
    EXPECT_EQ(g.seq, (seq0 + (end ? 6 : k)) & 0xFFFF);  // the end copies share one number
  }
  EXPECT_EQ(got[9].type, 0);
  EXPECT_EQ(got[9].marker, 1);  // a new talkspurt
  EXPECT_EQ(got[9].ts, start + 7u * 160u);
  EXPECT_EQ(p.outgoing[0].mode, 1);
  EXPECT_TRUE(p.out_event_frame.empty());
  EXPECT_EQ(p.media.packets_sent - sent, 1);
}

TEST_F(media_pull_test, without_telephone_event_the_key_is_sent_as_its_two_tones) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  call_port& p = me();
  ASSERT_NE(p.bind_outgoing_buffer(5, 0), nullptr);
  p.set_oob(5, 0, 0, str("kkkk"), 7);
  steps(10);  // 200 ms of tone
  p.clear_jitter(5, 0);
  steps(1);
  auto got = drain(rx);
  ASSERT_EQ(got.size(), 11u);
  codec decoder;
  dtmf_recognition heard;
  for (auto const& g : got) {
    EXPECT_EQ(g.type, 0);
    heard.feed(decoder.decode(codec_pcmu, str(std::string_view(g.payload)), true));
  }
  EXPECT_NE(s(heard.get_dtmf_nums()).find('7'), std::string::npos);
}

TEST_F(media_pull_test, an_announcement_plays_its_files_then_ends_or_loops) {
  std::string const a = write_wav("a.wav", 3, 100);
  std::string const b = write_wav("b.wav", 2, 200);
  std::string const play_list = a + " " + b;
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop);
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    call_port& p = me();
    p.state_code = 183;  // early media: no wait for the peer
    p.received_rtp = 0;
    p.set_play_alert(true).set_play_loop(loop);
    set_play_files(p, str(play_list.c_str()), false);
    ASSERT_TRUE(p.player.is_open());
    std::vector<int> heard;
    for (int i = 0; i < 12; i++) heard.push_back(sample(pull(), 0));
    std::vector<std::string> const ev = events();
    int eofs = count_containing(ev, "DialogEOF");
    if (!loop) {
      // start, three of a, the switch to b (still loading), two of b, end
      EXPECT_EQ(heard, (std::vector<int>{0, 100, 100, 100, 0, 200, 200, 0, 0, 0, 0, 0}));
      EXPECT_EQ(eofs, 1);
      EXPECT_TRUE(p.play_list.empty());
      EXPECT_FALSE(p.player.is_open());
      EXPECT_EQ(count_containing(ev, a), 1);  // the event names the list
    } else {
      EXPECT_EQ(heard, (std::vector<int>{0, 100, 100, 100, 0, 200, 200, 0, 100, 100, 100, 0}));
      EXPECT_EQ(eofs, 1);
      EXPECT_EQ(s(p.play_list), play_list);
      EXPECT_TRUE(p.player.is_open());
    }
    set_play_files(p, str(), false);  // stops without an event
    EXPECT_FALSE(p.player.is_open());
    EXPECT_EQ(count_containing(events(), "DialogEOF"), 0);
  }
}

TEST_F(media_pull_test, announcement_start_waits_for_the_peer_on_an_answered_call) {
  std::string const a = write_wav("w.wav", 20, 300);
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  call_port& p = me();
  p.received_rtp = 0;
  set_play_files(p, str(a.c_str()), true);
  for (int i = 0; i < 5; i++) EXPECT_EQ(sample(pull(), 0), 0);
  EXPECT_EQ(p.received_rtp, 0);
  p.media.packets_sent = 51;
  EXPECT_EQ(sample(pull(), 0), 0);  // this step only notes it
  EXPECT_EQ(p.received_rtp, 1);
  EXPECT_EQ(sample(pull(), 0), 300);
  p.set_playback_speed(0);  // paused: silence, the place kept
  EXPECT_EQ(sample(pull(), 0), 0);
  p.set_playback_speed(1);
  EXPECT_EQ(sample(pull(), 0), 300);
  // The same text again does not restart it.
  int const position = p.player.position;
  set_play_files(p, str(a.c_str()), true);
  EXPECT_EQ(p.player.position, position);

  // A file that does not exist: a second's pause in its place, then
  // DialogEOF once. The same list set again after its end plays anew (a
  // list of missing prompts once left the call waiting for ever).
  p.set_play_alert(true);
  str const missing(temp_path("missing.wav").c_str());
  for (int round = 0; round < 2; round++) {
    set_play_files(p, missing, false);
    EXPECT_EQ(p.play_waiting, 0);
    EXPECT_EQ(s(p.player.name), "space");
    for (int i = 0; i < 99; i++) EXPECT_EQ(sample(pull(), 0), 0);
    EXPECT_EQ(count_containing(events(), "DialogEOF"), 0);
    pull();
    pull();
    EXPECT_EQ(count_containing(events(), "DialogEOF"), 1);
    EXPECT_TRUE(p.play_list.empty());
  }
}

TEST_F(media_pull_test, recordings_and_listeners_hear_both_directions) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  call_port& p = me();
  int const l = take("listener@x", "ll");
  add_listener(p, l);
  ASSERT_NE(p.bind_outgoing_buffer(5, 0), nullptr);
  std::string const path = temp_path("both.wav");
  std::remove(path.c_str());
  call_port::record_entry& r = p.recordings["rec"];
  r.file_name = str(path.c_str());
  r.writer.open(r.file_name, wav_code_pcm, 60, 0);
  for (int i = 0; i < 50; i++) {
    ASSERT_EQ(p.push_frame(5, 0, codec_linear, level_frame(1000)), 1);
    ASSERT_EQ(push_received_frame(p, level_frame(200)), 1);
    EXPECT_EQ(sample(pull(codec_linear), 0), 1000);  // the peer hears only what is sent
    call_port::outgoing_buffer* heard = port(l).find_buffer(index, 1);
    ASSERT_NE(heard, nullptr);
    int codec_heard = -1;
    EXPECT_EQ(sample(heard->pop_frame(&codec_heard), 0), 1200);
    EXPECT_EQ(codec_heard, codec_linear);
  }
  // Muted: nothing more is offered to the writer.
  int const offered = r.writer.offered;
  p.set_mute_recording(true);
  ASSERT_EQ(p.push_frame(5, 0, codec_linear, level_frame(1000)), 1);
  pull();
  EXPECT_EQ(r.writer.offered, offered);
  r.writer.close();
  while (run_audio_requests() > 0) {
  }
  str const file = load_file(str(path.c_str()));
  wav_info const info = read_wav_header(file, str("both.wav"));
  ASSERT_TRUE(info.found);
  EXPECT_EQ(info.code, wav_code_pcm);
  ASSERT_GT(info.length, 0);
  str const data = file.midstr(static_cast<int>(info.offset), info.length);
  for (int i = 0; i < data.length() / 2; i++) ASSERT_EQ(sample(data, i), 1200) << i;
}

TEST_F(media_pull_test, a_held_trunk_call_is_still_monitored_with_what_the_peer_sends) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  call_port& p = me();
  int const l = take("listener@x", "ll");
  add_listener(p, l);
  p.on_hold = 1;
  for (char const* trunk : {"", "carrier"}) {
    p.trunk = trunk;
    ASSERT_EQ(push_received_frame(p, level_frame(200)), 1);
    ASSERT_EQ(push_received_frame(p, level_frame(300)), 1);
    steps(1);
  }
  // Without a trunk the frames wait; with one, a packet time takes two.
  call_port::outgoing_buffer* heard = port(l).find_buffer(index, 1);
  ASSERT_NE(heard, nullptr);
  ASSERT_EQ(heard->out_size(), 2);
  EXPECT_EQ(sample(heard->pop_frame(), 0), 200);
  EXPECT_EQ(sample(heard->pop_frame(), 0), 300);
  EXPECT_EQ(p.rec_size(), 2);
}

}  // namespace
}  // namespace vantrel
