#pragma once
// The queue tests' fixture over the agent-queue fixture: named agents with a
// registration each, queued calls with a state and a start stamp, and the
// posted engine requests in short form.

#include <string>
#include <vector>

#include "apps/acd/acd_call.h"
#include "apps/acd/agent_selection.h"
#include "foundation/random.h"
#include "tests/apps/acd/acd_fixture.h"

namespace vantrel::testing_acd {

class queue_test : public acd_test {
 protected:
  void SetUp() override {
    acd_test::SetUp();
    take_posted();
    take_log();
  }
  void TearDown() override {
    acd_random_key = random_number;
    acd_test::TearDown();
  }

  // An extension of domain A with one registration.
  int make_agent(char const* name) {
    int const agent = make_account(a, name);
    std::string const contact = std::string("sip:") + name + "@127.0.0.1:5070";
    std::string const id = std::string("reg-") + name;
    make_registration(agent, contact.c_str(), id.c_str());
    return agent;
  }
  // Posted requests, one line each: "T name=ms" for a time-out, "M level
  // step" for music, "S code files" for a dialog state.
  static std::vector<std::string> posted_short() {
    std::vector<std::string> out;
    for (auto const& p : take_posted()) {
      if (p.name == "SetDialogTimeout") {
        out.push_back("T " + p.text("Arg1") + "=" + p.text("Expires"));
      } else if (p.name == "SetMohFile") {
        out.push_back("M " + p.text("MOHDestination") + " " + p.text("MOHDelta"));
      } else if (p.name == "SetDialogState") {
        out.push_back("S " + p.text("StateCode") + " " + p.text("StateReason") + "|" +
                      p.text("PlayFile"));
      } else {
        out.push_back(p.name);
      }
    }
    return out;
  }
  static std::string names(std::set<int> const& agents) { return s(acd_agent_names(agents)); }

 public:
  // A call of the queue in the state, queued `age` seconds ago.
  int queued(int owner, char const* state, int age = 0) {
    int const call = make_queue_call(owner);
    tables::cobjs.set(call, "is", state);
    tables::cobjs.set(call, "ss", atimestamp::from_ms(clock_ms() - uint64_t(age) * 1000).to_str(),
                      true);
    return call;
  }
  using acd_test::queue;
  using acd_test::add_leg;
  using acd_test::make_call;
};

}  // namespace vantrel::testing_acd
