// The live-call actions: clearing an engine leg (only for administrators,
// nothing for a negative index), ending a call object as its application
// would, and stopping only the user's own paging.
#include "web/forms/call_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_control/event_handlers.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "engine_control/queues.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_web::s;

std::vector<std::string>& handled() {
  static std::vector<std::string> calls;
  return calls;
}

class call_actions_env : public testing_forms::forms_env {
 public:
  call_actions_env() {
    clear_soap_queues();
    handled().clear();
  }
  ~call_actions_env() {
    clear_soap_queues();
    call_event_hook.reset();
  }
  std::string posted() {
    std::string out;
    for (str text = take_request_text(); !text.empty(); text = take_request_text()) out += s(text);
    return out;
  }
  void post(session::session_t type, std::map<str, str> const& fields) {
    str const id = testing_forms::add_session(type, {{"domain", str("1")}, {"id", str("5")}});
    testing_forms::form_request r(id, fields);
    post_file(r.request, str("p.htm"));
  }
};

TEST(web_forms_call_actions, clear_callport) {
  struct case_t {
    char const* port;
    session::session_t type;
    bool posts;
    bool logs;
  } const cases[] = {
      {"-1", session::administrator, false, true},
      {"0", session::administrator, true, true},
      {"17", session::admin, true, true},
      {"0", session::domain, false, false},
  };
  for (auto const& c : cases) {
    call_actions_env env;
    env.post(c.type, {{"clear_callport", "Clear"}, {"port", c.port}});
    std::string const posted_text = env.posted();
    EXPECT_EQ(posted_text.find("DeleteCallPort") != std::string::npos, c.posts)
        << c.port << " " << posted_text;
    if (c.posts) {
      EXPECT_NE(posted_text.find(">" + std::string(c.port) + "<"), std::string::npos)
          << posted_text;
    }
    EXPECT_EQ(testing_forms::log_count("Web interface triggered clearing of call port " +
                                       std::string(c.port)),
              c.logs ? 1 : 0);
  }
}

// A call object without legs is gone once hangup_call has ended it.
TEST(web_forms_call_actions, hangup_by_type) {
  struct case_t {
    char const* type;
    bool handlers;
    std::vector<std::string> handled;
    bool ended_here;
  } const cases[] = {
      {"attendant", true, {}, true},   {"acd", true, {"acd"}, false},
      {"hunt", true, {"hunt"}, false}, {"acd", false, {}, true},
      {"hunt", false, {}, true},       {"mailbox", true, {"mailbox"}, true},
      {"mailbox", false, {}, true},
  };
  for (auto const& c : cases) {
    call_actions_env env;
    if (c.handlers)
      call_event_hook.install({
          .acd_on_hangup =
              [](int, int leg, int primary) {
                handled().push_back(leg == primary ? "acd" : "acd?");
              },
          .hunt_hangup =
              [](int, int leg, int primary) {
                handled().push_back(leg == primary ? "hunt" : "hunt?");
              },
          .mailbox_on_hangup = [](int) { handled().push_back("mailbox"); },
      });
    int const call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "type", c.type);
    tables::cobjs.set(call, "leg", "7", true);
    call_hook(call_web_hook, &call_web_hooks::clear_web_call, call);
    EXPECT_EQ(handled(), c.handled) << c.type;
    EXPECT_EQ(!tables::cobjs.has_row(call), c.ended_here) << c.type;
  }
}

TEST(web_forms_call_actions, paging_stops_only_for_its_user) {
  call_actions_env env;
  int const own = tables::messages.create_row(false);
  tables::messages.set(own, "user", "5", true);
  env.post(session::user, {{"pagedel", decimal(own)}});
  EXPECT_EQ(testing_forms::log_count("Error: Trying to delete paging without user logged in"), 0);
  env.post(session::domain, {{"pagedel", decimal(own)}});
  EXPECT_EQ(testing_forms::log_count("Error: Trying to delete paging without user logged in"), 1);
}

// delete_call ends a call of the page's domain for who administers it;
// administrators end any; users and other domains none.
TEST(web_forms_call_actions, delete_call_by_domain) {
  struct case_t {
    char const* what;
    session::session_t type;
    char const* call_domain;
    bool ended;
  } const cases[] = {
      {"domain administrator, own call", session::domain, "1", true},
      {"domain administrator, another domain's call", session::domain, "2", false},
      {"user, a call of the domain", session::user, "1", false},
      {"administrator, any call", session::administrator, "2", true},
  };
  for (auto const& c : cases) {
    call_actions_env env;
    int const call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "type", "attendant");
    tables::cobjs.set(call, "domain", c.call_domain, true);
    env.post(c.type, {{"delete_call", decimal(call)}});
    EXPECT_EQ(!tables::cobjs.has_row(call), c.ended) << c.what;
  }
}

}  // namespace
}  // namespace vantrel
