// The media wiring between call ports: linked ports and their buffers,
// listeners, the pass-through decision, conferences, the announcement and
// music-on-hold switches, the SRTP profile, the send codec and the
// destination of transparent streams.
#include "call_legs/media_link.h"

#include <set>
#include <string>

#include "call_legs/install.h"
#include "call_legs/media_pull.h"
#include "call_legs/session_hooks.h"
#include "engine_control/lookup_index.h"
#include "media/mixing/leg_buffers.h"
#include "sip/registrar/challenge.h"
#include "sip/transport/hooks.h"
#include "call_legs/rtp_send.h"
#include "engine_control/queues.h"
#include "foundation/file.h"
#include "media/codecs/codec_numbers.h"
#include "media/files/audio_thread.h"
#include "media/files/moh.h"
#include "media/mixing/confmix.h"
#include "sip/transport/leg_media.h"
#include "tests/call_legs/legs_test_util.h"
#include "tests/foundation/temp_folder.h"

namespace vantrel {
namespace {

using namespace testing_legs;

int log_count(std::string const& needle) {
  int n = 0;
  for (auto const& m : logged_messages()) n += m.find(needle) != std::string::npos;
  return n;
}

class media_link_test : public legs_fixture {
 protected:
  void SetUp() override {
    legs_fixture::SetUp();
    install_call_legs_hooks();  // the mixer reaches the ports' buffers
    reset_rtp_send_state();
    ctrl_write_setting(setting::allow_pass_through, "true");
    ctrl_write_setting(setting::timeout_conference, "");
  }
  void TearDown() override {
    clear_conferences();
    while (run_audio_requests() > 0) {
    }
    reset_rtp_send_state();
    call_leg_hook.reset();
    outgoing_buffer_hook.reset();
    challenge_holder_hook.reset();
    call_id_hook.reset();
    legs_session_hook.reset();
    legs_receive_hook.reset();
    legs_sender_hook.reset();
    media_hook.reset();
    legs_fixture::TearDown();
  }
  // Links every port of the list with all the others, then re-decides each,
  // as the ConnectCalls request does.
  static void connect(std::set<int> const& ports) {
    for (int i : ports) {
      std::set<int> others = ports;
      others.erase(i);
      ASSERT_TRUE(set_rtp_dests(port(i), others));
    }
    for (int i : ports) update_pass_through(port(i));
  }
  static int bound(int i) {
    int n = 0;
    for (auto const& b : port(i).outgoing) n += b.key >= 0;
    return n;
  }
};

TEST_F(media_link_test, two_linked_ports_pass_through_and_three_stay_media_aware) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  int a = take("a@x", "la");
  int b = take("b@x", "lb");
  connect({a, b});
  EXPECT_EQ(port(a).linked_ports, std::set<int>{b});
  EXPECT_EQ(port(a).media.listeners, std::set<int>{b});  // transparent streams follow
  EXPECT_EQ(port(b).find_obuf(a, 0), 0);
  EXPECT_EQ(port(a).find_obuf(b, 0), 0);
  EXPECT_EQ(port(a).pass_through, 1);
  EXPECT_EQ(port(b).pass_through, 1);
  EXPECT_EQ(log_count("a@x: RTP pass-through mode"), 1);
  EXPECT_EQ(log_count("b@x: RTP pass-through mode"), 1);

  // A listener makes the port media-aware and restarts the send clock.
  int l = take("l@x", "ll");
  add_listener(port(a), l);
  EXPECT_EQ(port(a).pass_through, 0);
  EXPECT_EQ(log_count("a@x: Media-aware pass-through mode"), 1);
  EXPECT_EQ(port(l).find_obuf(a, 1), 0);
  rtimestamp due;
  int sequence = 0;
  EXPECT_GE(rtp_timeout_queue.delay(due, sequence, 1), 0);  // the batch clock is armed
  add_listener(port(a), l);                                 // twice: nothing new
  EXPECT_EQ(bound(l), 1);
  remove_listener(port(a), l);
  EXPECT_EQ(port(l).find_obuf(a, 1), -1);
  EXPECT_EQ(port(a).pass_through, 1);

