// Conference rooms on the recorded engine queues: the lobby (welcome, PIN,
// role, name recording, admission announcement), the mix (music, moderator
// rules, announcements, recordings), the keys in the conference and the
// leaving. Every prompt file is its own SetDialogState with an end report.
#include <gtest/gtest.h>

#include <regex>

#include "apps/group/conference.h"
#include "foundation/file.h"
#include "server/hooks.h"
#include "tests/apps/group/hunt_fixture.h"

namespace vantrel::testing_group {
namespace {

class conference_test : public hunt_test {
 protected:
  void SetUp() override {
    hunt_test::SetUp();
    room = make_account(a, "800", "conferences");
  }

  void set_room(char const* column, char const* value, int which = 0) const {
    int const account = which ? which : room;
    tables::conferences.set(tables::users.get(account, "id").to_int(), column, value, true);
  }
  // A booking of the room; its row id.
  int book(int in_room, char const* upin, char const* mpin,
           std::map<std::string, std::string> const& more = {}) const {
    int const row = tables::schedules.create_row(false);
    tables::schedules.set(row, "id", decimal(in_room));
    tables::schedules.set(row, "upin", upin);
    tables::schedules.set(row, "mpin", mpin);
    for (auto const& [column, value] : more) {
      tables::schedules.set(row, column.c_str(), value.c_str());
    }
    tables::schedules.write_row(row, false);
    return row;
  }
  // A caller's call object in the room (not started); its leg's dialog is
  // `dialog`, the leg's account `ext` (0: an outside caller).
  int member(char const* dialog, int ext = 0, int in_room = 0) {
    int const call = make_call(a, (std::string(dialog) + "@host").c_str());
    tables::cobjs.set(call, "type", "conference");
    tables::cobjs.set(call, "iu", decimal(in_room ? in_room : room));
    add_leg(call, dialog, (std::string("c") + dialog).c_str(), ext);
    tables::cobjs.write_row(call, false);
    return call;
  }
  // Runs the events: "new", "eof" or "key:<digit>".
  static void run(int call, std::vector<std::string> const& events) {
    for (std::string const& e : events) {
      if (e == "new") {
        conference_new_call(call);
      } else if (e == "eof") {
        conference_prompt_end(call);
      } else if (e == "hangup") {
        conference_hangup(call);
      } else {
        conference_dtmf(call, e.substr(4).c_str());
      }
    }
  }
  // Engine requests in short form: "play <dialog> <files>", "stop <dialog>",
  // "mix <dialog> <number>[ chair]", "music <dialog> <file|-> <target> <step>",
  // "confmute <number> <flag>", "mute <dialog> <flag>",
  // "announce <number> <list>", "record <dialog> <id> <file|-> <compress> <append>".
  static std::vector<std::string> engine() {
    std::vector<std::string> out;
    for (posted_request const& p : take_posted()) {
      std::string const id = p.text("CallID");
      auto or_dash = [](std::string const& t) { return t.empty() ? std::string("-") : t; };
      if (p.name == "SetDialogState") {
        if (!p.text("PlayFile").empty()) {
          out.push_back("play " + id + " " + p.text("PlayFile"));
        } else if (!p.text("ConfDest").empty()) {
          out.push_back("mix " + id + " " + p.text("ConfDest") +
                        (p.text("Moderator") == "true" ? " chair" : ""));
        } else {
          out.push_back("stop " + id + " " + p.text("StateCode"));
        }
      } else if (p.name == "SetMohFile") {
        out.push_back("music " + id + " " + or_dash(p.text("MOHFile")) + " " +
                      p.text("MOHDestination") + " " + p.text("MOHDelta"));
      } else if (p.name == "ConfMute") {
        out.push_back("confmute " + p.text("Conference") + " " + p.text("Mute"));
      } else if (p.name == "CallMute") {
        out.push_back("mute " + id + " " + p.text("Mute"));
      } else if (p.name == "PlayConferenceAnnoucement") {
        out.push_back("announce " + p.text("Conference") + " " + p.text("Name"));
      } else if (p.name == "SetRecording") {
        out.push_back("record " + id + " " + p.text("ID") + " " + or_dash(p.text("RecordFile")) +
                      " " + p.text("RecordCompress") + " " + p.text("Append"));
      } else {
        out.push_back(p.name);
      }
    }
    return out;
  }
  // The text with "{R}" as the room and "{B}" as `booking`.
  std::vector<std::string> with_ids(std::vector<std::string> lines, int booking = 0) const {
    for (std::string& line : lines) {
      line = std::regex_replace(line, std::regex("\\{R\\}"), std::to_string(room));
      line = std::regex_replace(line, std::regex("\\{B\\}"), std::to_string(booking));
    }
    return lines;
  }
  static std::string column(int call, char const* name) {
    return s(tables::cobjs.get(call, name));
  }
  // A member already in the mix (intro "none", no PIN asked of it).
  int entered(char const* dialog, char const* i3, char const* number, int ext = 0) {
    int const call = member(dialog, ext);
    tables::cobjs.set(call, "is", "conference");
    tables::cobjs.set(call, "i3", i3);
    tables::cobjs.set(call, "i4", number, true);
    return call;
  }

