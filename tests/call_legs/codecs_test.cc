// Codec preference and the available codecs of a port: the preference
// text, and the matrix of the other leg's peer, the port's own peer, the
// preference and the offer/answer state.
#include "call_legs/codecs.h"

#include "call_legs/reinvite.h"
#include "call_legs/sdp_offer_answer.h"

#include "../net/log_capture.h"
#include "session_fixture.h"

namespace vantrel {
namespace {

using list = std::vector<std::string>;

class codecs : public session_test {};

TEST_F(codecs, preference_text) {
  struct row {
    char const* text;
    list expected;
  };
  row const rows[] = {
      {"g722 ulaw 8", {"G722", "PCMU", "PCMA", "telephone-event"}},
      // Unknown words and numbers without a static codec are skipped;
      // repeats stay; extra blanks and line ends are trimmed away.
      {"  alaw  bogus 77 alaw\r\n", {"PCMA", "PCMA", "telephone-event"}},
      {"g729 0", {"G729", "PCMU", "telephone-event"}},
      {"", {"PCMU", "PCMA", "G722", "G729", "G726-32", "GSM", "telephone-event"}},
  };
  for (row const& r : rows) {
    call_port& p = port(1);
    set_codecs(p, r.text, true, "auto");
    EXPECT_EQ(names(p.codec_prefs), r.expected) << r.text;
    EXPECT_EQ(p.codec_lock, 1);
    EXPECT_EQ(std::string(p.dtmf_mode.view()), "auto");
  }
}

// Payload maps of a peer that knows exactly these codecs.
void know(call_port& p, std::vector<int> const& codecs_known, int state) {
  p.payload_map.clear();
  for (int c : codecs_known) p.payload_map.add(default_payload_type_of(c) >= 0 ? default_payload_type_of(c) : 101, c);
  p.sdp_state = state;
}

TEST_F(codecs, matrix_of_other_leg_own_peer_and_state) {
  struct row {
    char const* name;
    std::vector<int> other;  // codecs of the other leg's peer
    int other_state;
    std::vector<int> own;    // codecs of this port's peer
    int own_state;
    list expected;
  };
  row const rows[] = {
      {"other answered PCMA, own peer unknown: PCMA first",
       {codec_pcma}, 2, {}, 0, {"PCMA", "PCMU", "G722", "telephone-event"}},
      // While answering its own peer's offer, the port takes nothing the
      // offer lacks: the PCMU-only peer gets PCMU.
      {"own peer offered PCMU and events: answer holds only those",
       {codec_pcma}, 2, {codec_pcmu, codec_telephone_event}, 1, {"PCMU", "telephone-event"}},
      {"same in state 4", {codec_pcma}, 5, {codec_pcmu, codec_telephone_event}, 4, {"PCMU", "telephone-event"}},
      {"other leg's codec the own peer also has comes first",
       {codec_g722}, 2, {codec_pcmu, codec_g722}, 1, {"G722", "PCMU"}},
      // Writing an offer (state 2: own peer answered earlier) the other
      // leg's codecs still lead; the own peer's limits still apply.
      {"re-offer lists the other leg first",
       {codec_pcma}, 1, {codec_pcmu, codec_pcma, codec_telephone_event}, 2, {"PCMA", "PCMU", "telephone-event"}},
      {"other leg without a description is ignored",
       {codec_pcma}, 0, {}, 3, {"PCMU", "PCMA", "G722", "telephone-event"}},
      {"no common codec: empty even with events", {codec_gsm}, 2, {codec_gsm, codec_telephone_event}, 1, {}},
  };
  for (row const& r : rows) {
    reset_call_port_table();
    call_port& p = port(1);
    call_port& o = port(2);
    set_codecs(p, "ulaw alaw g722", false, "");
    p.set_codec_hint(2);
    know(o, r.other, r.other_state);
    know(p, r.own, r.own_state);
    update_codecs(p);
    EXPECT_EQ(names(p.available_codecs), r.expected) << r.name;
  }
}

TEST_F(codecs, logs_unsupported_codec_and_empty_list) {
  log_capture logs;
  call_port& p = port(3);
  set_codecs(p, "ulaw g722", false, "");
  know(p, {codec_pcmu}, 1);
  update_codecs(p);
  EXPECT_EQ(logs.count("Call port 3: Connected device does not support codec G722/8000"), 1);
  know(p, {codec_gsm}, 1);
  update_codecs(p);
  EXPECT_EQ(logs.count("Call port 3: update_codecs for call-3: codec_preference size 3, available codecs list is empty"), 1);
}

sdp description(char const* formats, std::vector<std::string> extra = {}) {
  std::vector<std::string> lines = {"v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1", "t=0 0",
                                    std::string("m=audio 4000 RTP/AVP ") + formats};
  lines.insert(lines.end(), extra.begin(), extra.end());
  return sdp(sdp_text(lines));
}

// A PCMU-only caller reaches a PCMA-only callee through two linked ports:
// each leg sends the codec its own peer took, and the caller's answer holds
// only what the caller offered.
TEST_F(codecs, pcmu_caller_through_pcma_callee) {
  call_port& a = port(1);  // the caller's leg
  call_port& b = port(2);  // the callee's leg
  a.set_codec_hint(2);
  b.set_codec_hint(1);
  static_cast<void>(process_sdp(a, description("0 101", {"a=rtpmap:101 telephone-event/8000"}), false));

  update_codecs(b);
  EXPECT_EQ(names(b.available_codecs), (list{"PCMU", "PCMA", "G722", "G729", "G726-32", "GSM", "telephone-event"}));
  write_audio_line(b);
  b.sdp_state = 3;
  static_cast<void>(process_sdp(b, description("8"), false));
  EXPECT_EQ(b.send_codec, codec_pcma);

  a.state_code = 200;
  a.state_reason = "Ok";
  a.last_invite.is_request = 1;
  a.last_invite.method = "INVITE";
  update_codecs(a);
  write_audio_line(a);
  update_session(a);
  EXPECT_EQ(a.sdp_state, 5);
  EXPECT_EQ(a.send_codec, codec_pcmu);
  EXPECT_EQ(a.local_sdp.media_lines[0].formats, (std::vector<str>{"0", "101"}));
  std::vector<std::string> codec_events;
  for (auto const& e : events()) {
    auto at = e.find("<sns:RtpSendCodec>");
    auto end = e.find("</sns:RtpSendCodec>");
    if (at != std::string::npos && end != std::string::npos) {
      codec_events.push_back(e.substr(at, end + 19 - at));
    }
  }
  EXPECT_EQ(codec_events,
            (list{"<sns:RtpSendCodec><Call-ID>2</Call-ID><Codec>PCMA/8000</Codec></sns:RtpSendCodec>",
                  "<sns:RtpSendCodec><Call-ID>1</Call-ID><Codec>PCMU/8000</Codec></sns:RtpSendCodec>"}));
}

}  // namespace
}  // namespace vantrel
