// Tape recordings by the recording rules of an answer, recording file
// names, recordings on demand and client matter codes.

#include "call_control/recording.h"

#include <gtest/gtest.h>

#include "call_control/responses.h"
#include "tests/call_control/dispatch_fixture.h"

namespace vantrel::testing_calls {
namespace {

class recording_test : public dispatch_test {
 protected:
  void SetUp() override {
    dispatch_test::SetUp();
    ctrl_write_registry(setting::record_location, "$l-$i-$a-$x.wav", false);
  }

  // The RecordFile of every SetRecording posted since the last call.
  static std::vector<std::string> recorded_files() {
    std::vector<std::string> out;
    for (auto const& p : take_posted()) {
      if (p.name == "SetRecording") out.push_back(p.text("RecordFile"));
    }
    return out;
  }

  static dialog_response_input answer(char const* dialog) {
    dialog_response_input in;
    in.call_id = dialog;
    in.code = 200;
    in.explanation = "OK";
    in.method = "INVITE";
    return in;
  }
};

// Which legs an answer records, by type, the flags of the accounts and the
// domain, and the call's priority. Primary leg "10" of ext201, answered leg
// "11" of ext202; a group call's owner is the attendant "700".
TEST_F(recording_test, the_recording_rules_of_an_answer) {
  struct flag {
    char const* where;  // "domain", "201", "202"
    char const* column;
    char const* value;
  };
  struct row {
    char const* name;
    char const* type;
    std::vector<flag> flags;
    char const* priority;
    bool member;  // `ia` set to ext202
    std::vector<std::string> files;
  } const rows[] = {
      {"A1 caller's internal calls", "attendant", {{"domain", "rec_internal", "true"}}, "", false,
       {"10-o-201.wav"}},
      {"A2 callee's calls", "attendant", {{"202", "rec_extension", "true"}}, "", false,
       {"11-i-202.wav"}},
      {"A1 then A2",
       "attendant",
       {{"domain", "rec_internal", "true"}, {"domain", "rec_extension", "true"}},
       "",
       false,
       {"10-o-201.wav", "11-i-202.wav"}},
      {"the account's own false wins over the domain",
       "attendant",
       {{"domain", "rec_internal", "true"}, {"201", "rec_internal", "false"}},
       "",
       false,
       {}},
      {"B1 emergency call", "extcall", {{"domain", "rec_911", "true"}}, "911", false,
       {"10-o-201.wav"}},
      {"B1 flag without emergency", "extcall", {{"domain", "rec_911", "true"}}, "", false, {}},
      {"B2 then B3", "extcall", {{"domain", "rec_external", "true"}}, "", false,
       {"11-o-201.wav", "11-i-202.wav"}},
      {"B3 only on an emergency call", "extcall", {{"domain", "rec_external", "true"}}, "911",
       false, {"11-i-202.wav"}},
      {"C hunt with the member's name", "hunt", {{"domain", "rec_hunt", "true"}}, "", true,
       {"10-i-700-202.wav"}},
      {"C acd without member", "acd", {{"domain", "rec_acd", "true"}}, "", false,
       {"10-i-700.wav"}},
      {"C hunt under the queue's flag", "hunt", {{"domain", "rec_acd", "true"}}, "", false, {}},
      {"conference records nothing",
       "conference",
       {{"domain", "rec_internal", "true"}, {"domain", "rec_external", "true"}},
       "",
       false,
       {}},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    make_typed_call(r.type);
    tables::cobjs.set(call, "priority", r.priority);
    if (std::string(r.type) == "hunt" || std::string(r.type) == "acd") {
      tables::cobjs.set(call, "iu", decimal(att));
      if (r.member) tables::cobjs.set(call, "ia", decimal(ext202));
    }
    for (auto const& f : r.flags) {
      std::string const where = f.where;
      if (where == "domain") tables::domains.set(a, f.column, f.value);
      if (where == "201") set_ext(ext201, f.column, f.value);
      if (where == "202") set_ext(ext202, f.column, f.value);
    }
    take_posted();
    handle_dialog_response(answer("11"));
    EXPECT_EQ(recorded_files(), r.files);
    tables::legs.clear();
    tables::cobjs.clear();
    for (char const* column : {"rec_internal", "rec_extension", "rec_911", "rec_external",
                               "rec_hunt", "rec_acd"}) {
      tables::domains.set(a, column, "");
      set_ext(ext201, column, "");
      set_ext(ext202, column, "");
    }
  }

  // With "$c" the call's client matter code, or its placeholder until the
  // call has one.
  ctrl_write_registry(setting::record_location, "$c-$l-$i.wav", false);
  tables::domains.set(a, "rec_internal", "true", true);
  for (char const* cmc : {"", "77"}) {
    make_typed_call("attendant");
    tables::cobjs.set(call, "cmc", cmc, true);
    take_posted();
    handle_dialog_response(answer("11"));
    EXPECT_EQ(recorded_files(),
              std::vector<std::string>{std::string(*cmc ? cmc : "%cmc%") + "-10-o.wav"});
    tables::legs.clear();
    tables::cobjs.clear();
  }

  // With `record_location` empty no rule records.
  ctrl_write_registry(setting::record_location, "", false);
  tables::domains.set(a, "rec_internal", "true");
  make_typed_call("attendant");
  take_posted();
  handle_dialog_response(answer("11"));
  EXPECT_TRUE(recorded_files().empty());
}

TEST_F(recording_test, a_tape_recording_is_started_once_per_file) {
  make_typed_call("attendant");
  ctrl_write_registry(setting::record_location, "$r/$a/$l.wav", false);
  tables::domains.set(a, "rec_message", "true", true);
  take_posted();
  EXPECT_EQ(start_call_recording(call, other, ext202, "i", ""), 1);
  EXPECT_EQ(start_call_recording(call, other, ext202, "i", ""), 0);
  auto const posted = take_posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, "SetRecording");
  EXPECT_EQ(posted[0].text("CallID"), "11");
  EXPECT_EQ(posted[0].text("ID"), "tape");
  EXPECT_EQ(posted[0].text("RecordFile"), "recordings/202/11.wav");
  EXPECT_EQ(posted[0].text("RecordCompress"), "false");
  EXPECT_EQ(posted[0].text("Append"), "false");
  EXPECT_TRUE(posted[0].has("PlayFile"));