  int room = 0;
};

// ---- the lobby ------------------------------------------------------------------------------

TEST_F(conference_test, the_lobby_from_welcome_to_the_mix) {
  struct row {
    char const* what;
    std::map<std::string, std::string> settings;
    std::vector<std::string> events;
    std::vector<std::string> engine;  // "{R}" the room, "{B}" the booking
    char const* state;
    char const* i3;
    char const* number;
  };
  std::string const en = "audio_en/";
  std::vector<row> const rows = {
      {"intro none without a PIN: straight into the mix",
       {{"intro", "none"}},
       {"new"},
       {"mix d1 -{R}"},
       "conference", "", "-{R}"},
      {"intro none with a PIN: welcome, PIN, silent entry",
       {{"intro", "none"}, {"pin", "1234"}},
       {"new", "eof", "eof", "key:1", "key:2", "key:3", "key:4"},
       {"play d1 space10", "play d1 " + en + "co_welcome_conference.wav",
        "play d1 " + en + "co_enter_pin.wav", "stop d1 200", "mix d1 -{R} chair"},
       "conference", "chair", "-{R}"},
      {"a four-digit pin leaves a five-digit upin unreachable",
       {{"intro", "none"}, {"pin", "1111"}, {"upin", "22222"}},
       {"new", "eof", "eof", "key:2", "key:2", "key:2", "key:2"},
       {"play d1 space10", "play d1 " + en + "co_welcome_conference.wav",
        "play d1 " + en + "co_enter_pin.wav", "stop d1 200", "play d1 " + en + "co_wrong_pin.wav"},
       "wrongpin", "", ""},
      {"a upin starting with the pin: its first digits admit as chair",
       {{"intro", "none"}, {"pin", "1111"}, {"upin", "11112"}},
       {"new", "eof", "eof", "key:1", "key:1", "key:1", "key:1"},
       {"play d1 space10", "play d1 " + en + "co_welcome_conference.wav",
        "play d1 " + en + "co_enter_pin.wav", "stop d1 200", "mix d1 -{R} chair"},
       "conference", "chair", "-{R}"},
      {"the participant PIN of a plain room, default intro",
       {{"upin", "55"}},
       {"new", "key:5", "key:5", "eof", "eof", "eof"},
       {"play d1 space10", "stop d1 200", "play d1 " + en + "co_right_pin.wav",
        "play d1 " + en + "co_only_one.wav", "mix d1 -{R}", "announce -{R} audio_moh/dingdong.wav"},
       "conference", "participant", "-{R}"},
      {"wrong PIN, then a key during the wrong-PIN prompt starts the next one",
       {{"intro", "none"}, {"pin", "1234"}},
       {"new", "key:9", "key:9", "key:9", "key:9", "key:1", "key:2", "key:3", "key:4"},
       {"play d1 space10", "stop d1 200", "play d1 " + en + "co_wrong_pin.wav",
        "play d1 " + en + "co_enter_pin.wav", "mix d1 -{R} chair"},
       "conference", "chair", "-{R}"},
      {"a room without PIN ignores keys during the welcome",
       {},
       {"new", "key:1", "eof", "key:2", "eof", "eof"},
       {"play d1 space10", "play d1 " + en + "co_welcome_conference.wav",
        "play d1 " + en + "co_right_pin.wav", "play d1 " + en + "co_only_one.wav"},
       "rightpin", "", "-{R}"},
      {"an admitted member's keys do not stop the admission announcement",
       {{"upin", "5"}},
       {"new", "key:5", "key:7", "eof"},
       {"play d1 space10", "stop d1 200", "play d1 " + en + "co_right_pin.wav",
        "play d1 " + en + "co_only_one.wav"},
       "rightpin", "participant", "-{R}"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.what);
    for (char const* c : {"type", "pin", "upin", "length", "intro", "language", "moh"}) {
      set_room(c, r.settings.count(c) ? r.settings.at(c).c_str() : "");
    }
    int const call = member("d1");
    take_posted();
    run(call, r.events);
    EXPECT_EQ(engine(), with_ids(r.engine));
    EXPECT_EQ(column(call, "is"), r.state);
    EXPECT_EQ(column(call, "i3"), r.i3);
    EXPECT_EQ(column(call, "i4"), with_ids({r.number})[0]);
    tables::cobjs.delete_row(call);
  }
}

TEST_F(conference_test, bookings_admit_by_pin_after_the_full_length) {
  set_room("type", "scheduled");
  set_room("length", "6");
  set_room("intro", "none");
  int const booking = book(room, "111111", "222222", {{"status", "expired"}, {"end", "1"}});
  int const same = book(room, "333333", "333333");
  struct row {
    char const* keys;
    char const* i3;  // "{B}" the booking
    char const* number;
    char const* state;
  } const rows[] = {
      {"11111", "", "", "welcome"},          // no comparison before the sixth digit
      {"111111", "participant {B}", "{B}", "conference"},  // the expired booking admits
      {"222222", "chair {B}", "{B}", "conference"},
      {"333333", "participant {S}", "{S}", "conference"},  // upin equal to mpin
      {"444444", "", "", "wrongpin"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.keys);
    int const call = member("d1");
    run(call, {"new"});
    for (char const* k = r.keys; *k; ++k) run(call, {std::string("key:") + *k});
    auto expand = [&](char const* t) {
      std::string x = with_ids({t}, booking)[0];
      return std::regex_replace(x, std::regex("\\{S\\}"), std::to_string(same));
    };
    EXPECT_EQ(column(call, "i3"), expand(r.i3));
    EXPECT_EQ(column(call, "i4"), expand(r.number));
    EXPECT_EQ(column(call, "is"), r.state);
    tables::cobjs.delete_row(call);
  }
}

// Two tenants' bookings with the same moderator PIN: each PIN joiner is
// mixed under its own booking, and muting one leaves the other alone.
TEST_F(conference_test, equal_pins_of_two_tenants_meet_in_two_mixers) {
  int const other_room = make_account(b, "800", "conferences");
  for (int r : {room, other_room}) {
    set_room("type", "scheduled", r);
    set_room("length", "4", r);
    set_room("intro", "none", r);
  }
  int const ours = book(room, "1111", "9999", {{"mod_enter", "unmute_explicit"}});
  int const theirs = book(other_room, "2222", "9999", {{"mod_enter", "unmute_explicit"}});
  int const x = member("dx", 0, room);
  int const y = member("dy", 0, other_room);
  run(x, {"new", "key:9", "key:9", "key:9", "key:9"});
  run(y, {"new", "key:9", "key:9", "key:9", "key:9"});
  EXPECT_EQ(column(x, "i4"), std::to_string(ours));
  EXPECT_EQ(column(y, "i4"), std::to_string(theirs));
  std::vector<std::string> const sent = engine();
  std::vector<std::string> mutes;
  for (auto const& line : sent) {
    if (line.rfind("confmute", 0) == 0 || line.rfind("mix", 0) == 0) mutes.push_back(line);
  }
  EXPECT_EQ(mutes, (std::vector<std::string>{
                       "mix dx " + std::to_string(ours) + " chair",
                       "confmute " + std::to_string(ours) + " true",
                       "mix dy " + std::to_string(theirs) + " chair",
                       "confmute " + std::to_string(theirs) + " true"}));
}

TEST_F(conference_test, a_recorded_name_is_kept_for_the_conference) {
  set_room("intro", "ask_name");
  int const call = member("d1");
  run(call, {"new", "eof", "eof", "key:1"});
  EXPECT_EQ(column(call, "is"), "ask");
  take_posted();
  run(call, {"eof", "eof", "key:5"});  // the prompt, the beep; keys wait for "#"
  EXPECT_EQ(column(call, "is"), "rec");
  std::string const file = column(call, "i6");
  EXPECT_TRUE(std::regex_match(file, std::regex("recordings/conf[0-9]+\\.wav"))) << file;
  int const wiper = tables::wipers.find("name", file.c_str());
  ASSERT_NE(wiper, 0);
  EXPECT_EQ(s(tables::wipers.get(wiper, "context")), "c:-" + std::to_string(room));
  run(call, {"key:#"});
  EXPECT_EQ(engine(), with_ids({"play d1 audio_moh/mb_beep.wav",
                                "stop d1 200", "record d1 recname " + file + " false false",
                                "record d1 recname - false false",
                                "play d1 audio_en/co_right_pin.wav"}));
  // The next recording takes the next number.
  int const next = member("d2");
  run(next, {"new", "eof", "eof", "eof", "eof"});
  int const first = std::stoi(file.substr(15));
  EXPECT_EQ(column(next, "i6"), "recordings/conf" + std::to_string(first + 1) + ".wav");
}

TEST_F(conference_test, the_admission_announcement_counts_the_members) {
  struct row {
    int already;
    std::string count;
  } const rows[] = {
      {0, "audio_en/co_only_one.wav"},
      {1, "audio_en/co_there_is.wav"},
      {4, "audio_en/co_there_are.wav audio_en/bi_4.wav audio_en/co_more_participants.wav"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.already);
    std::vector<int> calls;
    for (int i = 0; i < r.already; ++i) {
      // Members still in the lobby count too.
      calls.push_back(entered(("o" + std::to_string(i)).c_str(), "", ("-" + std::to_string(room)).c_str()));
      tables::cobjs.set(calls.back(), "is", "rightpin", true);
    }
    int const call = member("d1");
    run(call, {"new", "eof", "eof"});
    take_posted();
    std::string played;
    for (int i = 0; i < 8 && column(call, "is") == "rightpin"; ++i) {
      run(call, {"eof"});
      for (auto const& line : engine()) {
        if (line.rfind("play d1 ", 0) == 0) played += (played.empty() ? "" : " ") + line.substr(8);
      }
    }
    EXPECT_EQ(played, r.count);
    calls.push_back(call);
    for (int c : calls) tables::cobjs.delete_row(c);
  }
}

TEST_F(conference_test, a_recorded_booking_is_announced_as_recorded) {
  set_room("type", "scheduled");
  set_room("length", "4");
  int const booking = book(room, "1111", "2222", {{"record", "true"}});
  int const call = member("d1");
  run(call, {"new", "key:1", "key:1", "key:1", "key:1"});
  take_posted();
  run(call, {"eof", "eof"});
  EXPECT_EQ(engine(), (std::vector<std::string>{"play d1 audio_en/co_only_one.wav",
                                                "play d1 audio_en/co_record.wav"}));
  (void)booking;
}

TEST_F(conference_test, called_participants_and_star_code_members) {
  set_room("type", "scheduled");
  set_room("intro", "none");
  int const chaired = book(room, "1111", "2222", {{"moderator", std::to_string(ext201)}});
  int const unchaired = book(room, "3333", "4444");
  struct row {
    char const* what;
    int booking;
    char const* called;
    char const* i3;
    std::string mix;
  } const rows[] = {
      {"the moderator's number", chaired, "201", "chair", " chair"},
      {"another number", chaired, "01701234", "participant", ""},
      {"a booking without moderator keeps the role", unchaired, "201", "", ""},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    // The caller's account is not the room: the booking's room is taken.
    int const call = member("d1", 0, ext202);
    take_posted();
    conference_add_called_member(call, ext202, r.called, std::to_string(r.booking).c_str());
    std::string const booking_text = std::to_string(r.booking);
    EXPECT_EQ(column(call, "iu"), std::to_string(room));
    EXPECT_EQ(column(call, "i3"), std::string(r.i3) + " " + booking_text);
    EXPECT_EQ(column(call, "i4"), booking_text) << "the booking's mixer, as its PIN joiners";
    EXPECT_EQ(column(call, "state"), "connected");
    std::vector<std::string> const sent = engine();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], "mix d1 " + booking_text + r.mix);
    // The role survives the next event.
    conference m(call, 0);
    EXPECT_EQ(s(m.schedule), booking_text);
    EXPECT_EQ(s(m.role), r.i3);
    tables::cobjs.delete_row(call);
  }
  int const star = member("d9");
  conference_join_by_code(star, 77);
  EXPECT_EQ(column(star, "i4"), "-77");
  EXPECT_EQ(column(star, "is"), "conference");
}