  // Three ports: each linked to the other two, none passes through.
  int c = take("c@x", "lc");
  connect({a, b, c});
  for (int i : {a, b, c}) {
    EXPECT_EQ(port(i).linked_ports.size(), 2u) << i;
    EXPECT_EQ(port(i).media.listeners, port(i).linked_ports) << i;
    EXPECT_EQ(bound(i), 2) << i;
    EXPECT_EQ(port(i).pass_through, 0) << i;
  }
  // c leaves: its buffers in a and b are released.
  ASSERT_TRUE(set_rtp_dests(port(c), {}));
  connect({a, b});
  EXPECT_EQ(port(c).find_obuf(a, 0), -1);
  EXPECT_TRUE(port(c).media.listeners.empty());
  EXPECT_EQ(port(a).find_obuf(c, 0), -1);
  EXPECT_EQ(port(b).find_obuf(c, 0), -1);
  EXPECT_EQ(port(a).pass_through, 1);

  // The setting turns the decision off entirely.
  ctrl_write_setting(setting::allow_pass_through, "false");
  port(a).on_hold = 1;
  update_pass_through(port(a));
  EXPECT_EQ(port(a).pass_through, 1);
}

TEST_F(media_link_test, a_bad_index_refuses_the_whole_set) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  int a = take("a@x", "la");
  int b = take("b@x", "lb");
  ASSERT_TRUE(set_rtp_dests(port(a), {b}));
  EXPECT_FALSE(set_rtp_dests(port(a), {b, 512}));
  EXPECT_TRUE(logged("Attempt to send to port 512 failed"));
  EXPECT_FALSE(set_rtp_dests(port(a), {-1}));
  EXPECT_EQ(port(a).linked_ports, std::set<int>{b});
  EXPECT_EQ(port(b).find_obuf(a, 0), 0);
  // Single operations ignore such indexes.
  add_rtp_dest(port(a), 600);
  add_listener(port(a), -4);
  remove_rtp_dest(port(a), 512);
  EXPECT_EQ(port(a).linked_ports, std::set<int>{b});
  EXPECT_TRUE(port(a).listeners.empty());

  // A port with both buffers taken is linked but gets no buffer.
  int c = take("c@x", "lc");
  int d = take("d@x", "ld");
  ASSERT_TRUE(set_rtp_dests(port(c), {b}));
  ASSERT_TRUE(set_rtp_dests(port(d), {b}));
  EXPECT_EQ(port(d).linked_ports, std::set<int>{b});
  EXPECT_EQ(port(b).find_obuf(d, 0), -1);
  remove_rtp_dest(port(a), b);
  EXPECT_EQ(port(b).find_obuf(a, 0), -1);
  EXPECT_TRUE(port(a).linked_ports.empty());
}

TEST_F(media_link_test, conference_membership_and_its_time_out) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  int a = take("a@x", "la");
  int b = take("b@x", "lb");
  ctrl_write_setting(setting::timeout_conference, "5");  // raised to 10
  set_conference(port(a), 7);
  EXPECT_EQ(port(a).rtp_timeout, 10);
  ASSERT_EQ(conferences.count(7), 1u);
  EXPECT_EQ(port(a).find_obuf(a, 2), 0);
  port(a).rtp_timeout = 0;
  set_conference(port(a), 7);  // the same number: nothing
  EXPECT_EQ(port(a).rtp_timeout, 0);
  set_conference(port(b), 7);
  EXPECT_EQ(conferences.at(7).part_count(), 2);

  // Moving to another number leaves the first.
  ctrl_write_setting(setting::timeout_conference, "");
  set_conference(port(b), 9);
  EXPECT_EQ(conferences.at(7).part_count(), 1);
  EXPECT_EQ(port(b).rtp_timeout, 3600);
  set_conference(port(a), 0);
  EXPECT_EQ(conferences.count(7), 0u);  // the last member left
  EXPECT_EQ(port(a).find_obuf(a, 2), -1);
  EXPECT_EQ(port(a).conference, 0);
  EXPECT_EQ(port(a).rtp_timeout, 3600);
  EXPECT_EQ(port(b).pass_through, 0);
}