  // A fixed name: the second leg's file is new to that leg, the same leg
  // again is refused.
  ctrl_write_registry(setting::record_location, "fixed.wav", false);
  ctrl_write_registry(setting::record_compress, "true", false);
  EXPECT_EQ(start_call_recording(call, primary, ext201, "o", ""), 1);
  EXPECT_EQ(start_call_recording(call, primary, ext202, "o", ""), 0);
  EXPECT_EQ(start_call_recording(call, other, ext201, "o", ""), 1);
  EXPECT_EQ(tables::legs.get(other, "rec"), "recordings/202/11.wav fixed.wav");
  EXPECT_EQ(s(tables::legs.get(other, "recu")),
            std::to_string(ext202) + " " + std::to_string(ext201));
  auto const later = take_posted();
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0].text("RecordCompress"), "true");

  // Off when the location is empty.
  ctrl_write_registry(setting::record_location, "", false);
  EXPECT_EQ(start_call_recording(call, primary, ext201, "o", "x"), 0);
  EXPECT_TRUE(take_posted().empty());
}

// File names by template; caller and callee addresses, codes and extra
// texts never leave their path segment.
TEST_F(recording_test, record_file_names) {
  struct row {
    char const* location;
    char const* caller;
    char const* callee;
    char const* cmc;
    char const* extra;
    char const* name;
  } const rows[] = {
      {"$r/$o/$a/$d-$t-$i-$n.wav", "../../x", "", "", "",
       "recordings/a.example/201/20231114-221320-o-.._.._x.wav"},
      {"$r/$u/$n.wav", "..", "a/b", "", "", "recordings/a_b/_.wav"},
      {"$n/$u", ".", "a\\b\x01 c", "", "", "_/a_b__c"},
      {"$r/$a-$x.wav", "", "", "", "", "recordings/201.wav"},
      {"$r/$a-$x.wav", "", "", "", "bob", "recordings/201-bob.wav"},
      {"pre-$x.wav", "", "", "", "", ".wav"},
      {"$x/$X", "", "", "", "a/b", "a_b/a_b"},
      {"$c-$l.wav", "", "", "", "", "%cmc%-11.wav"},
      {"$c-$l.wav", "", "", "../a", "", ".._a-11.wav"},
      {"$C-$x.wav", "", "", "", "", "%cmc%.wav"},
      {"$$$q$M$A$I$R$", "", "", "", "", "$a.example201orecordings"},
      {"../$a", "", "", "", "", "../201"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.location);
    EXPECT_EQ(expand_record_location(r.location, a, ext201, "o", r.caller, r.callee, "GMT",
                                     r.cmc, "11", r.extra),
              r.name);
  }
}

TEST_F(recording_test, caller_and_callee_addresses_in_the_file_name) {
  make_typed_call("attendant");
  ctrl_write_registry(setting::record_location, "$n_$u.wav", false);
  tables::cobjs.set(call, "from", "\"Eve\" <sip:../../etc@evil.example>");
  tables::legs.set(other, "to", "<sip:202@a.example>");
  take_posted();
  EXPECT_EQ(start_call_recording(call, other, ext202, "i", ""), 1);
  // A caller of another domain is named with the call's own domain.
  EXPECT_EQ(recorded_files(),
            std::vector<std::string>{".._.._etc@a.example_202.wav"});
}