// ---- the mix --------------------------------------------------------------------------------

class conference_mix_test : public conference_test {
 protected:
  void SetUp() override {
    conference_test::SetUp();
    set_room("intro", "none");
    music = tables::mohs.create_row(false);
    tables::mohs.set(music, "string", "file:jazz.wav");
    tables::mohs.set(music, "domain", decimal(a), true);
    set_room("moh", s(decimal(music)).c_str());
  }
  // A member entered by PIN into a booking of the scheduled room.
  int booked_member(char const* dialog, int booking, char const* pin, int ext = 0) {
    int const call = member(dialog, ext);
    run(call, {"new"});
    for (char const* k = pin; *k; ++k) run(call, {std::string("key:") + *k});
    EXPECT_EQ(column(call, "i4"), std::to_string(booking));
    return call;
  }
  void make_scheduled() {
    set_room("type", "scheduled");
    set_room("length", "4");
  }
  static std::vector<std::string> without_prompts(std::vector<std::string> lines) {
    std::vector<std::string> out;
    for (auto& l : lines) {
      if (l.rfind("play ", 0) != 0 && l.rfind("stop ", 0) != 0) out.push_back(l);
    }
    return out;
  }

  int music = 0;
};

TEST_F(conference_mix_test, music_plays_only_while_a_member_is_alone) {
  int const first = member("d1");
  int const second = member("d2");
  take_posted();
  run(first, {"new"});
  EXPECT_EQ(engine(), with_ids({"mix d1 -{R}", "music d1 audio_moh/jazz.wav 65536 4"}));
  run(second, {"new"});
  EXPECT_EQ(engine(), with_ids({"mix d2 -{R}", "music d1 - 0 -512"}));
  EXPECT_FALSE(column(second, "i5").empty());
  // Another tenant's music row is not played.
  tables::mohs.set(music, "domain", decimal(b), true);
  run(second, {"hangup"});
  tables::cobjs.delete_row(second);
  tables::cobjs.delete_row(first);
  take_posted();
  run(member("d3"), {"new"});
  EXPECT_EQ(engine(), with_ids({"mix d3 -{R}"}));
}

