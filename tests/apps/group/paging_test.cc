// Paging groups on the recorded engine requests: who may page, which
// members are rung, the answer time-out, the begin and end tones, the
// multicast stream, the static and recording modes, and the queue of
// messages with the web's play and stop requests and the stored recording.
#include "apps/group/paging.h"

#include <filesystem>
#include <fstream>

#include "apps/voicemail/messages.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "foundation/file.h"
#include "tests/apps/group/hunt_fixture.h"

namespace vantrel::testing_group {
namespace {

using strings = std::vector<std::string>;

void write_file(std::string const& path, std::string const& content) {
  std::filesystem::path const p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream(path) << content;
}

class paging_test : public hunt_test {
 protected:
  void SetUp() override {
    hunt_test::SetUp();
    pager = make_account(a, "900", "hoots");
    set_hoot("ext", "203 204");
    set_hoot("perm", "*");
  }

  void set_hoot(char const* column, char const* value) const {
    tables::hoots.set(tables::users.get(pager, "id").to_int(), column, value, true);
  }
  static void tones(bool begin, bool end) {
    std::filesystem::remove("audio_moh/page_begin.wav");
    std::filesystem::remove("audio_moh/page_end.wav");
    if (begin) write_file("audio_moh/page_begin.wav", "RIFF");
    if (end) write_file("audio_moh/page_end.wav", "RIFF");
  }

  // A live call to the group from the caller's extension (0: none).
  int start_page(int caller) {
    int const call = make_call(a, "p1@host");
    tables::cobjs.set(call, "type", "hoot");
    tables::cobjs.set(call, "iu", decimal(pager));
    tables::cobjs.set(call, "from", "<sip:201@a.example>");
    tables::cobjs.set(call, "to", "<sip:900@a.example>");
    add_leg(call, "d1", "c1@x", caller);
    tables::cobjs.write_row(call, false);
    take_posted();
    take_hangups();
    take_log();
    hoot_new_call(call);
    return call;
  }
  static std::string state(int call) { return s(tables::cobjs.get(call, "is")); }
  // Member legs (all but the primary), their dialog ids set to m1, m2, ...
  static std::vector<int> members(int call) {
    std::vector<int> out;
    int const primary = tables::cobjs.get(call, "leg").to_int();
    for (int leg : tables::legs.search("ref", decimal(call), table_max_row_id, 0, false)) {
      if (leg == primary) continue;
      out.push_back(leg);
      if (tables::legs.get(leg, "id").empty()) {
        tables::legs.set(leg, "id", ("m" + std::to_string(out.size())).c_str(), true);
      }
    }
    return out;
  }
  // The code and reason the caller's leg was ended with, "" when it was not.
  static std::string caller_end() {
    for (std::string const& h : take_hangups()) {
      if (h.find("|d1|") != std::string::npos) return h.substr(h.find("|d1|") + 4);
    }
    return "";
  }
  // Requests of one name as their decoded content.
  static strings requests(std::vector<posted_request> const& posted, char const* name) {
    strings out;
    for (auto const& p : posted) {
      if (p.name == name) out.push_back(s(p.content));
    }
    return out;
  }
  static bool any_has(strings const& list, std::string const& part) {
    for (auto const& t : list) {
      if (t.find(part) != std::string::npos) return true;
    }
    return false;
  }

