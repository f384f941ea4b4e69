// Camp-on: the offer rule, the lookup and its purge, which side's release
// starts a callback, and what a start removes.

#include "apps/attendant/camp_on.h"

#include <string>
#include <vector>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/timestamp.h"
#include "tests/apps/attendant/ringing_fixture.h"

namespace vantrel {
namespace {

using testing_attendant_calls::ringing_test;
using testing_config::s;
using testing_rows::decimal;

std::vector<std::string>& callbacks() {
  static std::vector<std::string> v;
  return v;
}

class camp_on : public ringing_test {
 protected:
  void SetUp() override {
    ringing_test::SetUp();
    tables::domains.set(domain, "camp_enabled", "", true);
    // The fixture's call leg would keep the requester 100 busy.
    tables::legs.set(leg, "ext", "", true);
    callbacks().clear();
    attendant_neighbour_hooks neighbours = attendant_neighbour_hook.installed();
    neighbours.start_camp_callback = [](int target, str const& from, str const& to,
                                        str const& destination) {
      callbacks().push_back(std::to_string(target) + " " + s(destination) + " " + s(from) + " " +
                            s(to));
      return 1;
    };
    attendant_neighbour_hook.install(neighbours);
  }
  void TearDown() override {
    ctrl_write_registry(setting::camp_enabled, "true", false);
    ringing_test::TearDown();
  }
  int request(int from, int to, char const* active, int age_seconds = 0) {
    atimestamp ts = atimestamp::now();
    ts.add_seconds(-age_seconds);
    int const row = tables::autocallback.create_row(false);
    tables::autocallback.set(row, "fuser", from ? decimal(from) : str());
    tables::autocallback.set(row, "tuser", decimal(to));
    tables::autocallback.set(row, "number", from ? str("100") : str("+4930555123"));
    tables::autocallback.set(row, "active", active);
    tables::autocallback.set(row, "ts", ts.to_str(), true);
    return row;
  }
  void busy(int account) {
    int const l = create_leg(1, "busy", "busy@host", "<sip:x@a>", "<sip:y@a>", 77, 0, 0);
    tables::legs.set(l, "ext", decimal(account), true);
  }
};

TEST_F(camp_on, offer_rule) {
  struct row {
    char const* domain_enabled;
    char const* global_enabled;
    char const* from;
    bool extension;    // the caller's leg is an extension's
    char const* list;  // the caller's entry in the target's address book
    bool cell_phone;   // the caller is a cell phone of the domain
    bool allowed;
  } const rows[] = {
      {"", "true", "<sip:100@a.example>", true, "", false, true},
      {"", "false", "<sip:100@a.example>", true, "", false, false},
      {"false", "true", "<sip:100@a.example>", true, "", false, false},
      {"true", "false", "<sip:100@a.example>", true, "", false, true},
      // An outside caller only when listed white or a known cell phone.
      {"", "true", "<sip:+4930555123@x.example>", false, "", false, false},
      {"", "true", "<sip:+4930555123@x.example>", false, "white", false, true},
      {"", "true", "<sip:+4930555123@x.example>", false, "", true, true},
      {"", "true", "<sip:100@a.example>", true, "black", false, false},
      {"", "true", "<sip:@a.example>", true, "", false, false},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.domain_enabled) + "|" + r.global_enabled + "|" + r.from + "|" +
                 r.list);
    tables::domains.set(domain, "camp_enabled", r.domain_enabled, true);
    ctrl_write_registry(setting::camp_enabled, str(r.global_enabled), false);
    tables::cobjs.set(call, "from", r.from, true);
    tables::legs.set(leg, "ext", r.extension ? decimal(caller) : str(), true);
    tables::adrbook.clear();
    tables::cells.clear();
    std::string const number = r.extension ? "100" : "+4930555123";
    if (*r.list) {
      int const entry = tables::adrbook.create_row(false);
      tables::adrbook.set(entry, "user", decimal(called));
      tables::adrbook.set(entry, "number", number.c_str());
      tables::adrbook.set(entry, "type", r.list, true);
    }
    if (r.cell_phone) {
      int const cell = tables::cells.create_row(false);
      tables::cells.set(cell, "user", decimal(other));
      tables::cells.set(cell, "number", number.c_str(), true);
    }
    EXPECT_EQ(camp_on_allowed(call, leg, domain, called), r.allowed);
  }
}