TEST_F(conference_mix_test, moderator_rules_of_a_booking) {
  make_scheduled();
  struct row {
    char const* rule;
    std::vector<std::string> participant;  // the first participant's entry
    std::vector<std::string> chair;        // the moderator's entry after it
    std::vector<std::string> late;         // a participant entering after the moderator
  };
  std::vector<row> const rows = {
      {"unmute_enter",
       {"mix p1 {B}", "confmute {B} true", "music p1 audio_moh/jazz.wav 65536 4"},
       {"mix m1 {B} chair", "confmute {B} false", "music p1 - 0 -512"},
       {"mix p2 {B}", "music p1 - 0 -512", "music m1 - 0 -512"}},
      {"unmute_explicit",
       {"mix p1 {B}", "confmute {B} true", "music p1 audio_moh/jazz.wav 65536 4"},
       {"mix m1 {B} chair", "confmute {B} true", "music p1 - 0 -512"},
       {"mix p2 {B}"}},
      {"none",
       {"mix p1 {B}", "music p1 audio_moh/jazz.wav 65536 4"},
       {"mix m1 {B} chair", "music p1 - 0 -512"},
       {"mix p2 {B}", "music p1 - 0 -512", "music m1 - 0 -512"}},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.rule);
    int const booking = book(room, "1111", "2222", {{"mod_enter", r.rule}});
    take_posted();
    take_log();
    int const p1 = booked_member("p1", booking, "1111");
    EXPECT_EQ(without_prompts(engine()), with_ids(r.participant, booking));
    if (r.participant.size() == 3) {
      EXPECT_TRUE(has_line(take_log(), "8 No moderator present in conference " +
                                           std::to_string(booking) + " yet"));
    }
    int const m1 = booked_member("m1", booking, "2222");
    EXPECT_EQ(without_prompts(engine()), with_ids(r.chair, booking));
    int const p2 = booked_member("p2", booking, "1111");
    EXPECT_EQ(without_prompts(engine()), with_ids(r.late, booking));
    for (int c : {p1, m1, p2}) tables::cobjs.delete_row(c);
    tables::schedules.delete_row(booking);
  }
  std::vector<std::string> const log = take_log();
  (void)log;
}