TEST_F(media_link_test, playback_music_srtp_and_codec_switches) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  int a = take("a@x", "la");
  int b = take("b@x", "lb");
  connect({a, b});
  ASSERT_EQ(port(a).pass_through, 1);

  set_play_files(port(a), str("space10"), false);
  EXPECT_TRUE(port(a).player.is_open());
  EXPECT_EQ(port(a).play_waiting, 0);
  EXPECT_EQ(port(a).pass_through, 0);
  set_play_files(port(a), str(), false);
  EXPECT_FALSE(port(a).player.is_open());
  EXPECT_EQ(port(a).pass_through, 1);

  // Music from a stream on a local port, then none.
  set_moh_file(port(a), str("rtp:0"));  // no usable port: silence, but set
  EXPECT_TRUE(port(a).moh.is_set());
  EXPECT_EQ(port(a).moh.mode, 2);
  EXPECT_EQ(s(port(a).moh_name), "rtp:0");
  EXPECT_EQ(port(a).pass_through, 0);
  set_moh_file(port(a), str());
  EXPECT_FALSE(port(a).moh.is_set());
  EXPECT_EQ(port(a).pass_through, 1);

  port(a).media_profile = "RTP/AVP";
  set_srtp(port(a), false);
  EXPECT_EQ(s(port(a).media_profile), "RTP/AVP");
  set_srtp(port(a), true);
  EXPECT_EQ(port(a).srtp_on, 1);
  EXPECT_EQ(s(port(a).media_profile), "RTP/SAVP");
  set_srtp(port(a), false);
  EXPECT_EQ(port(a).srtp_on, 0);
  EXPECT_EQ(s(port(a).media_profile), "RTP/SAVP");  // left as it is

  set_send_codec(port(a), codec_pcma);
  EXPECT_EQ(port(a).send_codec, codec_pcma);
  EXPECT_EQ(count_containing(events(), "PCMA/8000"), 1);
}

TEST_F(media_link_test, a_play_file_is_taken_from_the_cache_and_found_once_it_appears) {
  temp_folder dir;
  ASSERT_TRUE(dir.ok());
  str const music = str((dir.path + "/music.wav").c_str());
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  int a = take("a@x", "la");
  int b = take("b@x", "lb");
  int c = take("c@x", "lc");

  // Missing: a pause plays in its place, the audio thread is not asked,
  // and nothing about the file is remembered.
  set_play_files(port(a), music, true);
  EXPECT_EQ(port(a).play_waiting, 0);
  EXPECT_EQ(s(port(a).player.name), "space");
  EXPECT_EQ(audio_request_count(), 0);
  while (run_audio_requests() > 0) {
  }

  ASSERT_EQ(save_file(str("RIFF"), music), 1);
  set_play_files(port(b), music, true);
  EXPECT_EQ(port(b).play_waiting, 0);
  EXPECT_TRUE(port(b).player.is_open());
  while (run_audio_requests() > 0) {
  }

  // Cached now: the next call plays it without asking the audio thread or
  // the disk (gone from it, the cached copy still plays).
  remove_file(music);
  set_play_files(port(c), music, true);
  EXPECT_EQ(port(c).play_waiting, 0);
  EXPECT_TRUE(port(c).player.is_open());
  EXPECT_EQ(audio_request_count(), 0);
}

