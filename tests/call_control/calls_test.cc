// Call objects and legs: rows after create_leg, state words and their
// notices, lookups, joining two legs, the language chain and persistence.

#include "call_control/calls.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <regex>

#include "tests/call_control/call_fixture.h"

namespace vantrel::testing_calls {
namespace {

struct sample {
  std::string name;
  int64_t time;
  int a, b;
};
std::vector<sample>& samples() {
  static std::vector<sample> list;
  return list;
}

TEST_F(call_test, create_leg_fills_its_row_and_counts_calls_and_legs) {
  EXPECT_EQ(tables::cobjs.column_count(), 40);
  EXPECT_EQ(tables::legs.column_count(), 35);
  samples().clear();
  statistics_hook.install({.stat_set_max_named = [](str const& name, int64_t t, int a, int b) {
    samples().push_back({s(name), t, a, b});
  }});
  int const d = make_domain("pbx.example");
  int const trunk = make_trunk(d, "carrier");
  int const call = make_call(d);
  int const earlier = add_leg(call, "3", "x1@host");
  tables::legs.set(earlier, "trunk", decimal(trunk));
  samples().clear();

  clock_ms() += 5;  // 5 ms past the second prints ".5", never ".005"
  int const leg = create_leg(0, "7", "c9@host", "<sip:a@b>", "<sip:c@d>", call, trunk, 1);
  EXPECT_EQ(s(tables::legs.get(leg, "id")), "7");
  EXPECT_EQ(s(tables::legs.get(leg, "cid")), "c9@host");
  EXPECT_EQ(s(tables::legs.get(leg, "ref")), s(decimal(call)));
  EXPECT_EQ(s(tables::legs.get(leg, "sec")), "true");
  EXPECT_EQ(s(tables::legs.get(leg, "inbound")), "false");
  EXPECT_EQ(s(tables::legs.get(leg, "from")), "<sip:a@b>");
  EXPECT_EQ(s(tables::legs.get(leg, "to")), "<sip:c@d>");
  EXPECT_EQ(s(tables::legs.get(leg, "start")), "1700000000.5");
  EXPECT_EQ(s(tables::legs.get(leg, "trunk")), "");  // the caller sets it
  EXPECT_EQ(s(tables::legs.get(leg, "state")), "");

  int const plain = create_leg(1, "8", "c10@host", "", "", call, 0, 0);
  EXPECT_EQ(s(tables::legs.get(plain, "sec")), "");
  EXPECT_EQ(s(tables::legs.get(plain, "inbound")), "true");

  // System graph: one call, then legs counted with the new row; trunk graph:
  // the legs already on the trunk; a leg without trunk under "0".
  ASSERT_EQ(samples().size(), 4u);
  EXPECT_EQ(samples()[0].name, "");
  EXPECT_EQ(samples()[0].time, 1700000000);
  EXPECT_EQ(samples()[0].a, 1);
  EXPECT_EQ(samples()[0].b, 2);
  EXPECT_EQ(samples()[1].name, s(decimal(trunk)));
  EXPECT_EQ(samples()[1].a, 1);
  EXPECT_EQ(samples()[1].b, 1);
  EXPECT_EQ(samples()[3].name, "0");
}

// A leg made with its columns holds them from the start; its own trunk is
// not among the trunk's counted legs, and within an event's handler the
// graphs take the counts of its creation at the handler's end.
TEST_F(call_test, create_leg_with_columns_counts_as_of_its_creation) {
  statistics_hook.install({.stat_set_max_named = [](str const& name, int64_t t, int a, int b) {
    samples().push_back({s(name), t, a, b});
  }});
  int const d = make_domain("pbx.example");
  int const trunk = make_trunk(d, "carrier");
  int const call = make_call(d);
  samples().clear();
  int leg = 0;
  {
    watcher_notices_held const held;
    leg = create_leg_with(1, "7", "c9@host", "<sip:a@b>", "<sip:c@d>", call, trunk, 0,
                          {{"trunk", decimal(trunk)}, {"ext", "12"}, {"nope", "x"}});
    EXPECT_TRUE(samples().empty());
  }
  EXPECT_EQ(s(tables::legs.get(leg, "trunk")), s(decimal(trunk)));
  EXPECT_EQ(s(tables::legs.get(leg, "ext")), "12");
  EXPECT_EQ(s(tables::legs.get(leg, "inbound")), "true");
  EXPECT_EQ(tables::legs.find("trunk", decimal(trunk)), leg);
  ASSERT_EQ(samples().size(), 2u);
  EXPECT_EQ(samples()[0].a, 1);
  EXPECT_EQ(samples()[0].b, 1);
  EXPECT_EQ(samples()[1].name, s(decimal(trunk)));
  EXPECT_EQ(samples()[1].a, 0);
}

TEST_F(call_test, leg_state_changes_notify_once_and_never_leave_terminated) {
  int const d = make_domain("pbx.example");
  int const ext = make_account(d, "201");
  int const trunk = make_trunk(d, "carrier");
  int const line = make_co_line(trunk, "line1");
  int const line_account = tables::users.find2("type", "colines", "id", decimal(line));
  int const call = make_call(d);
  int const leg = add_leg(call, "1", "a@h", ext);
  tables::colines.set(line, "leg", decimal(leg));

  struct step {
    char const* state;
    char const* stored;
    bool notice;
  } const steps[] = {
      {"alerting", "alerting", true},       {"alerting", "alerting", false},
      {"connected", "connected", true},     {"holding", "holding", true},
      {"terminated", "terminated", true},   {"connected", "terminated", false},
      {"", "terminated", false},
  };
  for (auto const& st : steps) {
    clear_call_standin_calls();
    set_leg_state(leg, st.state);
    EXPECT_EQ(s(tables::legs.get(leg, "state")), st.stored) << st.state;
    if (st.notice) {
      std::vector<std::string> const want = {
          "notify_account_watchers|" + s(decimal(ext)),
          "csta_call_event|" + s(decimal(leg)) + "||" + st.state + "|normal",
          "notify_account_watchers|" + s(decimal(line_account))};
      EXPECT_EQ(calls(), want) << st.state;
    } else {
      EXPECT_TRUE(calls().empty()) << st.state;
    }
  }
  // A removed leg stores nothing (no row is made).
  set_leg_state(9999, "connected");
  EXPECT_FALSE(tables::legs.has_row(9999));
}

TEST_F(call_test, call_state_stamps_times_and_sends_notice_on_change) {
  int const d = make_domain("pbx.example");
  int const owner = make_account(d, "300", "hunts");
  int const call = make_call(d);
  tables::cobjs.set(call, "iu", decimal(owner));

  set_call_state(call, "idle");
  EXPECT_EQ(s(tables::cobjs.get(call, "t0")), "1700000000.0");
  EXPECT_EQ(s(tables::cobjs.get(call, "ss")), "1700000000.0");
  EXPECT_EQ(s(tables::cobjs.get(call, "t1")), "");
  EXPECT_TRUE(testing_config::logged("Call state for call object " + s(decimal(call)) + ": idle"));
  std::vector<std::string> const notice = {"websocket_push_call_state|" + s(decimal(d)),
                                           "notify_account_watchers|" + s(decimal(owner))};
  EXPECT_EQ(calls(), notice);

  // Unchanged state: no notice, but empty stamps are still filled.
  clear_call_standin_calls();
  tables::cobjs.set(call, "ss", "");
  step_s(2);
  set_call_state(call, "idle");
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(s(tables::cobjs.get(call, "ss")), "1700000002.0");
  EXPECT_EQ(s(tables::cobjs.get(call, "t0")), "1700000000.0");

  step_s(3);
  set_call_state(call, "connected");
  EXPECT_EQ(s(tables::cobjs.get(call, "t1")), "1700000005.0");
  step_s(3);
  set_call_state(call, "alerting");
  set_call_state(call, "connected");
  EXPECT_EQ(s(tables::cobjs.get(call, "t1")), "1700000005.0");  // never moves
  EXPECT_EQ(s(tables::cobjs.get(call, "state")), "connected");
}

// Work handed over while notices are held waits for the outermost hold to
// end, keeps its order and may hand over more; without a hold it runs at
// once.
TEST_F(call_test, work_after_the_engine_requests_waits_for_the_outermost_hold) {
  std::vector<std::string> order;
  after_engine_requests([&] { order.push_back("at once"); });
  EXPECT_EQ(order, std::vector<std::string>{"at once"});
  {
    watcher_notices_held const outer;
    {
      watcher_notices_held const inner;
      after_engine_requests([&] {
        order.push_back("first");
        after_engine_requests([&] { order.push_back("handed on"); });
      });
    }
    after_engine_requests([&] { order.push_back("second"); });
    EXPECT_EQ(order.size(), 1u);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"at once", "first", "second", "handed on"}));
  {
    watcher_notices_held const again;
  }
  EXPECT_EQ(order.size(), 4u);  // nothing runs twice
}

