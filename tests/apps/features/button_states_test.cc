// What every kind of phone key shows: the lamp, the other party, the number
// the key sends and its label, by the watched account's calls and settings.

#include <gtest/gtest.h>

#include "apps/features/button_states.h"
#include "routing/outbound/co_lines.h"
#include "tests/apps/features/button_fixture.h"

namespace vantrel {
namespace {

using testing_features::button_test;
using testing_rows::decimal;
using testing_rows::set_ext;
using lines_t = std::vector<std::string>;

class button_states : public button_test {
 protected:
  void SetUp() override {
    button_test::SetUp();
    ext = make_account(a, "101");
    viewer = make_account(a, "102");
  }
  // A leg of the account in the state; the first leg of a call is primary.
  int leg_in(int c, int account, char const* state, char const* inbound = "true") {
    int const l = leg(c, ("c" + std::to_string(++legs_made)).c_str(), account);
    tables::legs.set(l, "state", state);
    tables::legs.set(l, "inbound", inbound);
    tables::legs.set(l, "to", "<sip:201@a.example>", true);
    return l;
  }
  int ext = 0;
  int viewer = 0;
  int legs_made = 0;
};

TEST_F(button_states, an_extension_key_follows_its_legs) {
  struct row {
    char const* name;
    std::vector<char const*> states;
    lines_t expected;  // after "k=1"; the pickup code names the ringing call's first leg
  } const rows[] = {
      {"idle", {}, {"x=ext", "l=101"}},
      {"talking", {"connected"}, {"c=on", "x=ext", "l=101"}},
      {"held", {"onhold"}, {"c=hold", "x=ext", "i=201", "b=in", "n=*87@", "a=invite", "l=101"}},
      {"ringing after two calls", {"connected", "connected", "alerting"},
       {"c=pickup", "x=ext", "i=201", "b=in", "n=*87@", "a=invite", "l=101"}},
      {"ringing before two calls", {"alerting", "connected", "connected"},
       {"c=pickup", "x=ext", "i=201", "b=in", "n=*87@", "a=invite", "l=101"}},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.name);
    tables::legs.delete_rows(str("ext"), decimal(ext));
    int shown = 0;
    for (char const* state : r.states) {
      int const c = call(a, state);
      int const primary = leg(c, ("p" + std::to_string(++legs_made)).c_str());
      int const l = leg_in(c, ext, state);
      if (std::string(state) == "alerting") shown = primary;
      if (std::string(state) == "onhold") shown = l;
    }
    lines_t expected{"k=1"};
    for (std::string e : r.expected) {
      if (e == "n=*87@") e = "n=*87" + std::to_string(shown);
      expected.push_back(e);
    }
    EXPECT_EQ(block(key(profile, "1", "extension", "", ext)), expected);
  }
}

TEST_F(button_states, speed_settings_make_the_key_dial_the_extension) {
  struct row {
    char const* on_idle;
    char const* on_busy;
    bool busy;
    bool dials;
  } const rows[] = {{"false", "true", false, false}, {"true", "false", false, true},
                    {"true", "false", true, false}, {"false", "true", true, true}};
  int const button = key(profile, "1", "extension", "", ext);
  int const c = call(a, "connected");
  leg(c, "p");
  int const l = leg_in(c, ext, "connected");
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.on_idle) + "/" + r.on_busy + (r.busy ? " busy" : " idle"));
    ctrl_write_registry(setting::button_speed_on_idle, str(r.on_idle), false);
    ctrl_write_registry(setting::button_speed_on_busy, str(r.on_busy), false);
    tables::legs.set(l, "ext", r.busy ? decimal(ext) : str(), true);
    lines_t const got = block(button);
    bool const has_n = std::find(got.begin(), got.end(), "n=101") != got.end();
    bool const has_a = std::find(got.begin(), got.end(), "a=invite") != got.end();
    EXPECT_EQ(has_n, r.dials);
    EXPECT_EQ(has_a, r.dials);
  }
}

TEST_F(button_states, the_long_form_adds_status_mailbox_name_and_forwarding) {
  set_ext(ext, "dnd", "true");
  set_ext(ext, "vm_indicator", "2/3 (0/0)");
  set_ext(ext, "first_name", "Ann");
  set_ext(ext, "display_name", "Lee");
  set_ext(ext, "cfb", "300");
  tables::extensions.write_row(tables::users.get(ext, "id").to_int(), false);
  EXPECT_EQ(block(key(profile, "2", "long", "", ext)),
            (lines_t{"k=2", "x=ext", "l=101", "m=2/3", "s=dnd offline", "f=busy 300",
                     "d=Ann Lee"}));
  set_ext(ext, "cfa", "200");
  set_ext(ext, "dnd", "");
  tables::extensions.write_row(tables::users.get(ext, "id").to_int(), false);
  phone(ext, 0, "bound");
  EXPECT_EQ(block(key(profile, "3", "long", "", ext)),
            (lines_t{"k=3", "x=ext", "l=101", "m=2/3", "f=always 200", "d=Ann Lee"}));
}