TEST_F(media_link_test, transparent_streams_open_once_in_the_range_of_the_relaying_port) {
  // The relay of a description with a video line (installed hooks, as the
  // offer/answer code calls them): the relaying port's stream is pointed at
  // its peer, the linked port's stream opens on a port of the relaying
  // port's range, and asking again gives the same port.
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  int const a = take("ta@x", "lta");
  int const b = take("tb@x", "ltb");
  port(a).port_begin = 31000;
  port(a).port_end = 31100;
  ip_port const peer(str("\x7f\x00\x00\x01", 4), 5006);
  ip_port const later(str("\x7f\x00\x00\x01", 4), 5008);
  call_hook(legs_session_hook, &legs_session_hooks::set_transparent_destination, port(a), 2, peer);
  call_hook(legs_session_hook, &legs_session_hooks::set_transparent_destination, port(a), 2, later);
  EXPECT_EQ(port(a).media.transparent_ports[2].destination, peer);
  str const any4('\0', 4);
  int const local = call_hook(legs_session_hook, &legs_session_hooks::open_transparent_stream, port(b), 2,
                              static_cast<call_port const&>(port(a)), any4);
  EXPECT_GE(local, 31000);
  EXPECT_LT(local, 31100);
  EXPECT_TRUE(port(b).media.transparent_ports[2].socket.open());
  EXPECT_EQ(call_hook(legs_session_hook, &legs_session_hooks::open_transparent_stream, port(b), 2,
                      static_cast<call_port const&>(port(a)), any4),
            local);
  // The fax stream is another stream of its own.
  int const fax = call_hook(legs_session_hook, &legs_session_hooks::open_transparent_stream, port(b), 1,
                            static_cast<call_port const&>(port(a)), any4);
  EXPECT_GT(fax, 0);
  EXPECT_NE(fax, local);
  EXPECT_EQ(port(b).media.transparent_ports.size(), 2u);
}

TEST_F(media_link_test, the_media_thread_watches_music_streams_and_multicast_sockets) {
  // Music on hold taken from an RTP stream ("rtp:PORT") was never read: no
  // one told the media thread of its socket.
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  ctrl_write_setting(setting::mcast_addresses, "127.0.0.1");
  open_multicast_sockets();
  int const a = take("moh@x", "lmoh");
  set_moh_file(port(a), "rtp:31204");
  std::vector<other_media_socket> sockets;
  call_hook(media_hook, &media_hooks::other_media_sockets, sockets);
  ASSERT_GE(sockets.size(), 2u);
  // The stream's sockets first, each served with its port; the multicast
  // socket last, its datagrams dropped.
  other_media_socket const& music = sockets.front();
  EXPECT_TRUE(music.socket.open());
  EXPECT_EQ(music.tag, 31204);
  ASSERT_NE(music.serve, nullptr);
  EXPECT_EQ(sockets.back().serve, nullptr);
  EXPECT_TRUE(sockets.back().socket.open());
  str packet;
  packet += static_cast<char>(0x80);
  packet += static_cast<char>(0);
  packet += str("\x00\x01\x00\x00\x00\xa0\x12\x34\x56\x78", 10);
  packet += str('\xff', 160);
  music.serve(music.tag, packet, ip_port(str("\x7f\x00\x00\x01", 4), 40000));
  EXPECT_EQ(moh_rtps[31204].ssrc, str("\x12\x34\x56\x78", 4));
  ctrl_write_setting(setting::mcast_addresses, "");
}

TEST(transparent_destination, the_first_address_stays_unless_forced) {
  leg_transparent_port stream;
  ip_port const first(str("\x7f\x00\x00\x01", 4), 5006);
  ip_port const second(str("\x7f\x00\x00\x01", 4), 5008);
  set_transparent_destination(stream, first, false);
  set_transparent_destination(stream, second, false);
  EXPECT_EQ(stream.destination, first);
  set_transparent_destination(stream, second, true);
  EXPECT_EQ(stream.destination, second);
}

}  // namespace
}  // namespace vantrel