TEST_F(call_test, leg_lookups_skip_the_given_leg_terminated_legs_and_other_domains) {
  int const d1 = make_domain("one.example");
  int const d2 = make_domain("two.example");
  int const call = make_call(d1);
  int const primary = add_leg(call, "1", "shared@h");
  int const second = add_leg(call, "2", "b@h");
  int const third = add_leg(call, "3", "c@h");
  int const other_call = make_call(d2);
  int const foreign = add_leg(other_call, "4", "shared@h");

  EXPECT_EQ(other_active_leg(call, 0), second);  // 0 means the primary leg
  EXPECT_EQ(other_active_leg(call, second), primary);
  tables::legs.set(second, "state", "terminated");
  EXPECT_EQ(other_active_leg(call, 0), third);
  tables::legs.set(third, "state", "terminated");
  EXPECT_EQ(other_active_leg(call, 0), 0);
  EXPECT_EQ(other_active_leg(call, third), primary);

  EXPECT_EQ(find_leg_by_call_id(d1, "shared@h"), primary);
  EXPECT_EQ(find_leg_by_call_id(d2, "shared@h"), foreign);
  EXPECT_EQ(find_leg_by_call_id(d2, "b@h"), 0);

  // An outgoing leg before UpdateCID has no dialog id: not found by one.
  int const fork = create_leg(0, "", "fork@h", "", "", call, 0, 0);
  EXPECT_EQ(tables::legs.find("id", ""), fork);
  EXPECT_EQ(tables::legs.find("id", "5"), 0);

  for (auto const& [word, active] : std::vector<std::pair<char const*, int>>{
           {"connected", 1}, {"holding", 1}, {"onhold", 1}, {"alerting", 0},
           {"ringback", 0}, {"terminated", 0}, {"", 0}}) {
    EXPECT_EQ(leg_state_is_active(word), active) << word;
  }
}

