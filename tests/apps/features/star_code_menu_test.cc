// The call menu's keys on recorded requests: one table of menu states,
// put-aside calls and keys with the state left and what was asked for.

#include "apps/features/star_code_menu.h"

#include <functional>

#include "apps/features/scheduled_calls.h"
#include "apps/features/star_code_call.h"
#include "call_control/event_handlers.h"
#include "server/hooks.h"
#include "tests/apps/features/star_code_fixture.h"

namespace vantrel {
namespace {

// The scheduled calls as "kind|account|due second|number|reference".
std::vector<std::string> scheduled_calls() {
  std::vector<std::string> out;
  for (auto const& [when, e] : wakeup_list) {
    out.push_back(std::string(e.kind.view()) + "|" + std::to_string(e.account) + "|" +
                  std::to_string(when / 1000) + "|" + std::string(e.number.view()) + "|" +
                  std::string(e.reference.view()));
  }
  return out;
}

using testing_config::s;
using testing_features::star_code_test;
using testing_rows::decimal;

class star_code_menu : public star_code_test {
 public:
  // A call the caller parked: an orbit call object naming the caller in
  // `ia`, with its waiting party.
  int put_aside(int n) {
    int const k = make_call(domain, ("k" + std::to_string(n) + "@host").c_str());
    tables::cobjs.set(k, "type", "orbit");
    tables::cobjs.set(k, "iu", decimal(caller));
    tables::cobjs.set(k, "ia", decimal(caller));
    tables::cobjs.set(k, "i8", "attendant", true);
    int const l = add_leg(k, ("k" + std::to_string(n)).c_str(), "party@x");
    tables::legs.set(l, "state", "connected", true);
    aside.push_back(k);
    return k;
  }
  // The types of the put-aside calls, in order.
  std::string put_aside_types() {
    std::string out;
    for (int k : aside) out += (out.empty() ? "" : " ") + s(tables::cobjs.get(k, "type"));
    return out;
  }
  std::vector<int> aside;
};

using menu_fixture = star_code_menu;

struct menu_row {
  char const* name;
  int aside;
  std::function<void(menu_fixture&)> setup;
  char const* state;
  char const* i1;
  char const* keys;
  char const* after;  // "" handed over
  char const* i1_after;
  std::function<void(menu_fixture&)> expect;
};

TEST_F(star_code_menu, keys_by_state_and_put_aside_calls) {
  auto none = [](menu_fixture&) {};
  auto type_is = [](char const* type) {
    return [type](menu_fixture& f) { EXPECT_EQ(f.cobj("type"), type); };
  };
  auto recorded = [](std::string const& prefix, size_t n) {
    return [prefix, n](menu_fixture& f) { EXPECT_EQ(f.calls(prefix).size(), n) << prefix; };
  };
  auto callback_is = [](char const* v) {
    return [v](menu_fixture& f) { EXPECT_EQ(f.ext(f.caller, "callback"), v); };
  };
  // Accounts made by a row stay for the later rows.
  // clang-format off
  menu_row const rows[] = {
      // Nothing put aside: the services.
      {"0 without calls", 0, none, "cm", "", "0", "cm", nullptr, none},
      {"1 external call, PIN asked", 0, none, "cm", "", "1", "", nullptr,
       [](menu_fixture& f) {
         EXPECT_EQ(f.calls("extcall_answer|" + std::to_string(f.call) + "|1").size(), 1u);
         EXPECT_EQ(s(tables::legs.get(f.leg, "ext")), s(decimal(f.caller)));
       }},
      {"1 external call, caller id trusted", 0,
       [](menu_fixture& f) {
         tables::domains.set(f.domain, "trust_callerid", "true", true);
         tables::domains.set(f.domain, "disa_cid", "false", true);
         tables::legs.set(f.leg, "ext", "", true);
       },
       "cm", "", "1", "", nullptr,
       [](menu_fixture& f) {
         EXPECT_EQ(f.calls("extcall_answer|" + std::to_string(f.call) + "|0").size(), 1u);
         EXPECT_EQ(s(tables::legs.get(f.leg, "ext")), "");
       }},
      {"2 without calling card", 0, none, "cm", "", "2", "cm", nullptr,
       [](menu_fixture& f) {
         EXPECT_TRUE(wakeup_list.empty());
         EXPECT_NE(s(tables::legs.get(f.leg, "state")), "terminated");
       }},
      {"2 callback through the first calling card", 0,
       [](menu_fixture& f) {
         f.account("951", "callingcards");
         f.account("950", "callingcards");
       },
       "cm", "", "2", "cm", nullptr,
       [](menu_fixture& f) {
         int const card = std::min(f.account("950"), f.account("951"));
         str const number = call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain,
                                      f.domain, str("201"));
         EXPECT_EQ(scheduled_calls(),
                   std::vector<std::string>{"callback|" + std::to_string(f.caller) + "|" +
                                            std::to_string(testing_calls::clock_ms() / 1000 + 10) +
                                            "|" + s(number) + "|" + std::to_string(card)});
         EXPECT_EQ(s(tables::legs.get(f.leg, "state")), "terminated");
       }},
      {"3 mailbox", 0, none, "cm", "", "3", "", nullptr, type_is("mailbox")},
      {"3 mailbox off", 0, [](menu_fixture& f) { f.set_ext(f.caller, "mb_enable", "false"); }, "cm", "",
       "3", "cm", nullptr, type_is("starcode")},
      {"4 without attendant", 0, none, "cm", "", "4", "cm", nullptr, type_is("starcode")},
      {"4 attendant", 0, [](menu_fixture& f) { f.account("800", "attendants"); }, "cm", "", "4", "",
       nullptr, type_is("attendant")},
      {"5 callback list", 0, [](menu_fixture& f) { f.set_ext(f.caller, "callback", "100"); }, "cm", "",
       "5", "cblist", nullptr, none},
      {"5 empty callback list", 0, none, "cm", "", "5", "cm", nullptr, none},
      {"6 credit", 0, [](menu_fixture& f) { tables::users.set(f.caller, "credit", "5", true); }, "cm",
       "", "6", "rb", nullptr, none},
      {"6 no credit", 0, none, "cm", "", "6", "cm", nullptr, none},
      // Calls put aside.
      {"1 call: 1 dials", 1, none, "cm", "x", "1", "cmd", "", none},
      {"1 call: 2 transfers", 1, none, "cm", "x", "2", "cmt", "", none},
      {"1 call: 3 nothing", 1, none, "cm", "", "3", "cm", nullptr, none},
      {"1 call: 4 nothing", 1, none, "cm", "", "4", "cm", nullptr, recorded("bridge_leg", 0)},
      {"1 call: 0 returns to it", 1, none, "cm", "", "0", "cm", nullptr, type_is("attendant")},
      {"2 calls: 2 nothing", 2, none, "cm", "", "2", "cm", nullptr, none},
      {"2 calls: 4 bridges them", 2, none, "cm", "", "4", "cmbs", nullptr, none},
      {"2 calls: 3 without an open room", 2, none, "cm", "", "3", "unavail", nullptr,
       [](menu_fixture& f) { EXPECT_EQ(f.put_aside_types(), "orbit orbit"); }},
      {"2 calls: 3 gathers them in the room", 2,
       [](menu_fixture& f) {
         int const room = f.account("900", "conferences");
         tables::conferences.set(tables::users.get(room, "id").to_int(), "type", "open", true);
       },
       "cm", "", "3", "", nullptr,
       [](menu_fixture& f) {
         EXPECT_EQ(f.cobj("type"), "conference");
         EXPECT_EQ(f.put_aside_types(), "conference conference");
       }},
      {"3 calls: 4 fails", 3, none, "cm", "", "4", "cmbf", nullptr, none},
      // Number entry.
      {"cmd * first", 0, none, "cmd", "", "*", "cmd", "*", none},
      {"cmd * after digits", 0, none, "cmd", "", "12*", "cm", "", none},
      {"cmd # empty", 0, none, "cmd", "", "#", "cmd", "", none},
      {"cmd digits", 0, none, "cmd", "", "*12", "cmd", "*12", none},
      {"cmd # dials", 0, none, "cmd", "", "12#", "cmd", "12",
       [](menu_fixture& f) { EXPECT_NE(f.cobj("from").find("101@s.example"), std::string::npos); }},
      {"cmt * after digits", 1, none, "cmt", "", "3*", "cm", "", none},
      {"cmt # empty", 1, none, "cmt", "", "#", "cmt", "", none},
      {"cmt # transfers and returns to the menu", 1, none, "cmt", "", "200#", "cm", nullptr,
       [](menu_fixture& f) { EXPECT_EQ(f.cobj("from"), f.cobj("to")); }},
      // Callback list.
      {"cblist 2 rotates", 0, [](menu_fixture& f) { f.set_ext(f.caller, "callback", "100 200 300"); },
       "cblist", "", "2", "cblist", nullptr, callback_is("200 300 100")},
      {"cblist 3 drops the first", 0,
       [](menu_fixture& f) { f.set_ext(f.caller, "callback", "100 200 300"); }, "cblist", "", "3",
       "cblist", nullptr, callback_is("200 300")},
      {"cblist 2 empty", 0, none, "cblist", "", "2", "cblist", nullptr, callback_is("")},
      {"cblist 3 empty", 0, none, "cblist", "", "3", "cblist", nullptr, callback_is("")},
      {"cblist 1 dials", 0, [](menu_fixture& f) { f.set_ext(f.caller, "callback", "100"); }, "cblist",
       "", "1", "cmd", "", none},
      {"cblist 9 nothing", 0, [](menu_fixture& f) { f.set_ext(f.caller, "callback", "100"); },
       "cblist", "", "9#", "cblist", nullptr, callback_is("100")},
      // Outbound list of a queue.
      {"ob 2 nothing", 0, [](menu_fixture& f) { f.account("810", "acds"); }, "ob", "", "2", "ob",
       nullptr, type_is("starcode")},
      {"ob 1 starts the queue's outbound list", 0,
       [](menu_fixture& f) {
         tables::cobjs.set(f.call, "i1", decimal(f.account("810", "acds")), true);
       },
       "ob", "", "1", "", nullptr,
       [](menu_fixture& f) { EXPECT_NE(f.cobj("is"), "ob"); }},
      {"ob 1 not a queue", 0, none, "ob", "999", "1", "ob", nullptr, type_is("starcode")},
  };
  // clang-format on
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    for (char const* column : {"callback", "mb_enable"}) set_ext(caller, column, "");
    tables::users.set(caller, "credit", "", true);
    tables::domains.set(domain, "trust_callerid", "", true);
    tables::domains.set(domain, "disa_cid", "", true);
    tables::legs.set(leg, "ext", decimal(caller));
    tables::legs.set(leg, "state", "connected", true);
    tables::cobjs.set(call, "type", "starcode");
    tables::cobjs.set(call, "ia", decimal(caller));
    tables::cobjs.set(call, "iu", decimal(caller));
    tables::cobjs.set(call, "leg", decimal(leg));
    tables::cobjs.set(call, "from", "\"Ann\" <sip:201@pbx.example>");
    tables::cobjs.set(call, "is", r.state);
    tables::cobjs.set(call, "i1", r.i1, true);
    aside.clear();
    for (int n = 0; n < r.aside; n++) put_aside(n);
    r.setup(*this);
    wakeup_list.clear();
    clear_call_standin_calls();
    dialog_states();
    press(r.keys);
    if (*r.after) {
      EXPECT_EQ(cobj("is"), r.after);
    } else {
      EXPECT_NE(cobj("type"), "starcode");
    }
    if (r.i1_after != nullptr) {
      EXPECT_EQ(cobj("i1"), r.i1_after);
    }
    r.expect(*this);
    drop_other_calls();
  }
}

}  // namespace
}  // namespace vantrel