TEST_F(camp_on, lookup_drops_stale_requests) {
  struct row {
    char const* enabled;
    int age;
    bool kept;
  } const rows[] = {
      {"", 3600, true},
      {"true", 0, true},
      {"false", 0, false},
      // A number of seconds is the lifetime of a request.
      {"30", 29, true},
      {"30", 30, false},
      {"30", 0, true},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.enabled) + " " + std::to_string(r.age));
    tables::autocallback.clear();
    tables::domains.set(domain, "camp_enabled", r.enabled, true);
    int const row_id = request(caller, called, "false", r.age);
    EXPECT_EQ(find_camp_on_entry(called, 0), r.kept ? row_id : 0);
    EXPECT_EQ(find_camp_on_entry(caller, 1), r.kept ? row_id : 0);
    EXPECT_EQ(tables::autocallback.has_row(row_id), r.kept);
  }
}

TEST_F(camp_on, which_release_starts_the_callback) {
  struct row {
    char const* active;  // "true": the target did not answer
    bool requester_busy;
    bool target_busy;
    int freed;  // 0 the target, 1 the requester
    bool started;
  } const rows[] = {
      {"false", false, false, 0, true},
      {"false", true, false, 0, false},
      {"false", false, false, 1, true},
      {"false", false, true, 1, false},
      // An unanswered target starts it only itself.
      {"true", false, false, 1, false},
      {"true", false, false, 0, true},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.active) + " " + std::to_string(r.freed));
    tables::autocallback.clear();
    tables::legs.delete_rows(str("ref"), str("77"));
    tables::registrations.clear();
    registration(caller, "reg-a");
    callbacks().clear();
    int const row_id = request(caller, called, r.active);
    if (r.requester_busy) busy(caller);
    if (r.target_busy) busy(called);
    check_camp_on(r.freed == 0 ? called : caller);
    EXPECT_EQ(callbacks().size(), r.started ? 1u : 0u);
    EXPECT_EQ(tables::autocallback.has_row(row_id), !r.started);
  }
}

TEST_F(camp_on, requester_in_dnd_or_unregistered_keeps_the_request) {
  struct row {
    char const* dnd;
    bool registered;
  } const rows[] = {{"true", true}, {"", false}};
  for (row const& r : rows) {
    tables::autocallback.clear();
    tables::registrations.clear();
    testing_rows::set_ext(caller, "dnd", r.dnd);
    if (r.registered) registration(caller, "reg-a");
    int const row_id = request(caller, called, "false");
    check_camp_on(called);
    EXPECT_TRUE(callbacks().empty());
    EXPECT_TRUE(tables::autocallback.has_row(row_id));
  }
}

TEST_F(camp_on, a_start_removes_both_directions) {
  registration(caller, "reg-a");
  int const a_to_b = request(caller, called, "false");
  int const b_to_a = request(called, caller, "false");
  int const unrelated = request(other, called, "false");
  start_camp_on_callback(a_to_b);
  ASSERT_EQ(callbacks().size(), 1u);
  EXPECT_EQ(callbacks()[0].substr(0, callbacks()[0].find(' ', callbacks()[0].find(' ') + 1)),
            std::to_string(called) + " 100");
  EXPECT_FALSE(tables::autocallback.has_row(a_to_b));
  EXPECT_FALSE(tables::autocallback.has_row(b_to_a));
  EXPECT_TRUE(tables::autocallback.has_row(unrelated));
}

TEST_F(camp_on, outside_requester_is_called_at_its_number) {
  int const row_id = request(0, called, "false");
  check_camp_on(called);
  ASSERT_EQ(callbacks().size(), 1u);
  EXPECT_NE(callbacks()[0].find(" +4930555123 <sip:+4930555123@a.example> "), std::string::npos);
  EXPECT_FALSE(tables::autocallback.has_row(row_id));
}

TEST_F(camp_on, a_callback_not_placed_leaves_the_request) {
  attendant_neighbour_hook.reset();
  registration(caller, "reg-a");
  int const row_id = request(caller, called, "false");
  check_camp_on(called);
  EXPECT_TRUE(tables::autocallback.has_row(row_id));
}

}  // namespace
}  // namespace vantrel
