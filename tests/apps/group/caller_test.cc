// Calls the system places itself, on the recorded engine requests: what
// each kind rings and shows, its prompt and answer time-out, its keys, the
// failures of ringing, failed legs and time-outs, the snooze and the
// wake-up failure notice.
#include "apps/group/caller.h"

#include "apps/group/click_to_dial.h"
#include "call_control/calls.h"
#include "config/settings.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "tests/apps/group/hunt_fixture.h"

namespace vantrel::testing_group {
namespace {

using strings = std::vector<std::string>;

class caller_test : public hunt_test {
 protected:
  void SetUp() override {
    hunt_test::SetUp();
    tables::domains.set(a, "tz", "GMT", true);
    booking = tables::schedules.create_row(false);
    tables::schedules.set(booking, "id", decimal(group));
    tables::schedules.set(booking, "name", "Board", true);
    take_posted();
    clear_call_standin_calls();
    take_log();
  }

  int start(char const* kind) {
    std::string const k = kind;
    str const ann = get_user_from_header(ext201, str());
    str const bob = get_user_from_header(ext202, str());
    if (k == "camp") return started(start_camp_callback(ext201, bob, ann, "202"));
    if (k == "c2d") return cid_call(start_c2d_call(ext201, "201", "0301234"));
    if (k == "c2d2") return cid_call(start_c2d2_call(ext201, "201", "0301234"));
    int const call = create_caller_cobj(ext201, ann, make_to(k));
    caller c(call, 0);
    if (k == "mwi") caller_start_mwi(c, "202", 30);
    if (k == "wakeup") caller_start_wakeup(c, "201", "201", 60);
    if (k == "cb") caller_start_callback(c, "202", "77", decimal(ext203), 20);
    if (k == "jc") caller_start_join_conference(c, "202", decimal(ext201), decimal(booking), 30);
    return call;
  }
  static str make_to(std::string const& kind) {
    if (kind == "wakeup") return "\"Wake-up\" <sip:wakeup@a.example>";
    return "\"202\" <sip:202@a.example>";
  }
  // The newest caller call object.
  static int newest_call() {
    int found = 0;
    for (int row : tables::cobjs.search("type", "caller", table_max_row_id, 0, false)) {
      if (row > found) found = row;
    }
    return found;
  }
  static int started(int ok) { return ok ? newest_call() : 0; }
  static int cid_call(str const& call_id) {
    int const leg = tables::legs.search("cid", call_id, table_max_row_id, 0, false).empty()
                        ? 0
                        : *tables::legs.search("cid", call_id, table_max_row_id, 0, false).begin();
    return tables::legs.get(leg, "ref").to_int();
  }
  static std::vector<int> legs_of(int call) {
    std::vector<int> out;
    for (int leg : tables::legs.search("ref", decimal(call), table_max_row_id, 0, false)) {
      out.push_back(leg);
    }
    return out;
  }
  // The dialogs started, as "From|To|AlertInfo".
  static strings dialogs(std::vector<posted_request> const& posted) {
    strings out;
    for (auto const& p : posted) {
      if (p.name == "StartDialog") {
        out.push_back(p.text("From") + "|" + p.text("To") + "|" + p.text("AlertInfo"));
      }
    }
    return out;
  }
  static std::string play_list(std::vector<posted_request> const& posted) {
    for (auto const& p : posted) {
      if (p.name == "SetDialogState" && p.text("StateCode") == "200") {
        return p.text("PlayFile") + " loop " + p.text("PlayLoop") + " alert " + p.text("PlayAlert");
      }
    }
    return "none";
  }
  static std::string timeout(std::vector<posted_request> const& posted) {
    strings const armed = summary(posted, "SetDialogTimeout");
    return armed.empty() ? "none" : armed.back();
  }
  // The engine's dialog ids of the call's legs ("d" and the row), as it
  // reports them once the INVITEs are out.
  static void report_dialogs(int call) {
    for (int leg : legs_of(call)) {
      if (tables::legs.get(leg, "id").empty()) {
        tables::legs.set(leg, "id", str(("d" + std::to_string(leg)).c_str()), true);
      }
    }
  }
  static void answer(int leg) {
    report_dialogs(tables::legs.get(leg, "ref").to_int());
    caller_success_response(tables::legs.get(leg, "ref").to_int(), response(leg, 200));
  }

