// Music on hold: the shared file timeline under a fake clock, bad sources,
// the ring of a live stream (sender take-over, distance, wrap, absent
// listeners, sender addresses), and live streams from a python3 RTP sender
// over 127.0.0.1 and ::1.
#include "media/files/moh.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/address.h"
#include "media/codecs/g711.h"
#include "media/files/audio_thread.h"
#include "media/files/wav.h"
#include "net/interfaces.h"
#include "server/startup.h"
#include "tests/foundation/temp_folder.h"
#include "tests/media/files/files_test_util.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

rtimestamp fake_now;
rtimestamp fake_clock() { return fake_now; }

class moh : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    codec_registry_reset();
    init_codec_table();
    run_audio_requests();
    {
      mutex_guard guard(read_cache_mutex, "test", __LINE__);
      read_caches.clear();
    }
    start_time = rtimestamp(1000000000);
    fake_now = start_time;
    moh_clock = fake_clock;
  }
  void TearDown() override {
    moh_clock = [] { return rtimestamp::now(); };
  }
  str path(std::string const& name) const { return str((dir.path + "/" + name).c_str()); }

  temp_folder dir;
  log_capture log;
};

// An RTP packet: payload type, SSRC, payload.
str rtp(int payload_type, uint32_t ssrc, str const& payload, int csrc = 0,
        int extension_words = -1) {
  std::string h;
  h += static_cast<char>(0x80 | csrc | (extension_words >= 0 ? 0x10 : 0));
  h += static_cast<char>(payload_type);
  h += std::string("\0\1\0\0\0\0", 6);
  for (int i = 3; i >= 0; i--) h += static_cast<char>((ssrc >> (8 * i)) & 0xFF);
  h += std::string(static_cast<size_t>(4 * csrc), '\0');
  if (extension_words >= 0) {
    h += std::string("\xBE\xDE", 2);
    h += static_cast<char>(extension_words >> 8);
    h += static_cast<char>(extension_words & 0xFF);
    h += std::string(static_cast<size_t>(4 * extension_words), '\x7F');
  }
  return test::text(h) + payload;
}

// L16 (big-endian) samples start, start + 1, ... as a payload.
str ramp_l16(int start, int count) {
  std::string p;
  for (int i = 0; i < count; i++) {
    int const v = (start + i) & 0x7FFF;
    p += static_cast<char>(v >> 8);
    p += static_cast<char>(v & 0xFF);
  }
  return test::text(p);
}

ip_port from(char const* address) { return ip_port(parse_ip_adr(str(address)), 40000); }

TEST_F(moh, legs_share_the_file_timeline) {
  // 60 s of 16-bit samples whose value tells their place.
  std::string data(960000, '\0');
  for (int i = 0; i < 480000; i++) {
    int16_t const v = static_cast<int16_t>(i % 30011);
    std::memcpy(&data[2 * i], &v, 2);
  }
  str const music = path("music.wav");
  append_something(str(), music, test::text(data), wav_code_pcm, 1, 1,
                   static_cast<int>(data.size()));
  run_audio_requests();

  moh_file a, b;
  fake_now = start_time + sec_to_ns(10);
  a.open(music);
  EXPECT_EQ(a.read(160), str('\0', 160));  // loading: silence, restart stays
  run_audio_requests();
  for (int i = 0; i < 2550; i++) {  // 25.5 s of 10 ms reads
    ASSERT_EQ(a.read(160).length(), 160);
    fake_now = fake_now + ms_to_ns(10);
  }
  b.open(music);
  run_audio_requests();
  str const sa = a.read(160), sb = b.read(160);
  EXPECT_EQ(sa, sb);
  int64_t const t = (fake_now.ns() - start_time.ns()) / 10000000;  // 3551 units of 10 ms
  int const expected = static_cast<int>(t % 6000) * 80;
  EXPECT_EQ(test::samples_of(sb)[0], static_cast<int16_t>(expected % 30011));
  EXPECT_EQ(get_cache_filenames(), music);  // music stays cached
  a.close();
  b.close();
  run_audio_requests();
  EXPECT_EQ(get_cache_filenames(), music);
}

TEST_F(moh, short_files_and_bad_sources_play_silence) {
  str const tiny = path("tiny.wav");
  append_something(str(), tiny, str('\x05', 100), wav_code_pcm, 1, 1, 100);  // 6 ms
  run_audio_requests();
  moh_file m;
  m.open(tiny);
  run_audio_requests();
  for (int i = 0; i < 3; i++) EXPECT_EQ(m.read(160), str('\0', 160));
  EXPECT_EQ(m.restart, 1);

  size_t const streams = moh_rtps.size();
  for (char const* source : {"rtp:0", "rtp:x", "rtp:-5", "rtp:70000", "rtp:5004:not-an-address"}) {
    moh_file bad;
    bad.open(str(source));
    EXPECT_EQ(bad.mode, 2) << source;
    EXPECT_EQ(bad.port, 0) << source;
    EXPECT_EQ(bad.read(160), str('\0', 160)) << source;
  }
  EXPECT_EQ(moh_rtps.size(), streams);
  EXPECT_EQ(moh_rtp_count(), static_cast<int>(streams));
}