  int pager = 0;
};

TEST_F(paging_test, a_new_call_checks_the_caller_and_rings_the_members) {
  struct {
    char const* name;
    char const* perm;
    char const* mode;
    char const* ext;
    char const* setup;  // "limit", "busy", "unreg 203" or ""
    int caller;         // 0 none, else the extension number
    char const* state;
    int legs;
    char const* ended;  // code|reason of the caller's end, "" when live
    char const* line;   // a log line expected, or ""
  } const cases[] = {
      {"everyone, caller without account", "*", "", "203 204", "", 0, "i", 2, "", ""},
      {"empty perm lets a member page", "", "", "203 204", "", 203, "i", 1, "", ""},
      {"empty perm refuses others", "", "", "203 204", "", 201, "n", 0, "403|Permission Denied",
       ""},
      {"empty perm in multicast refuses all", "", "multicast", "203", "", 203, "n", 0,
       "403|Permission Denied", ""},
      {"pattern", "20?", "", "203 204", "", 201, "i", 2, "", ""},
      {"pattern refuses no account", "20?", "", "203 204", "", 0, "n", 0, "403|Permission Denied",
       ""},
      {"none left", "*", "", "203 nobody 700", "unreg 203", 201, "", 0, "404|Not Found",
       "5 Paging: Extension nobody cannot be found in domain a.example"},
      {"call limits", "*", "", "203 204", "limit", 201, "n", 0, "503|Service Unavailable",
       "5 Paging: Paging would cause too many active calls"},
      {"members all busy", "*", "", "203 204", "busy", 201, "i", 0, "486|Busy Here", ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    set_hoot("perm", c.perm);
    set_hoot("mode", c.mode);
    set_hoot("ext", c.ext);
    std::string const setup = c.setup;
    tables::domains.set(a, "max_calls", setup == "limit" ? "1" : "", true);
    if (setup == "unreg 203") tables::registrations.delete_row(registration[ext203]);
    if (setup == "busy") {
      for (int member : {ext203, ext204}) {
        set_ext(member, "cw", "false");
        add_leg(make_call(a, "busy@host"), "b1", "b1@x", member);
      }
    }
    int const caller = c.caller == 203 ? ext203 : c.caller == 201 ? ext201 : 0;
    int const call = start_page(caller);
    strings const log = take_log();
    std::vector<posted_request> const posted = take_posted();
    if (tables::cobjs.has_row(call)) {
      EXPECT_EQ(state(call), c.state);
      EXPECT_EQ(static_cast<int>(members(call).size()), c.legs);
      EXPECT_EQ(tables::cobjs.get(call, "i2").to_int(), c.legs);
    }
    EXPECT_EQ(caller_end(), c.ended);
    if (*c.line) {
      EXPECT_TRUE(has_line(log, c.line)) << testing::PrintToString(log);
    }
    if (c.legs > 0) {
      EXPECT_TRUE(any_has(requests(posted, "SetDialogTimeout"), "3000"));
      EXPECT_TRUE(any_has(requests(posted, "StartDialog"), "Alert-Info") ||
                  any_has(requests(posted, "StartDialog"), "intercom"));
    }
    hangup_call(call, 486, "Busy Here");
    for (int leg : tables::legs.list(table_max_row_id, 0, false)) {
      if (tables::legs.get(leg, "id") == "b1") tables::legs.delete_row(leg);
    }
    for (int member : {ext203, ext204}) set_ext(member, "cw", "");
    if (setup == "unreg 203") registration[ext203] = make_registration(ext203, "sip:m@127.0.0.1:5072", "reg-3b");
  }
}

dialog_response_input answer_of(int leg, int code) {
  dialog_response_input in;
  in.call_id = tables::legs.get(leg, "id");
  in.code = code;
  return in;
}

TEST_F(paging_test, live_paging_runs_from_the_begin_tone_to_the_end_tone) {
  struct {
    char const* name;
    bool begin, end;
    char const* late;        // "timeout": the 3000 ms time-out comes before the second answer
    char const* duration;    // max_call_duration
    char const* talk_state;  // after both answered (and the begin tone ended)
    char const* armed;       // Expires of max_call_duration, "none"
    char const* after_hangup;
  } const cases[] = {
      {"both tones, no limit", true, true, "", "0", "s", "none", "d"},
      {"limit 30", true, true, "", "30", "s", "30000", "d"},
      {"late member", true, true, "timeout", "", "s", "none", "d"},
      {"no begin tone", false, true, "", "30", "s", "none", "d"},
      {"no end tone", true, false, "", "", "s", "none", "gone"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    tones(c.begin, c.end);
    tables::users.set(pager, "max_call_duration", c.duration, true);
    int const call = start_page(ext201);
    std::vector<int> const legs = members(call);
    ASSERT_EQ(legs.size(), 2u);
    hoot_on_ringing(call, answer_of(legs[0], 180));
    EXPECT_EQ(s(tables::cobjs.get(call, "state")), "alerting");
    hoot_on_answer(call, answer_of(legs[0], 200));
    take_posted();
    if (std::string(c.late) == "timeout") {
      hoot_on_timeout(call, tables::cobjs.get(call, "leg").to_int(), str(), str());
      EXPECT_EQ(state(call), "a");
      auto const posted = take_posted();
      EXPECT_TRUE(any_has(requests(posted, "ChangeRTPDest"), "m1"));
      EXPECT_FALSE(any_has(requests(posted, "SetPlayfile"), "m2"));
      hoot_on_answer(call, answer_of(legs[1], 200));
      EXPECT_TRUE(any_has(requests(take_posted(), "ChangeRTPDest"), "m2"));
      // The 3000 ms time-out once more, now outside "i": nothing moves.
      hoot_on_timeout(call, tables::cobjs.get(call, "leg").to_int(), str(), str());
      EXPECT_EQ(state(call), "a");
    } else {
      hoot_on_answer(call, answer_of(legs[1], 200));
      auto const posted = take_posted();
      EXPECT_EQ(s(tables::cobjs.get(call, "i1")), "m1\tm2");
      EXPECT_EQ(s(tables::cobjs.get(call, "state")), "connected");
      if (c.begin) {
        EXPECT_EQ(state(call), "a");
        strings const play = requests(posted, "SetPlayfile");
        ASSERT_EQ(play.size(), 1u);
        for (char const* d : {"d1", "m1", "m2", "page_begin.wav"}) {
          EXPECT_NE(play[0].find(d), std::string::npos) << d;
        }
      } else {
        EXPECT_EQ(state(call), "s");
        EXPECT_TRUE(has_line(take_log(), "5 File audio_moh/page_begin.wav not found for paging"));
      }
    }
    if (state(call) == "a") hoot_on_eof(call);
    EXPECT_EQ(state(call), c.talk_state);
    strings const timers = requests(take_posted(), "SetDialogTimeout");
    if (std::string(c.armed) == "none") {
      EXPECT_FALSE(any_has(timers, "max_call_duration"));
    } else {
      EXPECT_TRUE(any_has(timers, "max_call_duration"));
      EXPECT_TRUE(any_has(timers, c.armed));
    }
    // A third member still ringing is dropped when the caller hangs up.
    int const ringing = create_leg(0, "m3", "m3@x", "<sip:900@a.example>", "<sip:203@a.example>",
                                   call, 0, 0);
    tables::legs.set(ringing, "state", "alerting", true);
    take_hangups();
    int const primary = tables::cobjs.get(call, "leg").to_int();
    hoot_on_hangup(call, primary, primary);
    strings const ended = take_hangups();
    if (std::string(c.after_hangup) == "d") {
      EXPECT_EQ(state(call), "d");
      EXPECT_TRUE(any_has(requests(take_posted(), "SetPlayfile"), "page_end.wav"));
      EXPECT_TRUE(any_has(ended, "|m3|486|Busy Here"));
      EXPECT_FALSE(any_has(ended, "|m1|"));
      hoot_on_member_leg_eof(call, legs[0]);
      EXPECT_TRUE(any_has(take_hangups(), "|m1|486|Busy Here"));
    } else {
      EXPECT_TRUE(any_has(ended, "|m1|486|Busy Here"));
      EXPECT_TRUE(has_line(take_log(), "5 File audio_moh/page_end.wav not found for paging"));
    }
    hangup_call(call, 486, "Busy Here");
    take_hangups();
  }
}

TEST_F(paging_test, answers_and_failures_of_unknown_dialogs_change_nothing) {
  int const call = start_page(ext201);
  members(call);
  dialog_response_input stray;
  stray.call_id = "nobody";
  hoot_on_answer(call, stray);
  hoot_on_failure(call, 486, stray);
  EXPECT_EQ(tables::cobjs.get(call, "i2").to_int(), 2);
  EXPECT_TRUE(tables::cobjs.get(call, "i1").empty());
  EXPECT_EQ(hoot_hold_allowed(call), 0);
}

TEST_F(paging_test, maximum_duration_ends_the_call) {
  int const call = start_page(ext201);
  hoot_on_timeout(call, 0, "max_call_duration", str());
  EXPECT_EQ(caller_end(), "486|Busy Here");
  EXPECT_TRUE(has_line(take_log(), "6 Paging max call duration timeout"));
}

TEST_F(paging_test, multicast_sends_one_stream_to_the_group_address) {
  tones(true, true);
  set_hoot("mode", "multicast");
  set_hoot("ip", "239.255.1.1:40000");
  struct {
    char const* display;
    char const* codec;
    char const* to;
    bool has_codec;
  } const cases[] = {{"", "", "PA", false}, {"Hall", "pcmu", "Hall", true}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.to);
    set_hoot("display", c.display);
    set_hoot("codec", c.codec);
    int const call = start_page(0);
    auto const posted = take_posted();
    std::vector<posted_request> starts;
    for (auto const& p : posted) {
      if (p.name == "StartDialog") starts.push_back(p);
    }
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].text("MediaDestination"), "ip:239.255.1.1:40000");
    EXPECT_EQ(starts[0].text("To"), c.to);
    EXPECT_EQ(starts[0].has("Codec"), c.has_codec);
    std::string const cid = starts[0].text("CallID");
    EXPECT_EQ(s(tables::cobjs.get(call, "i1")), cid);
    EXPECT_TRUE(any_has(requests(posted, "ChangeRTPDest"), cid));
    EXPECT_EQ(state(call), "a");
    EXPECT_EQ(s(tables::cobjs.get(call, "state")), "connected");
    int const leg = find_leg_by_call_id(a, cid.c_str());
    ASSERT_NE(leg, 0);
    EXPECT_TRUE(tables::legs.get(leg, "id").empty());
    hangup_call(call, 486, "Busy Here");
    take_hangups();
  }
}

// The group's display name went into the members' From between quotes as
// typed, so a '"' in it ended the quoted string early.
TEST_F(paging_test, the_display_name_is_a_quoted_string_in_the_members_from) {
  struct {
    char const* display;
    char const* from_start;
  } const cases[] = {
      {"Hall", "\"Hall\" <"},
      {"", "\"\" <"},
      {"Sales \"A\" \\ 2", "\"Sales \\\"A\\\" \\\\ 2\" <"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.display);
    set_hoot("display", c.display);
    int const call = start_page(ext201);
    int rung = 0;
    for (auto const& p : take_posted()) {
      if (p.name != "StartDialog") continue;
      rung++;
      std::string const from = p.text("From");
      EXPECT_EQ(from.rfind(c.from_start, 0), 0u) << from;
      from_to_spec const read(str(from.c_str()));
      EXPECT_EQ(s(read.display_name()), c.display);
      EXPECT_EQ(s(read.addr_spec().get_user()), "900");
    }
    EXPECT_EQ(rung, 2) << "203 and 204";
    hangup_call(call, 486, "Busy Here");
    take_hangups();
  }
}

TEST_F(paging_test, static_mode_plays_the_stored_recording_or_ends_with_487) {
  tones(true, false);
  set_hoot("record", "static");
  set_hoot("playback", "false");  // the caller (the From) is not paged as well
  struct {
    char const* wavfile;
    char const* ended;
    char const* state;
  } const cases[] = {{"", "487|Temporarily Unavailable", "ps"},
                     {"recordings/pag9.wav", "", "ps1"}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.wavfile);
    set_hoot("wavfile", c.wavfile);
    int const call = start_page(ext201);
    EXPECT_EQ(caller_end(), c.ended);
    EXPECT_EQ(state(call), c.state);
    if (*c.wavfile) {
      EXPECT_EQ(s(tables::cobjs.get(call, "if")), "$m/page_begin.wav recordings/pag9.wav");
      std::vector<int> const legs = members(call);
      ASSERT_EQ(legs.size(), 2u);
      hoot_on_answer(call, answer_of(legs[0], 200));
      // The second member's own answer time-out counts it down.
      hoot_on_timeout(call, legs[1], "<sip:204@a.example>", str());
      EXPECT_TRUE(has_line(
          take_log(), "6 Paging member timeout: Looks like <sip:204@a.example> is on another call"));
      EXPECT_TRUE(any_has(requests(take_posted(), "SetPlayfile"), "recordings/pag9.wav"));
      hoot_on_member_leg_eof(call, legs[0]);
      EXPECT_TRUE(any_has(take_hangups(), "|m1|486|Busy Here"));
    } else {
      EXPECT_TRUE(has_line(
          take_log(), "5 Paging: no static file associated with the paging group 900@a.example"));
    }
    hangup_call(call, 486, "Busy Here");
    take_hangups();
  }
}

