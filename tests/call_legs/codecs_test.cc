// Codec preference and the available codecs of a port: the preference
// text, and the matrix of the other leg's peer, the port's own peer, the
// preference and the offer/answer state.
#include "call_legs/codecs.h"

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
      // G.729 has no coder yet: left out as in the default list.
      {"g729 0", {"PCMU", "telephone-event"}},
      {"", {"PCMU", "PCMA", "G722", "G726-32", "GSM", "telephone-event"}},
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

}  // namespace
}  // namespace vantrel
