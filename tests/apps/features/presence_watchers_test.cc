// The watcher hub on recorded engine requests: who receives which
// document and when (changed lamps only, at once for a new subscription),
// the extension's free-again and Lync-type steps, the queue directory, the
// account-state subscribers, the keys of the phones, the owner of a call
// object, and notices held through an engine event.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "apps/attendant/neighbours.h"
#include "apps/features/presence_records.h"
#include "apps/features/presence_watchers.h"
#include "tests/apps/features/presence_fixture.h"

namespace vantrel {
namespace {

using testing_features::presence_test;
using testing_features::sent_notify;
using testing_rows::decimal;

class presence_watchers : public presence_test {
 protected:
  void SetUp() override {
    presence_test::SetUp();
    owner = make_account(a, "101");
    watcher = make_account(a, "102");
  }
  // A connected call of the owner.
  int owner_call(char const* state = "connected") {
    int const c = call(a, state);
    leg(c, "c1", owner);
    return c;
  }
  static std::string version(sent_notify const& n) {
    std::smatch m;
    std::regex_search(n.body, m, std::regex("version=\"([0-9]+)\""));
    return m.size() > 1 ? m[1].str() : "none";
  }
  int owner = 0;
  int watcher = 0;
};

TEST_F(presence_watchers, an_account_without_watchers_drops_its_lamps_and_still_tells_browsers) {
  owner_call();
  store_account_lamps({blf_state{}}, owner);
  notify_account_watchers(owner, 0);
  EXPECT_EQ(tables::lamps.count(str("user"), decimal(owner)), 0);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(notices(), std::vector<int>{owner});
}

TEST_F(presence_watchers, an_account_that_is_gone_tells_nobody) {
  testing_browser::connections()[3] = {.kind = connection_kind_websocket, .domain = 0};
  int const gone = 9999;
  store_account_lamps({blf_state{}}, gone);
  notify_account_watchers(gone, 0);
  EXPECT_EQ(tables::lamps.count(str("user"), decimal(gone)), 0);
  EXPECT_TRUE(testing_browser::frames().empty());
  EXPECT_TRUE(sent().empty());
}

TEST_F(presence_watchers, documents_leave_only_when_the_lamps_change) {
  int const dialog = subscription(owner, watcher, "dialog", "d1");
  // A call to the owner: ringing, then answered.
  int const c = call(a, "alerting");
  leg(c, "c0");
  leg(c, "c1", owner);
  notify_account_watchers(owner, 0);
  std::vector<sent_notify> n = sent();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].call_id, "d1");
  EXPECT_EQ(n[0].type, "application/dialog-info+xml");
  EXPECT_EQ(version(n[0]), "1");

  // Unchanged; then changed only in direction and display names.
  notify_account_watchers(owner, 0);
  tables::cobjs.set(c, "from", "\"Other name\" <sip:201@a.example>", true);
  notify_account_watchers(owner, 0);
  EXPECT_TRUE(sent().empty());

  tables::cobjs.set(c, "state", "connected", true);
  notify_account_watchers(owner, 0);
  n = sent();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(version(n[0]), "2");
  EXPECT_EQ(dv(dialog), "2");
}

TEST_F(presence_watchers, each_watcher_gets_its_document_and_dialog_watchers_their_own_version) {
  int const p1 = subscription(owner, watcher, "presence", "p1");
  int const d1 = subscription(owner, watcher, "dialog", "d1");
  int const d2 = subscription(owner, watcher, "dialog", "d2");
  int const p2 = subscription(owner, watcher, "presence", "p2");
  int const d3 = subscription(owner, watcher, "dialog", "d3");
  tables::registrations.set(d2, "dv", "4", true);
  tables::registrations.set(d3, "dv", "9", true);
  owner_call();
  notify_account_watchers(owner, 0);
  std::vector<sent_notify> const n = sent();
  ASSERT_EQ(n.size(), 5u);
  std::vector<std::string> order;
  for (auto const& x : n) order.push_back(x.call_id + " " + x.event + " " + version(x));
  EXPECT_EQ(order, (std::vector<std::string>{"p1 presence none", "d1 dialog 1", "d2 dialog 5",
                                             "p2 presence none", "d3 dialog 10"}));
  EXPECT_EQ(n[0].body, n[3].body) << "one PIDF for every presence watcher";
  EXPECT_EQ(n[0].type, "application/pidf+xml");
  // The dialog elements are the same in every dialog-info document.
  auto elements = [](std::string const& body) { return body.substr(body.find("\"><dialog ")); };
  EXPECT_EQ(elements(n[1].body), elements(n[2].body));
  EXPECT_EQ(elements(n[1].body), elements(n[4].body));
  (void)p1;
  (void)d1;
  (void)p2;
}