TEST_F(paging_test, recording_mode_records_the_caller_into_a_message) {
  set_hoot("record", "true");
  tables::users.set(pager, "max_call_duration", "30", true);
  int const call = start_page(ext201);
  EXPECT_EQ(state(call), "pr");
  EXPECT_TRUE(any_has(requests(take_posted(), "SetDialogState"), "mb_beep.wav"));
  hoot_on_eof(call);
  EXPECT_EQ(state(call), "dr");
  int const message = tables::messages.find("user", decimal(pager));
  ASSERT_NE(message, 0);
  EXPECT_EQ(s(tables::messages.get(message, "type")), "page");
  EXPECT_EQ(s(tables::messages.get(message, "new")), "true");
  auto const posted = take_posted();
  EXPECT_TRUE(any_has(requests(posted, "SetRecording"),
                      s(tables::messages.get(message, "filename"))));
  EXPECT_TRUE(any_has(requests(posted, "SetDialogTimeout"), "30000"));
}

// ---- the queue ----

class paging_queue_test : public paging_test {
 protected:
  void SetUp() override {
    paging_test::SetUp();
    tones(false, false);
  }
  // A waiting message of the group with its own file.
  int add_message(char const* file, char const* queue_state) {
    write_file(file, "RIFF");
    int const row = add_message_record(pager, "page", file, "<sip:201@a.example>",
                                       "<sip:900@a.example>", "x");
    tables::messages.set(row, "new", queue_state, true);
    return row;
  }
  int playback() const {
    for (int call : tables::cobjs.search("iu", decimal(pager), table_max_row_id, 0, false)) {
      if (tables::cobjs.get(call, "leg").empty()) return call;
    }
    return 0;
  }
  int playback_count() const {
    int n = 0;
    for (int call : tables::cobjs.search("iu", decimal(pager), table_max_row_id, 0, false)) {
      if (tables::cobjs.get(call, "leg").empty()) n++;
    }
    return n;
  }
  // Ends the running playback as the engine would: its legs go away.
  void end_playback() {
    int const call = playback();
    ASSERT_NE(call, 0);
    for (int leg : tables::legs.search("ref", decimal(call), table_max_row_id, 0, false)) {
      remove_leg(call, leg, "Busy Here", str());
    }
    if (tables::cobjs.has_row(call)) remove_call_object(call);
  }
  std::string playing() const {
    return s(tables::messages.get(tables::cobjs.get(playback(), "i3").to_int(), "filename"));
  }
};