// The members lists mailed, as "account:body".
std::vector<std::string> members_mails;
int record_members_mail(int account, str const& body, email_headers const&) {
  members_mails.push_back(std::to_string(account) + ":" + std::string(body.view()));
  return 1;
}

TEST_F(conference_mix_test, keys_in_the_conference) {
  std::string const r = std::to_string(room);
  set_ext(ext201, "password", "pw");
  set_ext(ext201, "email_address", "chair@a.example");
  clients_hook.install({.send_email_to_user = record_members_mail});
  struct row {
    char const* what;
    char const* role;
    int ext;
    std::vector<std::string> keys;
    std::vector<std::string> engine;
    std::string log;  // "" for none
    char const* digits;
  };
  std::vector<row> const rows = {
      {"a participant mutes itself", "participant", 0, {"*", "1"}, {"mute c1 true"},
       "8 Conference: *1 is pressed, mute the leg c1", "*1"},
      {"\"*11\" matches nothing", "participant", 0, {"*", "1", "1"}, {"mute c1 true"},
       "8 Conference: *1 is pressed, mute the leg c1", "*11"},
      {"digits without \"*\" only grow", "participant", 0, {"1", "#", "2"}, {}, "", "12"},
      {"a participant cannot clear", "participant", 0, {"*", "9"}, {}, "", "*9"},
      {"a participant cannot mute all", "participant", 0, {"*", "7"}, {}, "", "*7"},
      {"unmute", "participant", 0, {"*", "2"}, {"mute c1 false", "music o1 - 0 -512"},
       "8 Conference: *2 is pressed, unmute the leg c1", "*2"},
      {"mute all", "chair", 0, {"*", "7"}, {"confmute -" + r + " true"},
       "8 Conference: *7 is pressed, mute the conf -" + r + " users", "*7"},
      {"unmute all", "chair", 0, {"*", "8"}, {"confmute -" + r + " false", "music o1 - 0 -512"},
       "8 Conference: *8 is pressed, unmute the conf -" + r + " users", "*8"},
      {"the list from an outside caller", "chair", 0, {"*", "0"}, {}, "", "*0"},
      {"the list", "chair", 1, {"*", "0"}, {},
       "8 Conference: *0 is pressed, sending the participnats list", "*0"},
  };
  for (auto const& row_ : rows) {
    SCOPED_TRACE(row_.what);
    int const other = entered("o1", "participant", ("-" + r).c_str());
    int const call = entered("c1", row_.role, ("-" + r).c_str(), row_.ext ? ext201 : 0);
    take_posted();
    take_log();
    members_mails.clear();
    for (auto const& k : row_.keys) run(call, {"key:" + k});
    EXPECT_EQ(engine(), row_.engine);
    std::vector<std::string> const log = take_log();
    if (row_.log.empty()) {
      EXPECT_TRUE(log.empty()) << log.front();
    } else {
      EXPECT_TRUE(has_line(log, row_.log));
    }
    EXPECT_EQ(column(call, "i2"), row_.digits);
    // The list goes to the pressing member's own account.
    EXPECT_EQ(members_mails.size(), row_.ext ? 1u : 0u);
    if (!members_mails.empty()) {
      EXPECT_EQ(members_mails[0].rfind(std::to_string(ext201) + ":", 0), 0u);
    }
    for (int c : {other, call}) tables::cobjs.delete_row(c);
  }
  clients_hook.reset();
}

