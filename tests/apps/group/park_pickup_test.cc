// Park orbits and call pickup on the recorded engine queues: which call is
// parked or picked, what the engine is told, and what the parked call
// object holds.
#include <gtest/gtest.h>

#include "apps/group/park_orbit.h"
#include "apps/group/pickup.h"
#include "tests/apps/group/hunt_fixture.h"

namespace vantrel::testing_group {
namespace {

class park_test : public hunt_test {
 protected:
  void SetUp() override {
    hunt_test::SetUp();
    orbit701 = make_account(a, "701", "orbits");
    orbit702 = make_account(a, "702", "orbits");
  }

  // A call between the user's leg and an outside party, the user's call
  // held at `held` ("" when never).
  int user_call(int user, char const* held, char const* tag) {
    int const call = make_call(a, (std::string(tag) + "@host").c_str());
    tables::cobjs.set(call, "type", "attendant");
    tables::cobjs.set(call, "hs", held, true);
    add_leg(call, (std::string("p") + tag).c_str(), "party@x");
    int const own = add_leg(call, (std::string("u") + tag).c_str(), "user@x", user);
    for (int leg : {own, primary_leg(call)}) tables::legs.set(leg, "state", "connected", true);
    return own;
  }
  void set_orbit(int orbit_account, char const* column, char const* value) {
    tables::orbits.set(tables::users.get(orbit_account, "id").to_int(), column, value, true);
  }
  // The posted requests of one kind as "CallID field".
  static std::vector<std::string> posted(std::vector<posted_request> const& all, char const* name,
                                         char const* field) {
    std::vector<std::string> out;
    for (auto const& p : all) {
      if (p.name == name) out.push_back(p.text("CallID") + " " + p.text(field));
    }
    return out;
  }
  static int call_of(int leg) { return tables::legs.get(leg, "ref").to_int(); }