TEST_F(paging_queue_test, messages_play_one_at_a_time_recordings_before_requested_files) {
  int const first = add_message("recordings/msg1.wav", "to_be_played");
  hoot_play_next(pager, 0);
  ASSERT_NE(playback(), 0);
  EXPECT_EQ(state(playback()), "2r");
  EXPECT_EQ(playing(), "recordings/msg1.wav");
  add_message("recordings/msg2.wav", "permanent");
  add_message("recordings/msg3.wav", "to_be_played");
  add_message("recordings/msg4.wav", "to_be_played");
  hoot_play_next(pager, 0);
  EXPECT_EQ(playback_count(), 1);
  // The first member's end of playback removes the message and its file.
  int const call = playback();
  std::vector<int> const legs = members(call);
  ASSERT_FALSE(legs.empty());
  hoot_on_answer(call, answer_of(legs[0], 200));
  for (size_t i = 1; i < legs.size(); ++i) hoot_on_failure(call, 486, answer_of(legs[i], 486));
  EXPECT_TRUE(any_has(requests(take_posted(), "SetPlayfile"), "recordings/msg1.wav"));
  hoot_on_member_leg_eof(call, legs[0]);
  EXPECT_FALSE(tables::messages.has_row(first));
  // The engine owns the recordings' files: it is told to delete this one.
  EXPECT_TRUE(any_has(requests(take_posted(), "DeleteFile"), "recordings/msg1.wav"));
  strings order;
  for (int i = 0; i < 3 && playback() != 0; ++i) {
    if (playback() == call) end_playback();
    order.push_back(playing());
    int const next = tables::cobjs.get(playback(), "i3").to_int();
    tables::messages.delete_row(next);
    end_playback();
  }
  EXPECT_EQ(order, (strings{"recordings/msg3.wav", "recordings/msg4.wav", "recordings/msg2.wav"}));
}