TEST_F(presence_watchers, a_new_subscription_is_served_at_once_whatever_changed) {
  // A speed key that shows the owner on the watcher's phone: such a key
  // leaves only when the update is forced.
  int const profile = tables::button_lists.create_row(true);
  int const key = tables::buttons.create_row(false);
  tables::buttons.set(key, "profile", decimal(profile));
  tables::buttons.set(key, "type", "speed");
  tables::buttons.set(key, "number", "7");
  tables::buttons.set(key, "parameter", "101");
  tables::buttons.set(key, "user", decimal(owner), true);
  int const phone = subscription(watcher, watcher, "", "phone");
  tables::registrations.set(phone, "buttons", decimal(profile), true);
  owner_call();
  subscription(owner, watcher, "dialog", "old");
  notify_account_watchers(owner, 0);
  sent();
  EXPECT_TRUE(testing_features::sent_messages().empty()) << "not forced";

  struct row {
    char const* event;
    char const* type;
  } const rows[] = {{"dialog", "application/dialog-info+xml"},
                    {"presence", "application/pidf+xml"}};
  for (row const& r : rows) {
    SCOPED_TRACE(r.event);
    int const fresh = subscription(owner, watcher, r.event, "new");
    notify_account_watchers(owner, fresh);
    std::vector<sent_notify> const n = sent();
    ASSERT_EQ(n.size(), 1u) << "the new subscription alone";
    EXPECT_EQ(n[0].call_id, "new");
    EXPECT_EQ(n[0].type, r.type);
    if (std::string(r.event) == "dialog") {
      EXPECT_EQ(version(n[0]), "1");
      EXPECT_EQ(dv(fresh), "1");
    } else {
      EXPECT_NE(n[0].body.find("<basic>open</basic>"), std::string::npos);
    }
    // The keys that show the account are refreshed, forced.
    auto& messages = testing_features::sent_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].to, watcher);
    EXPECT_EQ(messages[0].body, "k=7\r\nn=101\r\na=invite\r\nl=101\r\n\r\n");
    messages.clear();
  }
}

TEST_F(presence_watchers, a_free_extension_starts_its_camp_on_once) {
  // An outside caller's pending request for the extension; the callbacks
  // the attendant would place are recorded.
  static std::vector<int> callbacks;
  callbacks.clear();
  attendant_neighbour_hooks const before = attendant_neighbour_hook.installed();
  attendant_neighbour_hooks neighbours = before;
  neighbours.start_camp_callback = [](int target, str const&, str const&, str const&) {
    callbacks.push_back(target);
    return 1;
  };
  attendant_neighbour_hook.install(neighbours);
  int const request = tables::autocallback.create_row(false);
  tables::autocallback.set(request, "tuser", decimal(owner));
  tables::autocallback.set(request, "number", "+4930555123");
  int const c = call(a, "connected");
  int const one = leg(c, "x1", owner);
  int const two = leg(c, "x2", owner);
  leg(c, "x3", owner);  // not connected
  for (int l : {one, two}) tables::legs.set(l, "connect", "1700000000", true);
  notify_account_watchers(owner, 0);
  EXPECT_EQ(s(tables::extensions.get(tables::users.get(owner, "id").to_int(), "active_calls")),
            "2");
  EXPECT_TRUE(callbacks.empty());
  tables::legs.delete_rows(str("ext"), decimal(owner));
  notify_account_watchers(owner, 0);
  notify_account_watchers(owner, 0);
  EXPECT_EQ(callbacks, std::vector<int>{owner});
  EXPECT_FALSE(tables::autocallback.has_row(request));
  attendant_neighbour_hook.install(before);
}