TEST_F(call_test, connect_legs_stops_music_answers_both_then_connects) {
  int const d = make_domain("pbx.example");
  int const call = make_call(d);
  int const a = add_leg(call, "4", "a@h");
  int const b = add_leg(call, "9", "b@h");
  tables::legs.set(b, "state", "alerting");
  tables::legs.set(b, "inbound", "false");
  step_s(1);

  connect_legs("4", "9", 1);
  std::vector<std::string> const want = {
      "SetMohFile|9||0|-512",
      "SetMohFile|4||0|-512",
      "SetDialogState|9|200|Ok||0|0|0|||0",
      "SetDialogState|4|200|Ok||0|0|0|||0",
      "ConnectCalls|9|4",
  };
  std::vector<std::string> got;
  for (auto const& c : calls()) {
    if (c.rfind("Set", 0) == 0 || c.rfind("Connect", 0) == 0) got.push_back(c);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(s(tables::legs.get(a, "state")), "connected");
  EXPECT_EQ(s(tables::legs.get(b, "state")), "connected");
  EXPECT_EQ(s(tables::legs.get(b, "connect")), "1700000001.0");

  clear_call_standin_calls();
  connect_legs("4", "9", 0);
  EXPECT_EQ(calls(), (std::vector<std::string>{"SetMohFile|9||0|-512", "SetMohFile|4||0|-512",
                                               "ConnectCalls|9|4"}));
}

TEST_F(call_test, call_language_takes_the_first_language_that_is_set) {
  int const d = make_domain("pbx.example");
  int const call = make_call(d);
  struct row {
    char const* call_lang;
    char const* domain_lang;
    char const* global;
    int which;  // 0: no call object given
    char const* want;
  } const rows[] = {
      {"de", "fr", "es", 1, "de"}, {"", "fr", "es", 1, "fr"}, {"", "", "es", 1, "es"},
      {"", "", "", 1, "en"},       {"de", "fr", "es", 0, "es"}, {"de", "fr", "", 0, "en"},
  };
  for (auto const& r : rows) {
    tables::cobjs.set(call, "lang", r.call_lang);
    tables::domains.set(d, "lang_audio", r.domain_lang);
    ctrl_write_registry(setting::language_audio, r.global, false);
    EXPECT_EQ(s(call_language(r.which ? call : 0)), r.want)
        << r.call_lang << "/" << r.domain_lang << "/" << r.global << "/" << r.which;
  }
}

TEST_F(call_test, random_call_ids_are_eight_hex_digits_at_pbx) {
  std::regex const form("[0-9a-f]{8}@pbx");
  std::set<std::string> seen;
  for (int i = 0; i < 200; i++) {
    std::string const id = s(random_call_id());
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_GT(seen.size(), 190u);
}

// Counts the row files of the `legs` folder written: each write renames a
// finished temporary file over the row file.
class file_writes {
 public:
  file_writes() : fd_(inotify_init1(IN_NONBLOCK)) {
    wd_ = inotify_add_watch(fd_, "legs", IN_MOVED_TO);
  }
  ~file_writes() { close(fd_); }
  bool watching() const { return wd_ >= 0; }
  int count() {
    int n = 0;
    alignas(inotify_event) char buf[4096];
    for (;;) {
      ssize_t const got = read(fd_, buf, sizeof buf);
      if (got <= 0) break;
      for (char* p = buf; p < buf + got;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        std::string const name = e->len ? e->name : "";
        bool const row_file = name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
        if (row_file && (e->mask & IN_MOVED_TO)) n++;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return n;
  }

 private:
  int fd_;
  int wd_ = -1;
};

TEST_F(call_test, legs_reach_the_disk_once_per_state_change_only_when_switched_on) {
  int const d = make_domain("pbx.example");
  int const call = make_call(d);
  for (char const* on : {"true", "false"}) {
    ctrl_write_registry(setting::write_legs_to_fs, on, false);
    int const leg = add_leg(call, "1", "a@h");
    ASSERT_EQ(::mkdir("legs", 0755) == 0 || errno == EEXIST, true);
    file_writes writes;
    ASSERT_TRUE(writes.watching());
    int const expected = std::string(on) == "true" ? 1 : 0;
    for (char const* state : {"alerting", "connected", "holding"}) {
      set_leg_state(leg, state);
      EXPECT_EQ(writes.count(), expected) << on << " " << state;
    }
    set_leg_state(leg, "holding");  // unchanged: no write
    EXPECT_EQ(writes.count(), 0) << on;
  }
}

}  // namespace
}  // namespace vantrel::testing_calls