TEST_F(button_states, a_queue_shows_its_ringing_then_longest_waiting_call) {
  int const queue = make_account(a, "500", "acds");
  int const button = key(profile, "4", "queue", "", queue, "ignored label");
  auto queued = [&](char const* is, char const* ss, char const* from) {
    int const c = call(a, "alerting", from);
    tables::cobjs.set(c, "type", "acd");
    tables::cobjs.set(c, "iu", decimal(queue));
    tables::cobjs.set(c, "is", is);
    tables::cobjs.set(c, "ss", ss, true);
    return leg(c, from);
  };
  EXPECT_EQ(block(button), (lines_t{"k=4", "x=queue", "l=500"}));
  queued("connected", "10", "<sip:203@a.example>");
  EXPECT_EQ(block(button), (lines_t{"k=4", "c=on", "x=queue", "i=203", "b=in", "l=500"}));
  queued("waiting", "100", "<sip:201@a.example>");
  queued("init", "90", "<sip:202@a.example>");
  EXPECT_EQ(block(button), (lines_t{"k=4", "c=park", "x=queue", "i=202", "b=in", "l=500"}));
  int const ringing = queued("ringing", "200", "<sip:204@a.example>");
  EXPECT_EQ(block(button), (lines_t{"k=4", "c=pickup", "x=queue", "i=204", "b=in",
                                    "n=*87" + std::to_string(ringing), "a=invite", "l=500"}));
}

TEST_F(button_states, a_hunt_group_shows_unanswered_then_held_then_talking) {
  int const hunt = make_account(a, "600", "hunts");
  int const button = key(profile, "5", "extension", "", hunt);
  auto hunted = [&](char const* is, char const* state, char const* from) {
    int const c = call(a, state, from);
    tables::cobjs.set(c, "type", "hunt");
    tables::cobjs.set(c, "iu", decimal(hunt));
    tables::cobjs.set(c, "is", is, true);
    return leg(c, from);
  };
  hunted("connected", "connected", "<sip:201@a.example>");
  EXPECT_EQ(block(button), (lines_t{"k=5", "c=on", "x=group", "i=201", "b=in", "l=600"}));
  int const held = hunted("connected", "onhold", "<sip:202@a.example>");
  EXPECT_EQ(block(button), (lines_t{"k=5", "c=hold", "x=group", "i=202", "b=in",
                                    "n=*87" + std::to_string(held), "a=invite", "l=600"}));
  int const ringing = hunted("ringing", "alerting", "<sip:203@a.example>");
  EXPECT_EQ(block(button), (lines_t{"k=5", "c=pickup", "x=group", "i=203", "b=in",
                                    "n=*87" + std::to_string(ringing), "a=invite", "l=600"}));
}

TEST_F(button_states, a_shared_key_shows_its_co_line) {
  int const trunk = testing_rows::make_trunk(a, "t1");
  int const line = testing_rows::make_co_line(trunk, "701");
  int const button = key(profile, "6", "shared", "701", co_line_account(line));
  lines_t const free{"k=6", "n=*602701", "a=seize", "l=(701)"};
  EXPECT_EQ(block(button), free);

  tables::colines.set(line, "user", decimal(viewer));
  tables::colines.set(line, "ts", rtimestamp::now().to_hex(), true);
  EXPECT_EQ(block(button), (lines_t{"k=6", "c=on", "n=*603701", "a=release", "l=(701)"}));

  // Older than the time-out: shown free and cleared.
  ctrl_write_registry(setting::seize_timeout, str("60"), false);
  advance_monotonic_clock_for_tests(int64_t(61) * 1000000000);
  EXPECT_EQ(block(button), free);
  EXPECT_TRUE(tables::colines.get(line, "user").empty());

  struct row {
    char const* name;
    char const* type;
    char const* leg_state;
    char const* inbound;
    lines_t expected;
  } const rows[] = {
      {"inbound ringing", "", "alerting", "true",
       {"k=6", "c=pickup", "n=*87@", "a=invite", "l=201"}},
      {"outgoing external call", "extcall", "alerting", "false", {"k=6", "c=on", "l=301"}},
      {"held", "", "onhold", "true", {"k=6", "c=hold", "n=*87#", "a=invite", "l=201"}},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.name);
    int const c = call(a, "alerting", "<sip:201@a.example>", "<sip:301@b.example>");
    tables::cobjs.set(c, "type", r.type, true);
    int const primary = leg(c, "primary");
    int const l = leg(c, "on line");
    tables::legs.set(l, "state", r.leg_state);
    tables::legs.set(l, "inbound", r.inbound);
    tables::legs.set(l, "from", "<sip:201@a.example>");
    tables::legs.set(l, "to", "<sip:301@b.example>", true);
    tables::colines.set(line, "leg", decimal(l), true);
    lines_t expected;
    for (std::string e : r.expected) {
      if (e == "n=*87@") e = "n=*87" + std::to_string(primary);
      if (e == "n=*87#") e = "n=*87" + std::to_string(l);
      expected.push_back(e);
    }
    lines_t got = block(button);
    // The other party's address is written in the line's domain's form;
    // only its user part is compared.
    for (auto& g : got) {
      if (g.rfind("l=", 0) == 0) g = g.substr(0, g.find('@'));
    }
    EXPECT_EQ(got, expected);
  }
}