TEST_F(paging_queue_test, web_requests_queue_files_and_stop_the_playback) {
  write_file("recordings/pag5.wav", "RIFF");
  int const played = hoot_play_request(ext203, a, "900", "recordings/pag5.wav");
  ASSERT_NE(played, 0);
  EXPECT_EQ(s(tables::messages.get(played, "new")), "permanent");
  EXPECT_EQ(playback_count(), 1);
  EXPECT_EQ(playing(), "recordings/pag5.wav");
  // A second request while it plays waits in the queue.
  write_file("audio_moh/page.wav", "RIFF");
  int const waiting = hoot_play_request(ext203, a, "900", "audio_moh/page.wav");
  ASSERT_NE(waiting, 0);
  EXPECT_EQ(playback_count(), 1);
  // A stop ends the playback, removes the row, keeps the requested file and
  // starts the next.
  int const call = playback();
  take_posted();
  hoot_stop_paging(pager, played);
  EXPECT_TRUE(has_line(take_log(), "4 Web interface requested to stop this paging"));
  EXPECT_FALSE(tables::messages.has_row(played));
  end_playback();
  EXPECT_FALSE(any_has(requests(take_posted(), "DeleteFile"), "pag5.wav"));
  EXPECT_NE(playback(), call);
  EXPECT_EQ(playing(), "audio_moh/page.wav");
  // Played to the end: the row goes, the requested file stays.
  int const next = playback();
  std::vector<int> const legs = members(next);
  ASSERT_FALSE(legs.empty());
  hoot_on_answer(next, answer_of(legs[0], 200));
  for (size_t i = 1; i < legs.size(); ++i) hoot_on_failure(next, 486, answer_of(legs[i], 486));
  take_posted();
  hoot_on_member_leg_eof(next, legs[0]);
  EXPECT_FALSE(tables::messages.has_row(waiting));
  EXPECT_FALSE(any_has(requests(take_posted(), "DeleteFile"), "page.wav"));
}