TEST_F(moh, sender_take_over_needs_100_ms_of_silence) {
  moh_rtp stream;
  stream.port = 1;
  on_rtp(stream, rtp(96, 0xA, ramp_l16(0, 80)), from("127.0.0.1"));
  EXPECT_EQ(stream.get_position(), 80);
  ip_port const second(parse_ip_adr(str("127.0.0.1")), 40002);
  struct step {
    int advance_ms;
    uint32_t ssrc;
    int written;  // samples in the ring afterwards
  };
  step const steps[] = {
      {20, 0xB, 80},   // the first sender is still talking
      {50, 0xB, 80},   // 70 ms since its last packet
      {29, 0xB, 80},   // 99 ms
      {1, 0xB, 160},   // 100 ms: B takes over
      {20, 0xA, 160},  // now A is the stranger
      {20, 0xB, 240},
  };
  for (auto const& s : steps) {
    fake_now = fake_now + ms_to_ns(s.advance_ms);
    on_rtp(stream, rtp(96, s.ssrc, ramp_l16(0, 80)), s.ssrc == 0xA ? from("127.0.0.1") : second);
    EXPECT_EQ(stream.get_position(), s.written) << s.advance_ms << " " << s.ssrc;
  }
  EXPECT_EQ(log.count("MOH: Port 1 takes music from 127.0.0.1:40000"), 1);
  EXPECT_EQ(log.count("MOH: Port 1 takes music from 127.0.0.1:40002"), 1);

  // Packets that are not RTP version 2, or too short, are dropped; CSRCs and
  // a header extension are skipped; telephone-event reads as L16.
  int const before = stream.get_position();
  on_rtp(stream, test::text(std::string(11, '\x80')), from("127.0.0.1"));
  on_rtp(stream, rtp(96, 0xB, ramp_l16(0, 10)).midstr(0, 12).leftstr(12) + str("\x40"),
         from("127.0.0.1"));
  str bad_version = rtp(96, 0xB, ramp_l16(0, 10));
  bad_version.set_char(0, 0x40);
  on_rtp(stream, bad_version, from("127.0.0.1"));
  EXPECT_EQ(stream.get_position(), before);
  on_rtp(stream, rtp(101, 0xB, ramp_l16(500, 10), 2, 1), from("127.0.0.1"));
  EXPECT_EQ(stream.get_position(), before + 10);
  EXPECT_EQ(stream.ring[(before + 9) & 1023], 509);
  on_rtp(stream, rtp(0, 0xB, str('\xFF', 160)), from("127.0.0.1"));  // PCMU
  EXPECT_EQ(stream.get_position(), before + 170);
}

TEST_F(moh, listeners_keep_their_distance) {
  moh_rtp stream;
  int16_t position = 0;
  int sent = 0;
  auto packet = [&] {
    on_rtp(stream, rtp(96, 1, ramp_l16(sent, 160)), from("::1"));
    sent += 160;
    fake_now = fake_now + ms_to_ns(20);
  };
  for (int i = 0; i < 10; i++) packet();
  // Start: 512 + 80 samples behind the newest.
  str const first = get_samples(stream, position, true, 160);
  EXPECT_EQ(test::samples_of(first)[0], (sent - 592) & 0x7FFF);
  // One packet per read, across the wrap of the 16-bit counters.
  for (int i = 0; i < 400; i++) {
    packet();
    int16_t const distance = static_cast<int16_t>(stream.write_position - position);
    ASSERT_EQ(distance, 592) << i;
    str const s = get_samples(stream, position, false, 160);
    ASSERT_EQ(test::samples_of(s)[0], (sent - 592) & 0x7FFF) << i;
  }
  EXPECT_GT(sent, 32768);

  // Absent for 200 ms: one sample at the old place (whose ring slot holds a
  // newer sample by now), then 1024 behind.
  int const old = (sent - 432) & 0x7FFF;
  for (int i = 0; i < 10; i++) packet();
  std::vector<int16_t> const back = test::samples_of(get_samples(stream, position, false, 160));
  EXPECT_EQ(back[0], (old + 1024) & 0x7FFF);
  EXPECT_EQ(back[1], (sent - 1024) & 0x7FFF);
  EXPECT_EQ(static_cast<int16_t>(stream.write_position - position), 1024 - 159);

  // A stalled sender: the listener repeats the newest sample.
  std::vector<int16_t> const stalled = test::samples_of(get_samples(stream, position, false, 1200));
  EXPECT_EQ(stalled.back(), (sent - 1) & 0x7FFF);
  EXPECT_EQ(stalled[1100], (sent - 1) & 0x7FFF);
  EXPECT_TRUE(get_samples(stream, position, false, 0).empty());
}