TEST_F(button_states, flags_orbits_and_mailboxes) {
  int const flag = make_flag(a, "800", {{"display", "Night"}});
  int const queue = make_account(a, "500", "acds");
  tables::acds.set(tables::users.get(queue, "id").to_int(), "display", "Sales", true);
  int const orbit = make_account(a, "700", "orbits");
  int const mailbox_owner = ext;
  EXPECT_EQ(block(key(profile, "1", "flag", "", flag)),
            (lines_t{"k=1", "n=800", "a=invite", "l=Night"}));
  EXPECT_EQ(block(key(profile, "2", "flag", "", queue)), (lines_t{"k=2", "c=on", "l=Sales"}));

  int const park = key(profile, "3", "park", "", orbit);
  EXPECT_EQ(block(park), (lines_t{"k=3", "n=*85700", "a=invite", "l=700"}));
  int const parked = call(a, "connected");
  tables::cobjs.set(parked, "iu", decimal(orbit), true);
  EXPECT_EQ(block(park), (lines_t{"k=3", "c=park", "n=*86700", "a=invite", "l=700"}));
  tables::domains.set(a, "code_retrieve", "", true);
  EXPECT_EQ(block(park), (lines_t{"k=3", "c=park", "l=700"}));
  tables::cobjs.delete_row(parked);
  tables::domains.set(a, "code_park", "", true);
  EXPECT_EQ(block(park), (lines_t{"k=3", "l=700"}));

  set_ext(mailbox_owner, "vm_indicator", "0/3 (0/0)");
  int const mwi = key(profile, "4", "mwi", "", mailbox_owner);
  EXPECT_EQ(block(mwi), (lines_t{"k=4", "c=off", "x=mwi", "n=8101", "a=invite", "l=0/3 (0/0)"}));
  set_ext(mailbox_owner, "vm_indicator", "2/3 (0/0)");
  EXPECT_EQ(block(mwi), (lines_t{"k=4", "c=on", "x=mwi", "n=8101", "a=invite", "l=2/3 (0/0)"}));
  EXPECT_EQ(block(key(profile, "5", "mwi", "", mailbox_owner, "Mail")),
            (lines_t{"k=5", "c=on", "x=mwi", "n=8101", "a=invite", "l=Mail"}));
}

TEST_F(button_states, the_phones_own_keys_show_the_viewer) {
  struct row {
    char const* name;
    char const* cfa;
    lines_t expected;
  } const rows[] = {
      {"forwarded there", "200", {"k=1", "c=on", "n=*72", "a=message", "l=redirect"}},
      {"forwarded elsewhere", "300", {"k=1", "n=*72", "a=message", "l=redirect"}},
      {"not forwarded", "", {"k=1", "n=*71200", "a=message", "l=redirect"}},
  };
  int const redirect = key(profile, "1", "redirect", "200");
  for (row const& r : rows) {
    SCOPED_TRACE(r.name);
    set_ext(viewer, "cfa", r.cfa);
    EXPECT_EQ(block(redirect, viewer), r.expected);
  }

  int const dnd = key(profile, "2", "dnd");
  set_ext(viewer, "dnd", "true");
  EXPECT_EQ(block(dnd, viewer), (lines_t{"k=2", "c=on", "n=*79", "a=message", "l=dnd"}));
  set_ext(viewer, "dnd", "false");
  EXPECT_EQ(block(dnd, viewer), (lines_t{"k=2", "n=*78", "a=message", "l=dnd"}));

  int const queue = make_account(a, "500", "acds");
  int const any = key(profile, "3", "login");
  int const one = key(profile, "4", "login", "", queue);
  EXPECT_EQ(block(any, viewer), (lines_t{"k=3", "c=off", "n=*64", "a=invite", "l=login"}));
  EXPECT_EQ(block(one, viewer), (lines_t{"k=4", "c=off", "n=*64500", "a=invite", "l=login"}));
  tables::acds.set(tables::users.get(queue, "id").to_int(), "agents", "102", true);
  EXPECT_EQ(block(any, viewer), (lines_t{"k=3", "c=on", "n=*65", "a=invite", "l=login"}));
  EXPECT_EQ(block(one, viewer), (lines_t{"k=4", "c=on", "n=*65500", "a=invite", "l=login"}));
}

TEST_F(button_states, a_domain_without_connect_code_gives_no_take_call_key) {
  tables::domains.set(a, "code_connect", "", true);
  int const c = call(a, "alerting");
  leg(c, "p");
  leg_in(c, ext, "alerting");
  EXPECT_EQ(block(key(profile, "1", "extension", "", ext)),
            (lines_t{"k=1", "c=pickup", "x=ext", "i=201", "b=in", "l=101"}));
  EXPECT_TRUE(testing_config::logged("No code for connect available"));
}

}  // namespace
}  // namespace vantrel