TEST_F(recording_test, client_matter_codes_rename_the_recordings) {
  make_typed_call("attendant");
  ctrl_write_registry(setting::record_location, "$c-$l.wav", false);
  ASSERT_EQ(start_call_recording(call, primary, ext201, "o", ""), 1);
  ASSERT_EQ(start_call_recording(call, other, ext202, "i", ""), 1);
  tables::legs.set(other, "rec", tables::legs.get(other, "rec") + " keep.wav", true);
  take_posted();

  set_call_cmc(call, "../a");
  EXPECT_EQ(tables::cobjs.get(call, "cmc"), "../a");
  EXPECT_EQ(tables::legs.get(primary, "rec"), ".._a-10.wav");
  EXPECT_EQ(tables::legs.get(other, "rec"), ".._a-11.wav keep.wav");
  auto const posted = take_posted();
  ASSERT_EQ(posted.size(), 2u);
  for (size_t i = 0; i < posted.size(); i++) {
    EXPECT_EQ(posted[i].name, "ChangeRecordFilename");
    EXPECT_EQ(posted[i].text("ID"), "tape");
    EXPECT_EQ(posted[i].text("CallID"), i == 0 ? "10" : "11");
    EXPECT_EQ(posted[i].text("RecordFile"), i == 0 ? ".._a-10.wav" : ".._a-11.wav");
  }
  // Renamed once: a second code changes no file.
  set_call_cmc(call, "77");
  EXPECT_TRUE(take_posted().empty());
}

TEST_F(recording_test, generated_client_matter_codes) {
  make_typed_call("attendant");
  tables::domains.set(a, "last_cmc", "41", true);
  EXPECT_EQ(generate_call_cmc(call, a, "A4"), "0042");
  EXPECT_EQ(tables::domains.get(a, "last_cmc"), "0042");
  EXPECT_EQ(tables::cobjs.get(call, "cmc"), "0042");
  EXPECT_EQ(generate_call_cmc(call, a, "A1"), "43");

  str const random = generate_call_cmc(call, a, "R6");
  EXPECT_EQ(random.length(), 6);
  EXPECT_TRUE(random.is_number());
  EXPECT_EQ(tables::cobjs.get(call, "cmc"), random);

  // An empty pattern changes nothing; another letter empties the code.
  EXPECT_EQ(generate_call_cmc(call, a, ""), "");
  EXPECT_EQ(tables::cobjs.get(call, "cmc"), random);
  EXPECT_EQ(generate_call_cmc(call, a, "X3"), "");
  EXPECT_EQ(tables::cobjs.get(call, "cmc"), "");
}

TEST_F(recording_test, recording_on_demand) {
  make_typed_call("attendant");
  tables::legs.set(other, "rm", "tap", true);
  take_posted();
  handle_dialog_rec("11", "on");
  int const message = tables::messages.find("user", decimal(ext202));
  ASSERT_NE(message, 0);
  str const file = tables::messages.get(message, "filename");
  EXPECT_EQ(s(file), "recordings/msg" + std::to_string(message) + ".wav");
  EXPECT_EQ(tables::messages.get(message, "type"), "rec");
  EXPECT_EQ(tables::legs.get(other, "rm"), "tap adhoc");
  auto posted = take_posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, "SetRecording");
  EXPECT_EQ(posted[0].text("ID"), "record");
  EXPECT_EQ(posted[0].text("RecordFile"), s(file));
  EXPECT_EQ(posted[0].text("RecordCompress"), "true");
  EXPECT_FALSE(posted[0].has("PlayFile"));

  handle_dialog_rec("11", "off");
  EXPECT_EQ(tables::legs.get(other, "rm"), "tap");
  posted = take_posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].text("ID"), "record");
  EXPECT_EQ(posted[0].text("RecordFile"), "");
  EXPECT_EQ(calls("websocket_push_call_state").size(), 2u);

  // A leg without account starts nothing but still stores and pushes.
  tables::legs.set(other, "ext", "");
  handle_dialog_rec("11", "on");
  EXPECT_TRUE(take_posted().empty());
  EXPECT_EQ(tables::legs.get(other, "rm"), "tap");
  EXPECT_EQ(calls("websocket_push_call_state").size(), 3u);

  // No message could be made: nothing is started (an empty file would
  // stop a recording).
  tables::legs.set(other, "ext", decimal(ext202), true);
  call_voicemail_hook.install(
      {.create_message_record = [](int, int, str const&, str const&) { return 0; }});
  handle_dialog_rec("11", "on");
  EXPECT_TRUE(take_posted().empty());
  EXPECT_EQ(tables::legs.get(other, "rm"), "tap");

  handle_dialog_rec("99", "on");
  auto const log = testing_config::logged_messages();
  EXPECT_NE(std::find(log.begin(), log.end(), "Record: Call 99 not found"), log.end());
}

}  // namespace
}  // namespace vantrel::testing_calls