TEST_F(moh, a_named_sender_is_the_only_one_heard) {
  moh_rtp stream;
  stream.sender = parse_ip_adr(str("127.0.0.2"));
  on_rtp(stream, rtp(96, 1, ramp_l16(0, 80)), from("127.0.0.1"));
  EXPECT_EQ(stream.get_position(), 0);
  on_rtp(stream, rtp(96, 1, ramp_l16(0, 80)), from("127.0.0.2"));
  EXPECT_EQ(stream.get_position(), 80);
}

// ---- live streams from a python3 sender -------------------------------------------------

// A free UDP port of the family (bound to port 0 and released).
int free_port(bool v6) {
  udp probe;
  if (!probe.open_port(0, str('\0', v6 ? 16 : 4), 0)) return 0;
  return probe.get_port();
}

struct arrival {
  int64_t ms;
  uint32_t ssrc;
  bool accepted;
};

// Receives on the stream's sockets until `quiet_ms` pass without a datagram
// (up to 20 s for the first, while the sender starts); each packet goes to
// on_rtp and, with a listener, one read follows it.
std::vector<arrival> receive(moh_rtp& stream, int quiet_ms, int16_t* listener = nullptr,
                             std::vector<int>* distances = nullptr) {
  std::vector<arrival> out;
  rtimestamp const start = rtimestamp::now();
  bool first_read = true;
  for (;;) {
    std::vector<moh_socket> sockets = moh_sockets();
    std::vector<pollfd> fds;
    for (auto const& s : sockets) {
      if (s.stream == &stream) fds.push_back(pollfd{s.fd, POLLIN, 0});
    }
    if (fds.empty() || poll(fds.data(), fds.size(), out.empty() ? 20000 : quiet_ms) <= 0) break;
    for (auto const& f : fds) {
      if (!(f.revents & POLLIN)) continue;
      for (auto const& s : sockets) {
        if (s.fd != f.fd) continue;
        str data;
        ip_port source;
        s.socket->receive(data, source);
        if (data.length() < 12) continue;
        uint32_t const ssrc =
            static_cast<uint32_t>(data[8]) << 24 | static_cast<uint32_t>(data[9]) << 16 |
            static_cast<uint32_t>(data[10]) << 8 | static_cast<uint32_t>(data[11]);
        int16_t const before = stream.write_position;
        on_rtp(stream, data, source);
        out.push_back({(rtimestamp::now().ns() - start.ns()) / 1000000, ssrc,
                       stream.write_position != before});
        if (listener) {
          if (!first_read && distances)
            distances->push_back(static_cast<int16_t>(stream.write_position - *listener));
          (void)get_samples(stream, *listener, first_read, 160);
          first_read = false;
        }
      }
    }
  }
  return out;
}