TEST_F(presence_watchers, the_connected_count_reaches_the_row_file_with_its_next_write) {
  // The count is cleared at every start, so a change of calls writes no
  // file; the row's next write carries it.
  int const row = tables::users.get(owner, "id").to_int();
  str const path = str_format("extensions/%d.xml", str::arg_int(row));
  set_ext(owner, "first_name", "Ann");
  str const before = load_file(path, 1);
  ASSERT_FALSE(before.empty());
  int const c = call(a, "connected");
  tables::legs.set(leg(c, "x1", owner), "connect", "1700000000", true);
  leg(c, "x2", owner);  // ringing, not counted
  notify_account_watchers(owner, 0);
  EXPECT_EQ(s(tables::extensions.get(row, "active_calls")), "1");
  EXPECT_EQ(s(load_file(path, 1)), s(before));
  set_ext(owner, "first_name", "Anne");
  ASSERT_EQ(read_row(tables::extensions, row), 1);
  EXPECT_EQ(s(tables::extensions.get(row, "active_calls")), "1");
  EXPECT_EQ(s(tables::extensions.get(row, "first_name")), "Anne");
}

TEST_F(presence_watchers, held_notices_go_out_once_per_account_at_the_outermost_release) {
  subscription(owner, watcher, "dialog", "d1");
  hold_watcher_notices();
  hold_watcher_notices();
  owner_call("alerting");
  notify_account_watchers(owner, 0);
  notify_account_watchers(watcher, 0);
  notify_account_watchers(owner, 0);
  release_watcher_notices();
  EXPECT_TRUE(notices().empty());
  EXPECT_TRUE(sent().empty());
  release_watcher_notices();
  EXPECT_EQ(notices(), (std::vector<int>{owner, watcher}));
  std::vector<sent_notify> const n = sent();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].call_id, "d1");
  // A new subscription waits for its first document: served at once.
  testing_browser::frames().clear();
  hold_watcher_notices();
  int const fresh = subscription(owner, watcher, "dialog", "d2");
  notify_account_watchers(owner, fresh);
  EXPECT_EQ(sent().size(), 1u);
  release_watcher_notices();
  // Nothing was held; a release without a hold changes nothing.
  release_watcher_notices();
  EXPECT_EQ(notices(), std::vector<int>{owner});
}