TEST_F(conference_mix_test, clearing_the_conference_and_the_last_moderator_leaving) {
  make_scheduled();
  struct row {
    char const* what;
    char const* mod_exit;
    char const* other_roles;  // of the two other members
    bool by_key;              // the chair presses "*9" instead of leaving
    std::vector<std::string> engine;
    std::string log;
    int cleared;  // the two others hung up with 486
  };
  std::vector<row> const rows = {
      {"\"*9\" clears everybody, the lobby too", "none", "participant", true, {}, 
       "4 Conference cleared up by pressing *9", 2},
      {"mute_all", "mute_all", "participant", false, {"confmute {B} true"},
       "8 Conference {B} is configured to mute when last moderator exited", 0},
      {"hangup_all", "hangup_all", "participant", false, {},
       "5 Conference {B} is configured to hang up all when the last moderator exited", 2},
      {"an empty role counts as a moderator", "hangup_all", "", false, {}, "", 0},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    int const booking = book(room, "1111", "2222", {{"mod_exit", r.mod_exit}});
    std::string const booking_text = std::to_string(booking);
    std::string const i3 = std::string(r.other_roles) + " " + booking_text;
    int const p1 = entered("p1", i3.c_str(), booking_text.c_str());
    int const p2 = entered("p2", i3.c_str(), booking_text.c_str());
    tables::cobjs.set(p2, "is", "rightpin", true);  // still in the lobby
    int const chair = entered("m1", ("chair " + booking_text).c_str(), booking_text.c_str());
    take_posted();
    take_log();
    clear_call_standin_calls();
    if (r.by_key) {
      run(chair, {"key:*", "key:9"});
    } else {
      run(chair, {"hangup"});
    }
    EXPECT_EQ(engine(), with_ids(r.engine, booking));
    std::vector<std::string> expected_hangups;
    if (r.cleared) expected_hangups = {"SetDialogState|p1|486|Busy Here", "SetDialogState|p2|486|Busy Here"};
    EXPECT_EQ(take_hangups(), expected_hangups);
    std::vector<std::string> const log = take_log();
    if (!r.log.empty()) {
      EXPECT_TRUE(has_line(log, with_ids({r.log}, booking)[0]));
    }
    for (int c : {p1, p2, chair}) tables::cobjs.delete_row(c);
  }
}