  int orbit701 = 0, orbit702 = 0;
};

TEST_F(park_test, the_call_held_last_is_parked_and_else_the_last_leg) {
  int const earlier = user_call(ext201, "1699999940.0", "a");
  int const later = user_call(ext201, "1700000000.0", "b");
  EXPECT_EQ(find_call_to_park(ext201, 0), later);
  EXPECT_EQ(find_call_to_park(ext201, later), earlier);
  int const never1 = user_call(ext202, "", "c");
  int const never2 = user_call(ext202, "", "d");
  EXPECT_GT(never2, never1);
  EXPECT_EQ(find_call_to_park(ext202, 0), never2);
  EXPECT_EQ(find_call_to_park(ext203, 0), 0);
}

TEST_F(park_test, parking_on_a_named_orbit_and_on_the_users_list) {
  int const own = user_call(ext201, "", "a");
  int const call = call_of(own);
  int const party = primary_leg(call);
  take_posted();
  take_log();
  group_standin_calls.clear();

  EXPECT_EQ(park_call(ext201, 0, "600"), 0);  // a hunt group is no orbit
  EXPECT_EQ(park_call(ext201, 0, "701"), orbit701);
  EXPECT_TRUE(has_line(take_log(), "8 Parking call on orbit 701"));
  EXPECT_EQ(s(tables::cobjs.get(call, "type")), "orbit");
  EXPECT_EQ(s(tables::cobjs.get(call, "iu")), s(decimal(orbit701)));
  EXPECT_EQ(s(tables::cobjs.get(call, "ia")), s(decimal(ext201)));
  EXPECT_EQ(tables::cobjs.get(call, "leg").to_int(), party);
  EXPECT_EQ(s(tables::cobjs.get(call, "i8")), "attendant");
  EXPECT_EQ(s(tables::cobjs.get(call, "state")), "connected");
  std::vector<posted_request> const sent = take_posted();
  EXPECT_EQ(posted(sent, "SetMohFile", "MOHDestination"),
            std::vector<std::string>{s(tables::legs.get(party, "id")) + " 65536"});
  EXPECT_EQ(posted(sent, "ClearRTPDest", "CallID").size(), 2u);
  EXPECT_NE(std::find(group_standin_calls.begin(), group_standin_calls.end(),
                      "notify_account_watchers(" + std::to_string(orbit701) + ")"),
            group_standin_calls.end());
  EXPECT_EQ(s(tables::legs.get(own, "state")), "terminated");

  // 701 is taken now: by name, and through the list " 701  702\t".
  int const second = user_call(ext202, "", "b");
  EXPECT_EQ(park_call(ext202, 0, "701"), 0);
  EXPECT_TRUE(has_line(take_log(), "8 There is already a parked call in the orbit 701"));
  set_ext(ext202, "orbits", " 701  702\t");
  EXPECT_EQ(park_call(ext202, 0, ""), orbit702);
  int const third = user_call(ext202, "", "c");
  take_log();
  EXPECT_EQ(park_call(ext202, third, ""), 0);
  EXPECT_TRUE(has_line(take_log(),
                       "5 The call of user 202 cannot be parked as there was no free orbit "
                       "available in 701  702"));
  (void)second;
  EXPECT_EQ(park_call(ext204, 0, "701"), 0);
  EXPECT_TRUE(has_line(take_log(), "5 Could not find call of user 204 that should be parked"));
}

TEST_F(park_test, the_reminder_time_comes_from_the_orbit_or_the_domain) {
  struct row {
    char const* reminder;
    char const* domain_reminder;
    bool extension_parker;
    std::string expires;  // empty: no reminder armed
  };
  std::vector<row> const rows = {
      {"false", "45", true, ""},  {"", "45", true, "45000"},  {"", "false", true, ""},
      {"0", "", true, "60000"},   {"abc", "", true, "60000"}, {"30", "", true, "30000"},
      {"30", "", false, ""},
  };
  for (row const& r : rows) {
    int const own = user_call(ext201, "", "r");
    int const call = call_of(own);
    set_orbit(orbit701, "reminder", r.reminder);
    tables::domains.set(a, "park_reminder", r.domain_reminder, true);
    take_posted();
    park_cobj_on_orbit(r.extension_parker ? ext201 : group, call, primary_leg(call), own,
                       orbit701, 0);
    std::vector<std::string> reminders;
    for (std::string const& t : summary(take_posted(), "SetDialogTimeout")) {
      if (t.find(" park_reminder ") != std::string::npos) reminders.push_back(t);
    }
    std::vector<std::string> expected;
    if (!r.expires.empty()) {
      expected.push_back(s(tables::legs.get(primary_leg(call), "id")) + " park_reminder " +
                         r.expires);
    }
    EXPECT_EQ(reminders, expected) << r.reminder << "/" << r.domain_reminder;
    tables::cobjs.delete_row(call);
  }
}

TEST_F(park_test, the_reminder_rings_the_parker_retries_or_hands_the_call_on) {
  int const own = user_call(ext201, "", "a");
  int const call = call_of(own);
  ASSERT_EQ(park_call(ext201, 0, "701"), orbit701);
  take_posted();
  take_log();

  // The parker in do-not-disturb: a retry in 20 s naming the orbit.
  set_ext(ext201, "dnd", "true");
  orbit_on_timeout(call, "park_reminder", "");
  EXPECT_TRUE(has_line(take_log(), "5 Park reminder failed, retry in 20 seconds"));
  std::vector<posted_request> const sent = take_posted();
  std::string const parked = s(tables::legs.get(primary_leg(call), "id"));
  EXPECT_EQ(summary(sent, "SetDialogTimeout"),
            std::vector<std::string>{parked + " park_reminder 20000"});
  EXPECT_EQ(posted(sent, "SetDialogTimeout", "Arg2"),
            std::vector<std::string>{parked + " " + s(decimal(orbit701))});
  EXPECT_EQ(s(tables::cobjs.get(call, "type")), "orbit");

  // Other time-outs are not the reminder's.
  orbit_on_timeout(call, "other", "");
  EXPECT_TRUE(take_log().empty());

  // Reachable again: the call rings the parker as an attendant call.
  set_ext(ext201, "dnd", "");
  orbit_on_timeout(call, "park_reminder", "");
  EXPECT_TRUE(has_line(take_log(), "5 Park reminder"));
  EXPECT_EQ(s(tables::cobjs.get(call, "type")), "attendant");
}

TEST_F(park_test, a_reminder_destination_that_is_a_group_reroutes_the_call) {
  int const own = user_call(ext201, "", "a");
  int const call = call_of(own);
  set_orbit(orbit701, "destination", "600");
  ASSERT_EQ(park_call(ext201, 0, "701"), orbit701);
  orbit_on_timeout(call, "park_reminder", "");
  EXPECT_EQ(s(tables::cobjs.get(call, "type")), "hunt");
}

TEST_F(park_test, calling_an_orbit_parks_retrieves_or_fails) {
  // From outside: the call parks itself, with music.
  int const outside = make_call(a, "o1@host");
  tables::cobjs.set(outside, "type", "orbit");
  tables::cobjs.set(outside, "iu", decimal(orbit701), true);
  int const outside_leg = add_leg(outside, "o1", "o1@x");
  take_posted();
  orbit_new_call(outside);
  std::vector<posted_request> sent = take_posted();
  EXPECT_EQ(posted(sent, "SetMohFile", "MOHDestination"), std::vector<std::string>{"o1 65536"});
  EXPECT_EQ(s(tables::cobjs.get(outside, "state")), "connected");

  // An extension calling the empty orbit 702 hears the failure prompt once.
  int const empty = make_call(a, "e1@host");
  tables::cobjs.set(empty, "type", "orbit");
  tables::cobjs.set(empty, "iu", decimal(orbit702), true);
  add_leg(empty, "e1", "e1@x", ext202);
  orbit_new_call(empty);
  sent = take_posted();
  ASSERT_EQ(posted(sent, "SetPlayfile", "PlayFile").size(), 1u);
  EXPECT_NE(posted(sent, "SetPlayfile", "PlayFile")[0].find("code_pickup_failed.wav"),
            std::string::npos);
  EXPECT_TRUE(tables::cobjs.has_row(empty));

  // An extension calling 701 takes the caller parked there.
  int const retriever = make_call(a, "r1@host");
  tables::cobjs.set(retriever, "type", "orbit");
  tables::cobjs.set(retriever, "iu", decimal(orbit701), true);
  add_leg(retriever, "r1", "r1@x", ext202);
  orbit_new_call(retriever);
  EXPECT_EQ(call_of(outside_leg), retriever);
  EXPECT_EQ(s(tables::legs.get(outside_leg, "state")), "connected");
  EXPECT_FALSE(tables::cobjs.has_row(outside) &&
               tables::cobjs.get(outside, "state") != "terminated");
}

TEST_F(park_test, finding_a_parked_call_and_the_parked_partys_keys) {
  int const own = user_call(ext201, "", "a");
  int const call = call_of(own);
  ASSERT_EQ(park_call(ext201, 0, "702"), orbit702);
  EXPECT_EQ(find_parked_cobj(ext202, 0, "702"), call);
  EXPECT_EQ(find_parked_cobj(ext202, 0, "701"), 0);
  EXPECT_EQ(find_parked_cobj(ext202, 0, "600"), 0);
  set_ext(ext202, "orbits", "701 702");
  EXPECT_EQ(find_parked_cobj(ext202, 0, ""), call);
  set_ext(ext202, "orbits", "");
  EXPECT_EQ(find_parked_cobj(ext202, 0, ""), call);

  // A call waiting in an IVR node is found by the node's name.
  int const node = make_account(a, "750", "ivrnodes");
  int const waiting = make_call(a, "w1@host");
  tables::cobjs.set(waiting, "iu", decimal(node), true);
  EXPECT_EQ(find_parked_cobj(ext202, 0, "750"), waiting);

  orbit_on_dtmf(call, "5");
  orbit_on_dtmf(call, "7");
  EXPECT_EQ(s(tables::cobjs.get(call, "i1")), "57");
  take_log();
  orbit_on_dtmf(call, "12");
  EXPECT_TRUE(has_line(take_log(), "0 Received unknown DTMF 12"));
  EXPECT_EQ(s(tables::cobjs.get(call, "i1")), "57");

  // The domain's first orbit call parked on an extension: nothing found
  // without a list.
  int const on_extension = user_call(ext203, "", "x");
  int const ext_call = call_of(on_extension);
  tables::cobjs.delete_row(call);
  park_cobj_on_orbit(ext203, ext_call, primary_leg(ext_call), on_extension, ext203, 1);
  EXPECT_EQ(find_parked_cobj(ext202, 0, ""), 0);
}

class pickup_test : public park_test {
 protected:
  // A call of the account in the phase, begun `age_ms` ago; its primary
  // leg. Attendant calls ring `rung` on a second leg.
  int ringing_call(char const* type, int account, char const* phase, int age_ms, int rung = 0) {
    static int n = 0;
    std::string const tag = "k" + std::to_string(++n);
    int const call = make_call(a, (tag + "@host").c_str());
    tables::cobjs.set(call, "type", type);
    tables::cobjs.set(call, "iu", decimal(account));
    tables::cobjs.set(call, "is", phase);
    atimestamp start = call_time_now();
    start.add_ms(-age_ms);
    tables::cobjs.set(call, "ss", start.to_str(), true);
    int const primary = add_leg(call, tag.c_str(), (tag + "@x").c_str());
    if (rung != 0) add_leg(call, (tag + "r").c_str(), (tag + "r@x").c_str(), rung);
    return primary;
  }
};

TEST_F(pickup_test, directed_pickup_by_account_type) {
  // An extension's call must have rung a second.
  int const young = ringing_call("attendant", ext202, "ringing", 500, ext202);
  take_log();
  EXPECT_EQ(directed_pickup(ext201, 0, "202", 1), 0);
  EXPECT_TRUE(has_line(take_log(),
                       "4 Ignoring directed pickup request for call leg because the difference "
                       "of 500 is too short"));
  testing_calls::step_s(1);
  EXPECT_EQ(directed_pickup(ext201, 0, "202", 1), young);

  // Only the picker's own leg: nothing.
  int const own = ringing_call("attendant", ext203, "ringing", 2000, 0);
  int const own_leg = add_leg(call_of(own), "own", "own@x", ext203);
  EXPECT_EQ(directed_pickup(ext201, own_leg, "203", 1), 0);

  // A queue: "ringing" first, else the longest "waiting".
  int const queue = make_account(a, "800", "acds");
  int const oldest = ringing_call("acd", queue, "waiting", 9000);
  int const ringing = ringing_call("acd", queue, "ringing", 0);
  ringing_call("acd", queue, "waiting", 5000);
  EXPECT_EQ(directed_pickup(ext201, 0, "800", 1), ringing);
  tables::cobjs.set(call_of(ringing), "is", "connected", true);
  EXPECT_EQ(directed_pickup(ext201, 0, "800", 1), oldest);

  // A hunt group's unconnected call; an IVR node's first call.
  int const hunting = ringing_call("hunt", group, "stage1", 0);
  EXPECT_EQ(directed_pickup(ext201, 0, "600", 1), hunting);
  int const node = make_account(a, "750", "ivrnodes");
  int const in_node = ringing_call("ivrnode", node, "", 0);
  EXPECT_EQ(directed_pickup(ext201, 0, "750", 1), in_node);

  // Types without calls to pick up, logged only when asked.
  make_account(a, "900", "conferences");
  take_log();
  EXPECT_EQ(directed_pickup(ext201, 0, "900", 0), 0);
  EXPECT_TRUE(take_log().empty());
  EXPECT_EQ(directed_pickup(ext201, 0, "900", 1), 0);
  EXPECT_TRUE(has_line(take_log(),
                       "7 Cannot perform directed pick up for account 900 with type conferences"));
  EXPECT_EQ(directed_pickup(ext201, 0, "999", 1), 0);
  EXPECT_TRUE(
      has_line(take_log(), "7 Cannot perform directed pick up for account 999 with type "));

  // The owner's list of who may pick up.
  tables::users.set(ext202, "dialog_subscribe", "204", true);
  EXPECT_EQ(directed_pickup(ext201, 0, "202", 1), 0);
  EXPECT_TRUE(has_line(take_log(), "7 User 201 has not permission to pick up a call from 202"));
  EXPECT_EQ(directed_pickup(ext204, 0, "202", 1), young);
}

TEST_F(pickup_test, undirected_pickup_order_list_and_rights) {
  int const queue = make_account(a, "800", "acds");
  int const queued = ringing_call("acd", queue, "waiting", 60000);
  int const rung = ringing_call("attendant", ext202, "ringing", 10, ext202);
  int const hunting = ringing_call("hunt", group, "stage1", 0);
  EXPECT_EQ(undirected_pickup(ext201, 0), hunting);
  tables::cobjs.set(call_of(hunting), "is", "connected", true);
  EXPECT_EQ(undirected_pickup(ext201, 0), rung);

  // The rung extension keeps the picker out: the queue's call is next.
  tables::users.set(ext202, "dialog_subscribe", "204", true);
  EXPECT_EQ(undirected_pickup(ext201, 0), queued);
  tables::users.set(ext202, "dialog_subscribe", "", true);

  // The list "203 202": 203 has nothing, 202's call (older than a second).
  set_ext(ext201, "pickups", "203 202");
  EXPECT_EQ(undirected_pickup(ext201, 0), 0);
  testing_calls::step_s(2);
  EXPECT_EQ(undirected_pickup(ext201, 0), rung);
  set_ext(ext201, "pickups", "203");
  take_log();
  EXPECT_EQ(undirected_pickup(ext201, 0), 0);
  EXPECT_TRUE(has_line(take_log(), "7 Undirected call pickup failed"));
}

TEST_F(pickup_test, intercept_modes_and_the_connected_leg) {
  int const own = user_call(ext201, "", "a");
  int const call = call_of(own);
  int const party = primary_leg(call);
  EXPECT_EQ(find_connected_leg(ext201), own);
  EXPECT_EQ(find_connected_leg(ext203), -1);

  struct row {
    char const* mode;
    std::vector<std::string> changes;  // ChangeRTPDest as "CallID Add"
    int tones;
    bool listener_set;
  };
  std::vector<row> const rows = {
      {"barge", {"L A", "L P", "A L", "P L"}, 2, false},
      {"teach", {"L A", "A L", "P L"}, 0, false},
      {"listen", {}, 0, true},
      {"anything", {}, 0, true},
  };
  for (row const& r : rows) {
    int const supervisor = make_call(a, "s@host");
    int const listener = add_leg(supervisor, "L", "s@x", ext204);
    take_posted();
    ASSERT_EQ(intercept_call(own, listener, r.mode), 1) << r.mode;
    std::vector<posted_request> const sent = take_posted();
    std::vector<std::string> changes;
    for (std::string c : posted(sent, "ChangeRTPDest", "Add")) {
      for (auto [from, to] : {std::pair{std::string(s(tables::legs.get(own, "id"))), "A"},
                              std::pair{std::string(s(tables::legs.get(party, "id"))), "P"}}) {
        for (size_t at = c.find(from); at != std::string::npos; at = c.find(from)) {
          c.replace(at, from.size(), to);
        }
      }
      changes.push_back(c);
    }
    EXPECT_EQ(changes, r.changes) << r.mode;
    EXPECT_EQ(int(posted(sent, "SetPlayfile", "CallID").size()), r.tones) << r.mode;
    EXPECT_EQ(s(tables::legs.get(listener, "tap")), r.mode);
    EXPECT_EQ(posted(sent, "SetListener", "Add").size(), r.listener_set ? 1u : 0u) << r.mode;
    EXPECT_EQ(tables::legs.get(listener, "listener").to_int(), r.listener_set ? own : 0);
    tables::cobjs.delete_row(supervisor);
    tables::legs.delete_row(listener);
  }

  // A caller ringing two phones has three legs.
  add_leg(call, "third", "t@x", ext203);
  int const supervisor = make_call(a, "s2@host");
  int const listener = add_leg(supervisor, "L2", "s2@x", ext204);
  take_log();
  EXPECT_EQ(intercept_call(own, listener, "listen"), 0);
  EXPECT_TRUE(has_line(take_log(), "5 Cannot intercept call because there are 3 call legs"));
}

}  // namespace
}  // namespace vantrel::testing_group
