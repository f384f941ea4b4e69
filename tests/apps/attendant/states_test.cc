// Attendant states: the words each state plays and the answer that goes
// with them, the welcome and menu columns, name recording and say_ip.

#include "apps/attendant/states.h"

#include "apps/attendant/attendant_call.h"
#include "config/setting_ids.h"
#include "foundation/format.h"
#include "tests/apps/attendant/attendant_fixture.h"

namespace vantrel {
namespace {

using testing_attendant_calls::attendant_test;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::set_ext;

using states = attendant_test;

TEST_F(states, every_state_plays_its_words_with_its_answer) {
  ctrl_write_registry(setting::ring180, "false", false);
  struct row {
    char const* state;
    char const* words;
    char const* loop;
    char const* alert;
    char const* cache;
    char const* code;
    char const* reason;
  };
  // Extension 200 is the target; the caller is an extension (183 ringing).
  row const rows[] = {
      {"wait", "$m/noise.wav", "true", "false", "true", "183", "Session Progress"},
      {"welcome", "$a/aa_welcome_auto.wav space20", "false", "true", "false", "200", "Ok"},
      {"ask_extension", "$a/aa_enter_extension_number.wav space20", "false", "true", "false",
       "200", "Ok"},
      {"wait_digits", "", "false", "true", "false", "200", "Ok"},
      {"say_name", "$a/aa_say_extension.wav $a/bi_2.wav $a/bi_0.wav $a/bi_0.wav", "false",
       "true", "false", "200", "Ok"},
      {"ringing", "$t/ringback.wav", "true", "false", "true", "183", "Session Progress"},
      {"redirecting", "$a/pb_hold_redirect.wav", "false", "true", "false", "200", "Ok"},
      {"noise", "$m/noise.wav", "true", "false", "true", "100", "Session Progress"},
      {"busy", "$a/aa_busy_callback.wav space50", "true", "false", "false", "183",
       "Session Progress"},
      {"blocked", "$a/aa_no_anonymous.wav $a/aa_try_valid.wav space50", "false", "true", "false",
       "200", "Ok"},
      {"no_answer", "$a/aa_no_answer.wav space50", "false", "true", "false", "200", "Ok"},
      {"not_existing", "$a/aa_not_existing.wav space20", "false", "true", "false", "200", "Ok"},
      {"name_not_existing", "$a/aa_not_existing.wav space20", "false", "true", "false", "200",
       "Ok"},
      {"search_name", "$a/aa_enter_first_name.wav space50", "false", "true", "false", "200", "Ok"},
      {"select_name", "space50", "false", "true", "false", "200", "Ok"},
      {"ask1", "$a/aa_say_name.wav $m/mb_beep.wav", "false", "true", "false", "200", "Ok"},
      {"ask3", "$a/pb_hold.wav space50", "false", "true", "false", "200", "Ok"},
      {"ask4", "$a/pb_hold.wav space50", "false", "true", "false", "200", "Ok"},
      {"ask_cb", "$a/aa_busy_callback.wav space10 $a/aa_receive_callback.wav "
                 "$a/aa_leave_message.wav space50", "false", "true", "false", "200", "Ok"},
      {"ask_cb2", "$a/aa_no_answer.wav space10 $a/aa_receive_callback.wav "
                  "$a/aa_leave_message.wav space50", "false", "true", "false", "200", "Ok"},
      {"callback_active", "$a/bi_active.wav", "false", "true", "false", "200", "Ok"},
      {"callback_added", "$a/aa_callback_added.wav", "false", "true", "false", "200", "Ok"},
      {"say_ver", "$a/bi_5.wav $a/bi_dot.wav $a/bi_1.wav $a/bi_dot.wav $a/bi_1.wav", "false",
       "true", "false", "200", "Ok"},
      {"special", "", "false", "true", "false", "200", "Ok"},
      {"no_such_state", "", "false", "true", "false", "200", "Ok"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.state);
    {
      attendant a(call, 0);
      a.target_account = called;
      a.target_text = "200";
      attendant_set_state(a, r.state);
    }
    auto const all = requests();
    auto const sent = requests_of(all, "SetDialogState");
    ASSERT_EQ(sent.size(), 1u);
    attendant a(call, 0);
    EXPECT_EQ(words(attendant_state_prompt(a)), r.words);
    EXPECT_EQ(element(sent[0], "PlayLoop"), r.loop);
    EXPECT_EQ(element(sent[0], "PlayAlert"), r.alert);
    EXPECT_EQ(element(sent[0], "Cache"), r.cache);
    EXPECT_EQ(element(sent[0], "StateCode"), r.code);
    EXPECT_EQ(element(sent[0], "StateReason"), r.reason);
    requests();
  }
  EXPECT_TRUE(testing_config::logged("Attendant: Illegal state no_such_state"));
  // A trunk that rings with 180.
  int const trunk = testing_rows::make_trunk(domain, "t1");
  tables::trunks.set(trunk, "ring180", "TRUE", true);
  tables::legs.set(leg, "trunk", decimal(trunk), true);
  {
    attendant a(call, 0);
    attendant_set_state(a, "ringing");
  }
  auto const sent = requests_of(requests(), "SetDialogState");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(element(sent[0], "StateCode"), "180");
  EXPECT_EQ(element(sent[0], "StateReason"), "Ringing");
}

TEST_F(states, phases_follow_the_state) {
  struct row {
    char const* state;
    char const* phase;
  };
  row const rows[] = {{"noise", "dr"}, {"ringing", "dr"}, {"redirecting", "dr"},
                      {"welcome", "dw"}, {"busy", "dw"}, {"connected", "dt"}};
  for (row const& r : rows) {
    attendant a(call, 0);
    attendant_set_state(a, r.state);
    EXPECT_EQ(s(tables::cobjs.get(call, "st")), r.phase) << r.state;
  }
  EXPECT_EQ(s(tables::cobjs.get(call, "state")), "connected");
}

TEST_F(states, welcome_recordings_and_gaps) {
  std::string const own = "recordings/att1_" + std::to_string(aa) + ".wav";
  struct row {
    char const* name;
    char const* wf1;
    char const* wc1;
    char const* flag;
    char const* wavfile;
    char const* play_def;
    char const* def_file;
    char const* def_gap;
    std::string want;
  };
  row const rows[] = {
      {"default", "", "", "", "", "", "", "", "$a/aa_welcome_auto.wav space20"},
      {"nothing to play", "", "", "", "", "false", "", "", "space5"},
      {"flag off: the unconditional one", own.c_str(), "night1", "false", "audio_x/w.wav", "",
       "", "", "audio_x/w.wav space20"},
      {"flag on", own.c_str(), "night1", "true", "audio_x/w.wav", "", "", "1",
       own + " space10"},
      {"no condition: never", own.c_str(), "", "true", "", "", "", "", 
       "$a/aa_welcome_auto.wav space20"},
      {"condition names no account", own.c_str(), "nobody", "true", "", "", "", "",
       "$a/aa_welcome_auto.wav space20"},
      {"foreign path refused, next one", "../recordings/msg3.wav", "night1", "true",
       "audio_x/w.wav", "", "", "", "audio_x/w.wav space20"},
      {"another tenant's recording refused", "recordings/att1_999.wav", "night1", "true", "",
       "false", "", "", "space5"},
      {"def_file", "", "", "", "", "", "hello.wav", "0", "$a/hello.wav space5"},
      {"def_file refused", "", "", "", "", "", "../../etc/x", "0", "space5"},
      {"gap 3", "", "", "", "", "", "", "3", "$a/aa_welcome_auto.wav space20 space10"},
      {"gap 4", "", "", "", "", "", "", "4", "$a/aa_welcome_auto.wav space20 space20"},
      {"gap 5", "", "", "", "", "", "", "5", "$a/aa_welcome_auto.wav space20 space20 space10"},
      {"gap 7", "", "", "", "", "", "", "7", "$a/aa_welcome_auto.wav space20"},
  };
  for (row const& r : rows) {
    aa_set("wf1", r.wf1);
    aa_set("wc1", r.wc1);
    flag_state(r.flag);
    aa_set("wavfile", r.wavfile);
    aa_set("play_def", r.play_def);
    aa_set("def_file", r.def_file);
    aa_set("def_gap", r.def_gap);
    attendant a(call, 0);
    a.state = "welcome";
    EXPECT_EQ(words(attendant_state_prompt(a)), r.want) << r.name;
  }
  EXPECT_TRUE(testing_config::logged("Prompt word ../recordings/msg3.wav refused"));
  EXPECT_TRUE(testing_config::logged("Prompt word recordings/att1_999.wav refused"));
}

TEST_F(states, extension_prompt_and_menu_entries) {
  aa_set("prompt_1", "sales");
  aa_set("input_1", "1#");
  aa_set("gap_1", "0");
  aa_set("prompt_2", "support");
  aa_set("input_2", "#");  // nothing left once "#" goes
  aa_set("prompt_3", "../../x");
  aa_set("input_3", "3");
  aa_set("prompt_9", "lang");
  aa_set("input_9", "9");
  aa_set("first_lang", "en");
  aa_set("second_lang", "de");
  tables::cobjs.set(call, "lang", "de", true);
  aa_set("name_trigger", "5");
  aa_set("timeout", " 10 ");
  aa_set("operator", "100 x");
  aa_set("completion", "pound");
  attendant a(call, 0);
  a.state = "ask_extension";
  EXPECT_EQ(words(attendant_state_prompt(a)),
            "$a/aa_enter_extension_number_pound.wav space5 $a/sales.wav $a/bi_1.wav "
            "audio_en/bi_for_language.wav audio_en/bi_press_9.wav space10 "
            "$a/aa_dial_name_prompt.wav $a/bi_5.wav space10 $a/aa_general_assistance.wav space20");
  // The other language for a call still in the first one.
  tables::cobjs.set(call, "lang", "en", true);
  EXPECT_EQ(words(menu_entry_prompt(call, aa_row, "prompt_9", "input_9", "gap_9")),
            "audio_de/bi_for_language.wav audio_de/bi_press_9.wav");
  aa_set("input_9", "99");
  EXPECT_EQ(s(menu_entry_prompt(call, aa_row, "prompt_9", "input_9", "gap_9")), "");
  EXPECT_EQ(s(menu_entry_prompt(call, aa_row, "prompt_2", "input_2", "gap_2")), "");
}

TEST_F(states, say_ip_names_and_recording) {
  unsigned char const address[4] = {10, 0, 0, 138};
  EXPECT_EQ(words(say_ip_prompt(str(address, 4))),
            "$a/aa_your_ip_is.wav $a/bi_10.wav $a/bi_dot.wav $a/bi_0.wav $a/bi_dot.wav "
            "$a/bi_0.wav $a/bi_dot.wav $a/bi_100.wav $a/bi_30.wav $a/bi_8.wav space50");
  EXPECT_EQ(words(say_ip_prompt(str())),
            "$a/aa_your_ip_is.wav $a/bi_0.wav $a/bi_dot.wav $a/bi_0.wav $a/bi_dot.wav "
            "$a/bi_0.wav $a/bi_dot.wav $a/bi_0.wav space50");
  // The first name file of the process; ask2 twice gives one file and one
  // recording, leaving it stops the recording.
  {
    attendant a(call, 0);
    attendant_set_state(a, "ask2");
    attendant_set_state(a, "ask2");
    EXPECT_EQ(s(a.recorded_name), "recordings/anonymous1.wav");
  }
  auto const all = requests();
  auto const set_recordings = requests_of(all, "SetRecording");
  ASSERT_EQ(set_recordings.size(), 1u);
  EXPECT_EQ(element(set_recordings[0], "RecordFile"), "recordings/anonymous1.wav");
  EXPECT_EQ(element(set_recordings[0], "ID"), "recname");
  EXPECT_EQ(s(tables::cobjs.get(call, "i2")), "recordings/anonymous1.wav");
  {
    attendant a(call, 0);
    attendant_set_state(a, "ask3");
  }
  auto const stopped = requests_of(requests(), "SetRecording");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(element(stopped[0], "RecordFile"), "");
  EXPECT_EQ(s(next_name_recording_file()), "recordings/anonymous2.wav");
}

TEST_F(states, names_in_select_and_say_name) {
  recording_file_hook.install({.name_recording_file = [](int account) {
    return str_format("recordings/name%d.wav", str::arg_int(account));
  }});
  set_ext(called, "name_use", "TRUE");
  int const third = testing_rows::make_account(domain, "301");
  attendant a(call, 0);
  a.candidates = decimal(called) + " " + decimal(third) + " 0 " + decimal(caller);
  a.state = "select_name";
  str const name_file = call_hook(recording_file_hook, &recording_file_hooks::name_recording_file,
                                  called);
  EXPECT_EQ(words(attendant_state_prompt(a)),
            "$a/aa_for.wav " + s(name_file) + " $a/bi_press_1.wav space10 $a/aa_for.wav " +
                "$a/bi_3.wav $a/bi_0.wav $a/bi_1.wav $a/bi_press_2.wav space50");
}

}  // namespace
}  // namespace vantrel