TEST_F(conference_mix_test, arrivals_and_departures_are_announced) {
  struct row {
    char const* intro;
    char const* name;
    std::string arrival;    // "" for none
    std::string departure;  // "" for none
  } const rows[] = {
      {"", "recordings/conf7.wav", "audio_moh/dingdong.wav recordings/conf7.wav",
       "audio_moh/dongding.wav recordings/conf7.wav"},
      {"", "false", "audio_moh/dingdong.wav", "audio_moh/dongding.wav"},
      {"none", "false", "audio_moh/dingdong.wav", "audio_moh/dongding.wav"},
      {"", "", "audio_moh/dingdong.wav", "audio_moh/dongding.wav"},
      {"none", "", "", ""},
  };
  std::string const number = "-" + std::to_string(room);
  for (auto const& r : rows) {
    SCOPED_TRACE(std::string(r.intro) + "/" + r.name);
    set_room("intro", r.intro);
    int const other = entered("o1", "", number.c_str());
    int const call = member("d1");
    tables::cobjs.set(call, "i6", r.name);
    tables::cobjs.set(call, "is", "rightpin");
    tables::cobjs.set(call, "i4", number.c_str(), true);
    take_posted();
    run(call, {"eof"});
    auto announced = [&] {
      std::string out;
      for (auto const& line : engine()) {
        if (line.rfind("announce ", 0) == 0) out = line.substr(10 + number.size());
      }
      return out;
    };
    EXPECT_EQ(announced(), r.arrival);
    run(call, {"hangup"});
    EXPECT_EQ(announced(), r.departure);
    for (int c : {other, call}) tables::cobjs.delete_row(c);
  }
}