TEST_F(paging_queue_test, requests_are_refused_outside_the_working_folder_and_the_group) {
  struct {
    char const* file;
    int requester;  // 203 member, 201 not
    char const* perm;
    bool taken;
  } const cases[] = {
      {"../x.wav", 203, "*", false},
      {"/etc/passwd", 203, "*", false},
      {"recordings/../x.wav", 203, "*", false},
      {"a\\b.wav", 203, "*", false},
      {"recordings/a\tb.wav", 203, "*", false},
      {"", 203, "*", false},
      {"recordings/pag5.wav", 203, "*", true},
      {"audio_moh/page.wav", 203, "*", true},
      {"recordings/pag5.wav", 201, "", false},
      {"recordings/pag5.wav", 203, "", true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    set_hoot("perm", c.perm);
    int const before = tables::messages.size();
    int const row = hoot_play_request(c.requester == 203 ? ext203 : ext201, a, "900", c.file);
    EXPECT_EQ(row != 0, c.taken);
    EXPECT_EQ(tables::messages.size(), before + (c.taken ? 1 : 0));
    if (row != 0) tables::messages.delete_row(row);
    if (playback() != 0) end_playback();
  }
  EXPECT_EQ(hoot_play_request(ext203, a, "600", "recordings/pag5.wav"), 0);
  EXPECT_TRUE(has_line(take_log(), "5 Hoot: 600 Not a paging account"));
}

TEST_F(paging_queue_test, a_stop_without_playback_only_logs) {
  int const row = add_message("recordings/msg7.wav", "to_be_played");
  hoot_stop_paging(pager, row);
  EXPECT_TRUE(tables::messages.has_row(row));
  EXPECT_EQ(playback_count(), 0);
}

TEST_F(paging_queue_test, the_stored_recording_is_linked_read_and_deleted_by_its_name) {
  std::string const path = "recordings/pag" + std::to_string(pager) + ".wav";
  EXPECT_EQ(s(hoot_recording_path(pager)), path);
  set_hoot("wavfile", path.c_str());
  for (char const* name : {"wavfile", "greeting"}) {
    EXPECT_TRUE(hoot_recording_file(pager, name).empty()) << name;
    EXPECT_TRUE(hoot_recording_links(pager, name, "p.htm").empty()) << name;
  }
  write_file(path, "");
  EXPECT_TRUE(hoot_recording_file(pager, "wavfile").empty());
  write_file(path, "RIFFdata");
  EXPECT_EQ(s(hoot_recording_file(pager, "wavfile")), path);
  EXPECT_EQ(s(hoot_recording_content(pager, "wavfile")), "RIFFdata");
  EXPECT_TRUE(hoot_recording_content(pager, "greeting").empty());
  EXPECT_EQ(s(hoot_recording_links(pager, "wavfile", "p.htm")),
            "<a href=\"playback.wav?file=wavfile\" target=\"_blank\"><img "
            "src=\"img/speaker.png\"/></a><a href=\"p.htm?deletewav=true&file=wavfile\" "
            "onclick=\"return confirm_delete();\"><img src=\"img/delete.gif\" /></a>");
  hoot_delete_recording(pager, "greeting");
  EXPECT_TRUE(file_exists(path.c_str()));
  hoot_delete_recording(pager, "wavfile");
  EXPECT_FALSE(file_exists(path.c_str()));
  EXPECT_TRUE(tables::hoots.get(tables::users.get(pager, "id").to_int(), "wavfile").empty());
  // A missing file still clears the column.
  set_hoot("wavfile", path.c_str());
  hoot_delete_recording(pager, "wavfile");
  EXPECT_TRUE(tables::hoots.get(tables::users.get(pager, "id").to_int(), "wavfile").empty());
}

}  // namespace
}  // namespace vantrel::testing_group