class moh_live : public moh {
 protected:
  void SetUp() override {
    moh::SetUp();
    moh_clock = [] { return rtimestamp::now(); };
    tone = dir.path + "/tone.ul";
    int status = -1;
    test::run("sox -n -r 8000 -c 1 -t ul " + tone + " synth 6 sine 440 2>&1", &status);
    ASSERT_EQ(status, 0) << "sox could not make the tone";
  }
  // Starts a sender of the streams ("SSRC,COUNT,INTERVAL_MS,DELAY_MS") in
  // the background; returns its process.
  pid_t send(std::string const& host, int port, std::vector<std::string> const& streams) {
    std::string cmd = "python3 " + std::string(VANTREL_TEST_DATA) + "/media/rtp_sender.py " + host +
                      " " + std::to_string(port) + " " + tone;
    for (auto const& s : streams) cmd += " " + s;
    pid_t const pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  static void finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string tone;
};

TEST_F(moh_live, take_over_over_ipv4_and_ipv6) {
  for (char const* loopback : {"127.0.0.1", "::1"}) {
    bool const v6 = loopback[0] == ':';
    if (v6 && !ipv6_enabled) continue;
    int const port = free_port(v6);
    ASSERT_GT(port, 0);
    moh_file leg;
    leg.open(str(("rtp:" + std::to_string(port)).c_str()));
    moh_rtp& stream = moh_rtps[port];
    ASSERT_TRUE(v6 ? stream.socket6.open() : stream.socket4.open());

    // A sends 40 packets every 20 ms; B starts 300 ms later and sends 60.
    pid_t const a = send(loopback, port, {"0xAAAA,40,20,0", "0xBBBB,60,20,300"});
    std::vector<arrival> const arrivals = receive(stream, 500);
    finish(a);

    // Every packet of B before A's last packet is dropped; B is taken only
    // after A has been quiet for 100 ms (by our own arrival times).
    int64_t last_a = -1000;
    bool b_heard = false;
    int a_count = 0;
    for (auto const& r : arrivals) {
      if (r.ssrc == 0xAAAA) {
        a_count++;
        if (!b_heard) {
          EXPECT_TRUE(r.accepted);
          last_a = r.ms;
        }
      } else if (!b_heard) {
        // Our arrival stamps and the stream's clock are taken a moment apart:
        // near the 100 ms line either outcome is right.
        int64_t const quiet = r.ms - last_a;
        if (quiet < 95 || quiet > 105) {
          EXPECT_EQ(r.accepted, quiet >= 100) << "B at " << r.ms << " ms, A last at " << last_a;
        }
        b_heard = r.accepted;
      } else {
        EXPECT_TRUE(r.accepted);
      }
    }
    EXPECT_EQ(a_count, 40) << loopback;
    EXPECT_TRUE(b_heard) << loopback;
  }
}

TEST_F(moh_live, listeners_across_the_wrap_over_ipv4) {
  int const port = free_port(false);
  ASSERT_GT(port, 0);
  moh_file leg;
  leg.open(str(("rtp:" + std::to_string(port)).c_str()));
  moh_rtp& stream = moh_rtps[port];
  int16_t const start_position = stream.write_position;
  int16_t listener = 0;
  std::vector<int> distances;
  pid_t const a = send("127.0.0.1", port, {"7,260,2,0"});
  std::vector<arrival> const arrivals = receive(stream, 500, &listener, &distances);
  finish(a);
  ASSERT_EQ(arrivals.size(), 260u);
  // 260 packets of 160 samples: the 16-bit counters wrap on the way.
  EXPECT_LT(static_cast<int16_t>(stream.write_position),
            static_cast<int16_t>(start_position + 30000));
  ASSERT_EQ(distances.size(), 259u);
  for (int d : distances) ASSERT_EQ(d, 592);

  // The listener hears the tone that was sent, 592 samples behind.
  std::vector<int16_t> const expected =
      test::samples_of(ulaw_expand(test::text(test::read_bytes(tone))));
  int16_t position = 0;
  std::vector<int16_t> const heard = test::samples_of(get_samples(stream, position, true, 160));
  int const newest = 260 * 160;
  for (int i = 0; i < 160; i++)
    ASSERT_EQ(heard[i], expected[(newest - 592 + i) % expected.size()]) << i;
}

TEST_F(moh_live, named_senders_over_ipv4_and_ipv6) {
  struct family_case {
    char const* loopback;
    char const* other;
    bool v6;
  };
  for (auto const& f :
       {family_case{"127.0.0.1", "127.0.0.2", false}, family_case{"::1", "::2", true}}) {
    if (f.v6 && !ipv6_enabled) continue;
    int const port = free_port(f.v6);
    ASSERT_GT(port, 0);
    std::string const other = f.v6 ? std::string("[") + f.other + "]" : f.other;
    std::string const self = f.v6 ? std::string("[") + f.loopback + "]" : f.loopback;

    // Named another sender: the loopback sender is never heard.
    moh_file leg;
    leg.open(str(("rtp:" + std::to_string(port) + ":" + other).c_str()));
    moh_rtp& stream = moh_rtps[port];
    // Two bursts of ten packets, one second apart, from one sender process.
    pid_t const a = send(f.loopback, port, {"9,10,5,0", "9,10,5,1000"});
    std::vector<arrival> got = receive(stream, 500);
    EXPECT_EQ(got.size(), 10u) << f.loopback;
    for (auto const& r : got) EXPECT_FALSE(r.accepted) << f.loopback;
    EXPECT_TRUE(stream.ssrc.empty());

    // A leg naming the loopback sender sets it for the stream.
    moh_file second;
    second.open(str(("rtp:" + std::to_string(port) + ":" + self).c_str()));
    got = receive(stream, 500);
    finish(a);
    EXPECT_EQ(got.size(), 10u) << f.loopback;
    for (auto const& r : got) EXPECT_TRUE(r.accepted) << f.loopback;
    EXPECT_EQ(stream.get_position(), static_cast<int16_t>(1600));
  }
}

}  // namespace
}  // namespace vantrel
