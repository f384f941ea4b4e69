// The conference mixer on the test legs with a stepped clock: the
// mixing cases as one table (lone part, two parts, clipping, the ring limit,
// the gate and its threshold floor, mute, the last part leaving,
// announcements), then the schedule: the first pair 20 ms after the first
// join and the restart after a stall, through the media timer queue.
#include "media/mixing/confmix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "media/files/audio_thread.h"
#include "media/mixing/install.h"
#include "media/mixing/leg_buffers.h"
#include "server/meminfo.h"
#include "tests/fixtures/mixing_leg_buffers.h"
#include "tests/foundation/temp_folder.h"
#include "tests/media/files/files_test_util.h"

namespace vantrel {
namespace {

using samples = std::vector<int16_t>;

rtimestamp stepped;
rtimestamp stepped_clock() { return stepped; }

str frame_of(samples const& s) { return str(s.data(), static_cast<int>(s.size() * 2)); }
samples flat(int v) { return samples(80, static_cast<int16_t>(v)); }
samples sine(double freq, double amp) {
  samples s(80);
  for (int i = 0; i < 80; i++) s[i] = static_cast<int16_t>(std::lrint(amp * std::sin(2 * M_PI * freq * i / 8000)));
  return s;
}
samples clipped_sum(samples const& a, samples const& b) {
  samples s(80);
  for (int i = 0; i < 80; i++) {
    int const v = a[i] + b[i];
    s[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }
  return s;
}

// A conference on the test legs' buffers, its clock and announcement files.
struct mixer_bed {
  static constexpr int number = 7;
  temp_folder dir;

  mixer_bed() {
    confmix_clock = stepped_clock;
    stepped = rtimestamp(int64_t{1000} * 1000000000);
    conferences.clear();
    basic_legs_clear();
    install_mixing_leg_buffers();
    run_audio_requests();
    mutex_guard guard(read_cache_mutex, "test", __LINE__);
    read_caches.clear();
  }
  ~mixer_bed() {
    conferences.clear();
    run_audio_requests();
  }

  confmix& conf() { return conferences.try_emplace(number, number).first->second; }
  void push(int leg, samples const& s) { conf().push(leg, frame_of(s)); }
  // Every frame the leg's conference buffer holds, oldest first.
  std::vector<samples> received(int leg) {
    std::vector<samples> out;
    for (str f; !(f = basic_take_outgoing_frame(leg, leg, source_conference)).empty();)
      out.push_back(test::samples_of(f));
    return out;
  }
  samples next_frame(int leg) { return test::samples_of(basic_take_outgoing_frame(leg, leg, source_conference)); }
  // Frames the timer runs handed to the leg (legs 0..15).
  int delivered(int leg) const { return sent[leg]; }
  int sent[16] = {};
  // A PCM WAV file of `frames` 10 ms frames of the value v.
  str announcement(std::string const& name, int v, int frames) {
    samples const s(80 * frames, static_cast<int16_t>(v));
    std::string const pcm(reinterpret_cast<char const*>(s.data()), s.size() * 2);
    std::string const wav = test::riff(test::chunk("fmt ", test::fmt_body(1, 1, 8000)) + test::chunk("data", pcm));
    std::string const path = dir.path + "/" + name + ".wav";
    test::write_bytes(path, wav.data(), wav.size());
    return str(path.c_str());
  }
  // One mixing step with the audio-file thread's work done first, so that
  // an announcement just opened is loaded.
  void step() {
    run_audio_requests();
    conf().mix();
  }
  // Moves the clock in 1 ms steps and runs the conference's timer entry
  // from the media timer queue whenever it is due.
  void advance_ms(int ms) {
    for (int i = 0; i < ms; i++) {
      stepped += 1000000;
      run_due();
    }
  }
  void run_due() {
    while (conf().timer_pending() && conf().next_tick() <= stepped) {
      ASSERT_EQ(rtp_timeout_queue.size(), 1);
      rtp_timeout_queue.next();
      // The legs' send clocks take the frames out.
      for (int leg = 0; leg < 16; leg++) sent[leg] += static_cast<int>(received(leg).size());
    }
  }
};

struct mixer_case {
  char const* name;
  void (*run)(mixer_bed& bed);
};

mixer_case const mixer_cases[] = {
    {"lone_part_hears_silence_and_announcements",
     [](mixer_bed& bed) {
       bed.conf().add_part(3);
       bed.push(3, flat(1000));
       bed.step();
       EXPECT_EQ(bed.next_frame(3), flat(0));
       bed.conf().play_announcement(bed.announcement("welcome", 300, 2));
       for (int i = 0; i < 2; i++) {
         bed.push(3, flat(1000));
         bed.step();
         EXPECT_EQ(bed.next_frame(3), flat(300)) << "announcement frame " << i;
       }
       bed.step();
       EXPECT_EQ(bed.next_frame(3), flat(0));
       EXPECT_FALSE(bed.conf().announcement().is_open());
     }},
    {"two_parts_hear_each_other",
     [](mixer_bed& bed) {
       bed.conf().add_part(10);
       bed.conf().add_part(4);
       samples const a = sine(500, 8000), b = sine(700, -9000);
       bed.push(10, a);
       bed.push(4, b);
       bed.step();
       EXPECT_EQ(bed.next_frame(10), b);
       EXPECT_EQ(bed.next_frame(4), a);
       // B silent for a step: A hears silence, B still hears A.
       bed.push(10, a);
       bed.step();
       EXPECT_EQ(bed.next_frame(10), flat(0));
       EXPECT_EQ(bed.next_frame(4), a);
     }},
    {"three_full_scale_parts_in_phase_are_clipped",
     [](mixer_bed& bed) {
       samples const loud = sine(400, 32767);
       for (int leg : {1, 2, 3}) bed.conf().add_part(leg);
       for (int leg : {1, 2, 3}) bed.push(leg, loud);
       bed.step();
       samples const want = clipped_sum(loud, loud);
       for (int leg : {1, 2, 3}) {
         samples const got = bed.next_frame(leg);
         EXPECT_EQ(got, want) << "leg " << leg;
         EXPECT_EQ(*std::max_element(got.begin(), got.end()), 32767);
         EXPECT_EQ(*std::min_element(got.begin(), got.end()), -32768);
       }
     }},
    {"the_seventh_queued_frame_is_dropped",
     [](mixer_bed& bed) {
       bed.conf().add_part(1);
       bed.conf().add_part(2);
       for (int i = 1; i <= 7; i++) bed.push(1, flat(100 * i));
       EXPECT_EQ(bed.conf().find_part(1)->out_size(), confmix::max_queued);
       bed.step();
       bed.push(1, flat(800));
       for (int i = 0; i < 7; i++) bed.step();
       std::vector<samples> heard = bed.received(2);
       ASSERT_EQ(heard.size(), 8u);
       int const want[] = {100, 200, 300, 400, 500, 600, 800, 0};
       for (int i = 0; i < 8; i++) EXPECT_EQ(heard[i], flat(want[i])) << "step " << i;
     }},
    {"a_quiet_part_is_gated_and_its_threshold_sinks_to_1024",
     [](mixer_bed& bed) {
       confmix& c = bed.conf();
       c.add_part(1);
       c.add_part(2);
       // Both loud: A's threshold creeps up with its level.
       for (int i = 0; i < 400; i++) {
         bed.push(1, sine(300, 20000));
         bed.push(2, sine(500, 20000));
         c.mix();
       }
       confmix::part const& a = *c.find_part(1);
       int const raised = a.threshold;
       EXPECT_GT(raised, 4000);
       // A falls quiet while it hears B: it stays in the mix while its
       // falling level is above the threshold (which still creeps up while
       // the level exceeds four times it), then it is gated for good and the
       // threshold sinks, never below 1024.
       int previous = raised;
       int first_gated = -1;
       for (int i = 0; i < 6000; i++) {
         bed.push(1, flat(100));
         bed.push(2, sine(500, 20000));
         c.mix();
         samples const heard_by_b = bed.next_frame(2);
         bed.next_frame(1);
         bool const gated = heard_by_b == flat(0);
         if (gated && first_gated < 0) first_gated = i;
         if (first_gated >= 0) {
           EXPECT_TRUE(gated) << "frame " << i;
           EXPECT_LE(a.threshold, previous) << "frame " << i;
         }
         EXPECT_GE(a.threshold, 1024);
         previous = a.threshold;
       }
       EXPECT_GT(first_gated, 50);
       EXPECT_EQ(a.threshold, 1024);
       EXPECT_LT(a.input_level, 1024);
       EXPECT_GE(a.output_level, 1024);
     }},
    {"mute_keeps_all_but_moderators_out",
     [](mixer_bed& bed) {
       confmix& c = bed.conf();
       for (int leg : {1, 2, 3}) c.add_part(leg);
       c.mute(true);
       ASSERT_TRUE(c.muted());
       bool const moderator[] = {false, false, true, false};  // by leg: leg 2
       for (int leg : {1, 2, 3})
         if (c.hears(moderator[leg])) bed.push(leg, flat(1000 * leg));
       bed.step();
       EXPECT_EQ(bed.next_frame(1), flat(2000));
       EXPECT_EQ(bed.next_frame(2), flat(0));
       EXPECT_EQ(bed.next_frame(3), flat(2000));
       c.mute(false);
       for (int leg : {1, 2, 3})
         if (c.hears(moderator[leg])) bed.push(leg, flat(1000 * leg));
       bed.step();
       EXPECT_EQ(bed.next_frame(2), flat(4000));
     }},
    {"the_last_part_leaving_cancels_the_timer",
     [](mixer_bed& bed) {
       confmix& c = bed.conf();
       c.add_part(1);
       c.add_part(2);
       EXPECT_TRUE(c.timer_pending());
       c.remove_part(1);
       EXPECT_TRUE(c.timer_pending());
       EXPECT_EQ(basic_leg_buffer(1, 0)->owner_leg, -1);
       c.remove_part(2);
       EXPECT_FALSE(c.timer_pending());
       EXPECT_TRUE(c.empty());
       EXPECT_EQ(rtp_timeout_queue.size(), 0);
       // The legs erase the empty conference; a run for its number, or for
       // one that never existed, does nothing.
       conferences.erase(mixer_bed::number);
       confmix_timer_run(mixer_bed::number);
       confmix_timer_run(12345);
       EXPECT_EQ(conferences.size(), 0u);
       EXPECT_EQ(rtp_timeout_queue.size(), 0);
       EXPECT_EQ(basic_leg_buffer(2, 0)->owner_leg, -1);
     }},
    {"three_announcements_play_in_order_and_a_fourth_is_appended",
     [](mixer_bed& bed) {
       confmix& c = bed.conf();
       c.add_part(5);
       str const a = bed.announcement("a", 100, 2), b = bed.announcement("b", 200, 2),
                 d = bed.announcement("c", 300, 2), e = bed.announcement("d", 400, 1);
       c.play_announcement(a + " " + b + " " + d);
       EXPECT_EQ(c.pending_announcements(), b + " " + d);
       bed.step();
       c.play_announcement(e);
       EXPECT_EQ(c.pending_announcements(), b + " " + d + " " + e);
       for (int i = 0; i < 12; i++) bed.step();
       // Each file's end costs one step of silence while the next opens.
       int const want[] = {100, 100, 0, 200, 200, 0, 300, 300, 0, 400, 0, 0, 0};
       std::vector<samples> heard = bed.received(5);
       ASSERT_EQ(heard.size(), 13u);
       for (int i = 0; i < 13; i++) EXPECT_EQ(heard[i], flat(want[i])) << "step " << i;
       EXPECT_FALSE(c.announcement().is_open());
       EXPECT_TRUE(c.pending_announcements().empty());
     }},
};

class mixer_table : public ::testing::TestWithParam<mixer_case> {};

TEST_P(mixer_table, case) {
  mixer_bed bed;
  ASSERT_TRUE(bed.dir.ok());
  GetParam().run(bed);
}

std::string case_name(::testing::TestParamInfo<mixer_case> const& c) { return c.param.name; }

INSTANTIATE_TEST_SUITE_P(cases, mixer_table, ::testing::ValuesIn(mixer_cases), case_name);

// The timer: the first join starts it, the first pair of frames comes 20 ms
// later, then a pair every 20 ms.
TEST(mixer_schedule, first_pair_twenty_ms_after_the_first_join) {
  mixer_bed bed;
  rtimestamp const joined = stepped;
  bed.conf().add_part(1);
  bed.advance_ms(5);
  bed.conf().add_part(2);  // a later join does not restart the schedule
  EXPECT_EQ(bed.conf().next_tick(), joined + 20000000);
  bed.advance_ms(14);
  EXPECT_EQ(bed.delivered(1), 0);
  bed.advance_ms(1);
  EXPECT_EQ(bed.delivered(1), 2);
  EXPECT_EQ(bed.delivered(2), 2);
  bed.advance_ms(19);
  EXPECT_EQ(bed.delivered(1), 2);
  bed.advance_ms(1);
  EXPECT_EQ(bed.delivered(1), 4);
  bed.advance_ms(200);
  EXPECT_EQ(bed.delivered(1), 24);
}

// After a stall the late run and one run at once restart the schedule from
// the current time: 4 frames where catching up would have sent 10.
TEST(mixer_schedule, a_stall_restarts_the_schedule_from_now) {
  mixer_bed bed;
  bed.conf().add_part(1);
  bed.advance_ms(40);
  ASSERT_EQ(bed.delivered(1), 4);
  rtimestamp const due = bed.conf().next_tick();
  stepped = due + 100000000;  // the media thread was held for 100 ms
  bed.run_due();
  EXPECT_EQ(bed.delivered(1), 8);
  EXPECT_EQ(bed.conf().next_tick(), stepped + 20000000);
  bed.advance_ms(19);
  EXPECT_EQ(bed.delivered(1), 8);
  bed.advance_ms(1);
  EXPECT_EQ(bed.delivered(1), 10);
}

// With the real clock, the queue entry carries the conference number: the
// media thread's run of it mixes that conference.
TEST(mixer_schedule, the_queue_entry_runs_the_conference_by_number) {
  mixer_bed bed;
  confmix_clock = rtimestamp::now;
  conferences.try_emplace(41, 41).first->second.add_part(9);
  ASSERT_EQ(rtp_timeout_queue.size(), 1);
  rtp_timeout_queue.next();
  EXPECT_EQ(bed.received(9).size(), 2u);
  EXPECT_EQ(rtp_timeout_queue.size(), 1);
  conferences.clear();
  EXPECT_EQ(rtp_timeout_queue.size(), 0);
}

// Joins outside 0..511 are ignored; a second join of the same leg keeps its
// part and its one buffer; reset_part drops the queued frames.
TEST(mixer_parts, joins_twice_joins_and_resets) {
  mixer_bed bed;
  confmix& c = bed.conf();
  c.add_part(-1);
  c.add_part(512);
  EXPECT_TRUE(c.empty());
  EXPECT_FALSE(c.timer_pending());
  c.add_part(6);
  bed.push(6, flat(50));
  c.add_part(6);
  EXPECT_EQ(c.find_part(6)->out_size(), 1);
  EXPECT_EQ(basic_leg_buffer(6, 1)->owner_leg, -1);
  c.remove_part(6);
  EXPECT_EQ(basic_leg_buffer(6, 0)->owner_leg, -1);
  c.add_part(6);
  c.add_part(8);
  for (int i = 0; i < 3; i++) bed.push(6, flat(500));
  c.reset_part(6);
  EXPECT_EQ(c.find_part(6)->out_size(), 0);
  EXPECT_EQ(c.find_part(6)->input_level, 0);
  EXPECT_EQ(c.find_part(6)->threshold, 1024);
  bed.step();
  EXPECT_EQ(bed.next_frame(8), flat(0));
  // Frames of another length pass the gate, join the ring, but are not mixed.
  bed.push(6, samples(40, 700));
  EXPECT_EQ(c.find_part(6)->out_size(), 1);
  bed.step();
  EXPECT_EQ(bed.next_frame(8), flat(0));
}

// The legs' joins and leaves: the first join of a number creates its
// conference, the last leave erases it and its timer entry; number 0 and
// unknown numbers are refused quietly.
TEST(mixer_parts, joins_and_leaves_create_and_erase_conferences) {
  mixer_bed bed;
  EXPECT_EQ(conference_join(0, 1), nullptr);
  EXPECT_EQ(conference_count(), 0);
  confmix* c = conference_join(30, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->number(), 30);
  EXPECT_EQ(conference_join(30, 2), c);
  EXPECT_EQ(conference_join(31, 3)->part_count(), 1);
  EXPECT_EQ(conference_count(), 2);
  EXPECT_EQ(c->part_count(), 2);
  EXPECT_EQ(rtp_timeout_queue.size(), 2);
  conference_leave(30, 1);
  conference_leave(99, 2);
  EXPECT_EQ(conference_count(), 2);
  conference_leave(30, 2);
  EXPECT_EQ(conference_count(), 1);
  EXPECT_EQ(conferences.count(30), 0u);
  EXPECT_EQ(rtp_timeout_queue.size(), 1);
  EXPECT_EQ(basic_leg_buffer(2, 0)->owner_leg, -1);
  // The object report's "confmixs" line counts the conferences.
  install_media_mixing_hooks();
  int counted = -1;
  for (int i = 0; i < meminfo_count_lines; i++)
    if (std::string(meminfo_labels[i]) == "confmixs" && meminfo_counter[i]) counted = meminfo_counter[i]();
  EXPECT_EQ(counted, 1);
  conference_leave(31, 3);
  EXPECT_EQ(conference_count(), 0);
  EXPECT_EQ(rtp_timeout_queue.size(), 0);

  // The engine's Reset drops every conference, its timers and buffers.
  conference_join(40, 1);
  conference_join(40, 2);
  conference_join(41, 3);
  clear_conferences();
  EXPECT_EQ(conference_count(), 0);
  EXPECT_EQ(rtp_timeout_queue.size(), 0);
  for (int leg : {1, 2, 3}) EXPECT_EQ(basic_leg_buffer(leg, 0)->owner_leg, -1) << leg;
}

}  // namespace
}  // namespace vantrel