TEST_F(presence_watchers, lync_presence_gets_a_version_4_uuid_made_once) {
  set_ext(owner, "lync_username", "ann@lync.example");
  set_ext(owner, "lync_password", "secret");
  tables::domains.set(a, "lync_address", "lync.example", true);
  owner_call();
  notify_account_watchers(owner, 0);
  sent();
  ASSERT_EQ(others.size(), 1u);
  std::string const first = others[0];
  EXPECT_NE(first.find("LyncUpdate"), std::string::npos);
  std::string const uuid = element(first, "Uuid");
  EXPECT_TRUE(std::regex_match(
      uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << uuid;
  EXPECT_EQ(element(first, "Calls"), "1");
  EXPECT_EQ(element(first, "Password"), "secret");
  EXPECT_FALSE(testing_config::logged("secret"));
  tables::legs.delete_rows(str("ext"), decimal(owner));
  others.clear();
  notify_account_watchers(owner, 0);
  sent();
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(element(others[0], "Uuid"), uuid);
  EXPECT_EQ(element(others[0], "Calls"), "0");
}

TEST_F(presence_watchers, a_queue_sends_its_directory_to_the_phones_of_its_im_names) {
  int const queue = make_account(a, "800", "acds");
  int const row = tables::users.get(queue, "id").to_int();
  subscription(owner, owner, "", "r1");
  subscription(owner, owner, "", "r2");
  subscription(watcher, watcher, "", "r3");
  subscription(watcher, watcher, "dialog", "not a phone");
  tables::acds.set(row, "im", "", true);
  notify_account_watchers(queue, 0);
  EXPECT_TRUE(sent().empty());
  tables::acds.set(row, "im", "101 nobody 102", true);
  notify_account_watchers(queue, 0);
  std::vector<std::string> got;
  for (auto const& n : sent()) got.push_back(n.call_id + " " + n.event + " " + n.type);
  EXPECT_EQ(got, (std::vector<std::string>{"r1 xml application/brixxml",
                                           "r2 xml application/brixxml",
                                           "r3 xml application/brixxml"}));
}

TEST_F(presence_watchers, account_state_goes_to_subscribers_that_may_see_the_account) {
  int const open = make_account(a, "103");
  int const closed = make_account(a, "104");
  tables::users.set(closed, "dialog_subscribe", "9*", true);
  int const allowed = subscription(open, open, "xml-message-summary", "s1");
  subscription(closed, closed, "xml-message-summary", "s2");
  int const other_domain = make_account(b, "105");
  subscription(other_domain, other_domain, "xml-message-summary", "s3");
  notify_account_watchers(owner, 0);
  std::vector<sent_notify> n = sent();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].call_id, "s1");
  EXPECT_EQ(n[0].event, "xml-message-summary");
  EXPECT_EQ(n[0].type, "application/xml-message-summary");
  EXPECT_EQ(n[0].body.substr(0, 28), "<account-state name=\"101\">\r\n");

  notify_account_state(owner);
  n = sent();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].call_id, "s1");

  // Served at once: that subscription only.
  notify_account_watchers(owner, allowed);
  n = sent();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].call_id, "s1");
}

TEST_F(presence_watchers, account_state_refreshes_the_state_keys_of_every_phone_of_the_domain) {
  int const profile = tables::button_lists.create_row(true);
  auto key = [&](char const* type, char const* user) {
    int const k = tables::buttons.create_row(false);
    tables::buttons.set(k, "profile", decimal(profile));
    tables::buttons.set(k, "type", type);
    tables::buttons.set(k, "number", decimal(k));
    tables::buttons.set(k, "user", user, true);
    return std::to_string(k);
  };
  std::string const login = key("login", "7");
  std::string const dnd = key("dnd", "0");
  key("line", "0");
  key("redirect", "7");  // shows another account
  std::string const cell = key("cell", "0");
  for (char const* id : {"r1", "r2", "r3"}) {
    int const r = subscription(owner, owner, "", id);
    tables::registrations.set(r, "buttons", decimal(profile), true);
  }
  subscription(owner, owner, "", "no profile");
  notify_account_state(owner);
  // Each of the three phones refreshes the dnd, cell and login keys, and
  // every such refresh reaches the phones of the profile (three).
  std::vector<std::string> once;
  for (std::string const& k : {dnd, cell, login}) once.insert(once.end(), 3, k);
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), once.begin(), once.end());
  std::vector<std::string> keys;
  for (auto const& m : testing_features::sent_messages()) {
    keys.push_back(m.body.substr(2, m.body.find('\r') - 2));
  }
  EXPECT_EQ(keys, expected);
}

TEST_F(presence_watchers, the_owner_of_a_call_object_notifies_the_old_and_the_new_owner) {
  int const c = call(a, "connected");
  int const hunt = make_account(a, "600", "hunts");
  struct row {
    int account;
    char const* type;
    std::vector<int> noticed;
  } const rows[] = {
      {owner, "attendant", {owner}},
      {owner, "park", {}},
      {hunt, "hunt", {owner, hunt}},
      {0, "attendant", {hunt}},
  };
  for (row const& r : rows) {
    set_cobj_account(c, r.account, str(r.type));
    EXPECT_EQ(s(tables::cobjs.get(c, "type")), r.type);
    EXPECT_EQ(tables::cobjs.get(c, "iu").to_int(), r.account);
    EXPECT_EQ(notices(), r.noticed) << r.type;
  }
  EXPECT_TRUE(tables::cobjs.get(c, "iu").empty());
}

}  // namespace
}  // namespace vantrel