TEST_F(conference_mix_test, the_last_member_leaving_wipes_the_names) {
  std::string const number = "-" + std::to_string(room);
  ASSERT_EQ(save_file("x", "recordings/conf1.wav"), 1);
  ASSERT_EQ(save_file("y", "recordings/conf2.wav"), 1);
  call_hook(accounts_hook, &accounts_hooks::add_wiper, a, str(("c:" + number).c_str()),
            str("recordings/conf1.wav"));
  call_hook(accounts_hook, &accounts_hooks::add_wiper, a, str(("c:" + number).c_str()),
            str("recordings/conf2.wav"));
  int const first = entered("d1", "", number.c_str());
  int const second = entered("d2", "", number.c_str());
  run(second, {"hangup"});
  tables::cobjs.delete_row(second);
  EXPECT_TRUE(file_exists("recordings/conf1.wav")) << "others are still there";
  run(first, {"hangup"});
  EXPECT_FALSE(file_exists("recordings/conf1.wav"));
  EXPECT_FALSE(file_exists("recordings/conf2.wav"));
  EXPECT_EQ(tables::wipers.size(), 0);
}

TEST_F(conference_mix_test, recordings_of_a_booking_and_of_a_plain_room) {
  // Every moderator of a recorded booking appends to the booking's file,
  // named by its moderator PIN.
  make_scheduled();
  int const booking = book(room, "1111", "2222", {{"record", "true"}});
  std::string const booking_text = std::to_string(booking);
  take_posted();
  booked_member("m1", booking, "2222");
  booked_member("m2", booking, "2222");
  std::vector<std::string> records;
  for (auto const& line : engine()) {
    if (line.rfind("record ", 0) == 0) records.push_back(line);
  }
  std::string const to_file = " recordings/conference2222.wav true true";
  EXPECT_EQ(records, (std::vector<std::string>{"record m1 " + booking_text + to_file,
                                               "record m2 " + booking_text + to_file}));

  // Two members of a plain room entering in the same second: two files.
  int const plain_room = make_account(a, "801", "conferences");
  set_room("intro", "none", plain_room);
  tables::domains.set(a, "rec_internal", "true", true);
  int const x = member("x1", 0, plain_room);
  int const y = member("y1", 0, plain_room);
  run(x, {"new"});
  run(y, {"new"});
  std::string const r = std::to_string(plain_room);
  std::string const second = std::to_string(1700000000);
  records.clear();
  for (auto const& line : engine()) {
    if (line.rfind("record ", 0) == 0) records.push_back(line);
  }
  EXPECT_EQ(records,
            (std::vector<std::string>{
                "record x1 " + r + " recordings/conference" + second + "-" + r + "-" +
                    std::to_string(x) + ".wav true false",
                "record y1 " + r + " recordings/conference" + second + "-" + r + "-" +
                    std::to_string(y) + ".wav true false"}));
  EXPECT_NE(tables::legs.get(primary_leg(x), "rec").find(str("conference")), -1);
}

}  // namespace
}  // namespace vantrel::testing_group
