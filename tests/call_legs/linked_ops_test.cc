// Operations across a port's links: the re-INVITE precondition and codec
// hint, INFO texts, advice of charge and DTMF passed to the linked ports,
// listener removal and recording renames.
#include "call_legs/linked_ops.h"
#include "call_legs/media_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "call_legs/route_set.h"
#include "foundation/file.h"
#include "media/files/audio_thread.h"
#include "media/files/wav.h"
#include "sip/transport/pending_packets.h"
#include "tests/call_legs/legs_test_util.h"

namespace vantrel {
namespace {

using namespace testing_legs;

class linked_ops : public legs_fixture {
 protected:
  void SetUp() override {
    legs_fixture::SetUp();
    pending_packets_reset();
    lock = std::make_unique<mutex_guard>(srv_run_mutex, "test", __LINE__);
    for (int& i : ports) {
      std::string const id = "link" + std::to_string(&i - ports) + "@h";
      i = take(id, "lt");
      call_port& p = port(i);
      p.state_code = 200;
      p.local_party.assign("<sip:100@127.0.0.1>;tag=lt");
      p.remote_party.assign("<sip:200@127.0.0.1>");
      std::vector<from_to_spec> route;
      parse_from_to_spec_list(route, "<sip:200@127.0.0.1:5999>");
      set_initial_route(p, route, str(), str());
    }
  }
  void TearDown() override {
    pending_packets_reset();
    lock.reset();
    legs_fixture::TearDown();
  }
  // "index METHOD content-type body" of every request sent, oldest first.
  static std::vector<std::string> sent_requests() {
    std::vector<std::string> out;
    for (auto it = pending_packets().rbegin(); it != pending_packets().rend(); ++it) {
      sip_message const& m = it->second.request();
      out.push_back(std::to_string(m.port_index) + " " + s(m.method) + " " + s(m.content_type) +
                    " " + (m.bodies.empty() ? std::string() : s(m.bodies[0])));
    }
    return out;
  }
  int ports[3] = {};
  std::unique_ptr<mutex_guard> lock;
};

TEST_F(linked_ops, reinvite_precondition_and_codec_hint) {
  call_port& a = port(ports[0]);
  int const b = ports[1], c = ports[2];
  struct {
    std::set<int> linked;
    int own_code;
    int other_code;
    bool both;
    int hint;
  } const cases[] = {
      {{b}, 200, 200, true, b},   {{b}, 200, 180, false, b},   {{b}, 183, 200, false, b},
      {{b, c}, 200, 200, false, -1}, {{}, 200, 200, false, -1},
  };
  for (auto const& r : cases) {
    a.linked_ports = r.linked;
    a.state_code = r.own_code;
    port(b).state_code = r.other_code;
    EXPECT_EQ(ports_both_connected(a), r.both);
    codec_hint_from_link(a);
    EXPECT_EQ(a.codec_hint, r.hint);
  }
}

TEST_F(linked_ops, info_aoc_and_dtmf_go_to_the_linked_ports) {
  call_port& a = port(ports[0]);
  int const b = ports[1], c = ports[2];
  a.linked_ports = {c, b};
  relay_info_text(a, "hello");
  relay_info_aoc(a, "<aoc/>");
  std::string const B = std::to_string(b), C = std::to_string(c);
  EXPECT_EQ(sent_requests(),
            (std::vector<std::string>{B + " INFO text/plain hello", C + " INFO text/plain hello",
                                      B + " INFO application/vnd.etsi.aoc+xml <aoc/>",
                                      C + " INFO application/vnd.etsi.aoc+xml <aoc/>"}));

  // DTMF: only to peers that announced telephone-event, and only while the
  // port's own call has no telephone-event.
  pending_packets_reset();
  port(c).peer_dtmf_events = 1;
  relay_dtmf_info(a, 11);
  ASSERT_EQ(sent_requests().size(), 1u);
  EXPECT_EQ(sent_requests()[0].rfind(C + " INFO application/dtmf-relay", 0), 0u);
  EXPECT_NE(sent_requests()[0].find("Signal= #"), std::string::npos);
  pending_packets_reset();
  a.payload_map.add(101, codec_telephone_event);
  relay_dtmf_info(a, 5);
  EXPECT_TRUE(sent_requests().empty());
}

TEST_F(linked_ops, remove_listener_and_rename_recording) {
  call_port& a = port(ports[0]);
  int const b = ports[1];
  a.listeners = {b};
  static_cast<void>(port(b).bind_outgoing_buffer(a.index, 1));
  for (int other : {-1, 512, ports[2]}) remove_listener(a, other);  // not listeners: nothing
  EXPECT_TRUE(legs_stand_in_sent().empty());
  EXPECT_EQ(a.listeners.size(), 1u);
  remove_listener(a, b);
  EXPECT_TRUE(a.listeners.empty());
  EXPECT_EQ(port(b).find_buffer(a.index, 1), nullptr);

  int const queued = audio_request_count();
  a.recordings[str("tape")].file_name = "rec/old.wav";
  rename_recording(a, "other", "rec/x.wav");
  EXPECT_EQ(audio_request_count(), queued);
  rename_recording(a, "tape", "rec/new.wav");
  EXPECT_EQ(audio_request_count(), queued + 1);
  EXPECT_EQ(s(a.recordings.at(str("tape")).file_name), "rec/new.wav");
}

// Real files through the audio-file writer: the format tag of each id, two
// ids at once, append to a missing file starting it with a header, and the
// end of an id closing only its own file.
TEST_F(linked_ops, recordings_write_wav_files) {
  testing_config::temp_workdir dir;
  call_port& a = port(ports[0]);
  set_recording(a, "tape", "rec/t.wav", 0, 600, 0);
  set_recording(a, "record", "rec/r.wav", 1, 600, 0);
  set_recording(a, "more", "rec/missing.wav", 0, 600, 1);
  ASSERT_EQ(a.recordings.size(), 3u);
  EXPECT_TRUE(a.recordings.at(str("record")).writer.is_open());
  EXPECT_EQ(a.recordings.at(str("record")).writer.limit, 60000);
  str const silence(std::string(160, '\0').c_str(), 160);
  for (int n = 0; n < 100; ++n)
    for (auto& [id, entry] : a.recordings) entry.writer.write(silence);
  set_recording(a, "nothing", "", 0, 0, 0);  // unknown id: nothing ends
  EXPECT_EQ(a.recordings.size(), 3u);
  for (char const* id : {"tape", "record", "more"}) set_recording(a, id, "", 0, 0, 0);
  EXPECT_TRUE(a.recordings.empty());
  while (run_audio_requests() > 0) {
  }
  struct {
    char const* file;
    int code;
  } const files[] = {{"rec/t.wav", 7}, {"rec/r.wav", 49}, {"rec/missing.wav", 7}};
  for (auto const& f : files) {
    str const content = load_file(f.file);
    wav_info const info = read_wav_header(content, f.file);
    EXPECT_TRUE(info.found) << f.file;
    EXPECT_EQ(info.code, f.code) << f.file;
    EXPECT_GT(info.length, 0) << f.file;
  }
}

}  // namespace
}  // namespace vantrel