  int booking = 0;
};

TEST_F(caller_test, each_kind_rings_its_party_and_answers_with_its_prompt) {
  struct {
    char const* kind;
    strings rung;  // From|To|AlertInfo of the dialogs started
    char const* prompt;
    char const* expires;
  } const cases[] = {
      // The waiting party sees the extension that became free.
      {"camp",
       {"\"Ann\" <sip:201@a.example>|<sip:202@a.example>|internal"},
       "audio_en/aa_extension.wav audio_en/bi_2.wav audio_en/bi_0.wav audio_en/bi_1.wav "
       "audio_en/aa_now_available.wav space50 loop true alert false",
       "30000"},
      {"mwi",
       {"\"202\" <sip:202@a.example>|\"Ann\" <sip:201@a.example>|internal"},
       "audio_en/mb_your_mailbox.wav space50 loop true alert false", "30000"},
      // The user's phone shows the user's own address and the destination.
      {"c2d",
       {"<sip:201@a.example>|<sip:0301234@a.example>|internal"},
       "audio_en/aa_clickdial.wav audio_en/bi_0.wav audio_en/bi_3.wav audio_en/bi_0.wav space10 "
       "audio_en/bi_1.wav audio_en/bi_2.wav audio_en/bi_3.wav audio_en/bi_4.wav "
       "audio_en/bi_press_1.wav space50 loop true alert false",
       "20000"},
      {"c2d2", {"<sip:201@a.example>|<sip:0301234@a.example>|intercom"}, "none", "20000"},
      // 22:13 GMT on the call clock.
      {"wakeup",
       {"\"Wake-up\" <sip:wakeup@a.example>|\"Ann\" <sip:201@a.example>|internal"},
       "audio_en/wk_call.wav space10 audio_en/wk_curr_time.wav audio_en/bi_10.wav "
       "audio_en/bi_13.wav audio_en/bi_pm.wav space10 audio_en/wk_snooze.wav "
       "audio_en/bi_press_1.wav space50 loop true alert false",
       "60000"},
      {"cb",
       {"\"202\" <sip:202@a.example>|\"Ann\" <sip:201@a.example>|internal"},
       "space20 loop true alert true", "20000"},
      // Not crosswise: the participant sees the moderator.
      {"jc",
       {"\"Ann\" <sip:201@a.example>|\"202\" <sip:202@a.example>|internal"},
       "audio_en/co_welcome_conference.wav audio_en/co_join.wav space50 loop true alert false",
       "30000"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.kind);
    int const call = start(c.kind);
    ASSERT_NE(call, 0);
    EXPECT_EQ(s(tables::cobjs.get(call, "is")), c.kind);
    EXPECT_EQ(s(tables::cobjs.get(call, "type")), "caller");
    EXPECT_EQ(dialogs(take_posted()), c.rung);
    std::vector<int> const legs = legs_of(call);
    ASSERT_FALSE(legs.empty());
    EXPECT_EQ(s(tables::legs.get(legs.front(), "inbound")), "true");
    answer(legs.front());
    std::vector<posted_request> const posted = take_posted();
    EXPECT_EQ(play_list(posted), c.prompt);
    EXPECT_EQ(timeout(posted), s(tables::legs.get(legs.front(), "id")) + " " + c.kind + " " +
                                   c.expires);
    tables::legs.clear();
    tables::cobjs.clear();
  }
}

}  // namespace
}  // namespace vantrel::testing_group
