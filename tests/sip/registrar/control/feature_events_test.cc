// Feature-event bodies to account settings.
#include "sip/registrar/control/feature_events.h"

#include "tests/sip/registrar/control/registrar_fixture.h"

namespace vantrel {
namespace {

using testing_registrar::decimal;
using testing_registrar::s;

std::vector<std::string> settings_written;

class feature_events : public testing_registrar::registrar_test {
 protected:
  void SetUp() override {
    registrar_test::SetUp();
    settings_written.clear();
    install_admin_hooks();
    // The writes are recorded in place of administration's writer.
    accounts_hooks hooks = accounts_hook.installed();
    hooks.set_account_setting = [](int account, str const& column, str const& value) {
      settings_written.push_back(s(decimal(account)) + " " + s(column) + "=" + s(value));
    };
    accounts_hook.install(hooks);
    // The agent feature events reach the queues' log-in everywhere.
    registrar_acd_hook.install(
        {.acd_login_agent_everywhere =
             [](int account) {
               registrar_standin_calls.push_back(
                   str_format("acd_login_agent_everywhere(%d)", str::arg_int(account)));
             },
         .acd_logout_agent_everywhere = [](int account) {
           registrar_standin_calls.push_back(
               str_format("acd_logout_agent_everywhere(%d)", str::arg_int(account)));
         }});
  }
  void TearDown() override {
    registrar_acd_hook.reset();
    accounts_hook.reset();
    registrar_test::TearDown();
  }
};

TEST_F(feature_events, bodies) {
  struct {
    char const* body;
    std::vector<std::string> written;
    std::vector<std::string> calls;
  } const cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
       "<SetForwarding xmlns=\"http://www.ecma-international.org/standards/ecma-323/csta/ed3\">"
       "<device>100</device><forwardingType>forwardNoAns</forwardingType>"
       "<activateForward>true</activateForward><forwardDN>200</forwardDN>"
       "<ringCount>4</ringCount></SetForwarding>",
       {"7 cfn=200", "7 cfn_timeout=20"},
       {}},
      // Forwarding wins over do-not-disturb, whatever the order.
      {"<SetDoNotDisturb><doNotDisturbOn>true</doNotDisturbOn></SetDoNotDisturb>"
       "<SetForwarding><forwardingType>forwardImmediate</forwardingType>"
       "<activateForward>TRUE</activateForward><forwardDN>a&amp;b</forwardDN></SetForwarding>",
       {"7 cfa=a&b"},
       {}},
      // Any prefix, any letter case.
      {"<sns:setforwarding><x:FORWARDINGTYPE>FORWARDBUSY</x:FORWARDINGTYPE>"
       "<activateforward>false</activateforward><forwardDN>300</forwardDN></sns:setforwarding>",
       {"7 cfb="},
       {}},
      {"<SetForwarding><forwardingType>forwardNoAns</forwardingType>"
       "<activateForward>false</activateForward><ringCount>4</ringCount></SetForwarding>",
       {"7 cfn="},  // off: the timeout stays
       {}},
      {"<SetForwarding><forwardingType>forwardNoAns</forwardingType>"
       "<activateForward>true</activateForward><forwardDN>9</forwardDN></SetForwarding>",
       {"7 cfn=9"},
       {}},
      {"<SetForwarding><forwardingType>forwardSomewhere</forwardingType></SetForwarding>", {}, {}},
      {"<a:SetDoNotDisturb><a:doNotDisturbOn>True</a:doNotDisturbOn></a:SetDoNotDisturb>",
       {"7 dnd=true"},
       {}},
      {"<SetDoNotDisturb/>", {"7 dnd=false"}, {}},
      {"<SetAgentState><requestedAgentState>loggedon</requestedAgentState></SetAgentState>",
       {},
       {"acd_login_agent_everywhere(7)"}},
      {"<SetAgentState><requestedAgentState>loggedOff</requestedAgentState></SetAgentState>",
       {},
       {"acd_logout_agent_everywhere(7)"}},
      {"<SetAgentState><requestedAgentState>notReady</requestedAgentState></SetAgentState>",
       {},
       {}},
      // A child of a later request overwrites an earlier one's.
      {"<SetForwarding><forwardingType>forwardBusy</forwardingType><forwardDN>1</forwardDN>"
       "<activateForward>true</activateForward></SetForwarding>"
       "<SetForwarding><forwardDN>2</forwardDN></SetForwarding>",
       {"7 cfb=2"},
       {}},
      // Broken XML is ignored.
      {"<SetForwarding><forwardingType>forwardBusy", {}, {}},
      {"no xml at all <", {}, {}},
      {"", {}, {}},
  };
  for (auto const& c : cases) {
    settings_written.clear();
    apply_feature_event(7, c.body);
    EXPECT_EQ(settings_written, c.written) << c.body;
    EXPECT_EQ(take_calls(), c.calls) << c.body;
  }
}

TEST_F(feature_events, default_settings_writer_stores_the_columns) {
  accounts_hook.reset();
  install_admin_hooks();
  int const d = make_domain("pbx.example");
  int const a = make_account(d, "100");
  apply_feature_event(a,
                      "<SetForwarding><forwardingType>forwardNoAns</forwardingType>"
                      "<activateForward>true</activateForward><forwardDN>200</forwardDN>"
                      "<ringCount>4</ringCount></SetForwarding>");
  int const ext = tables::users.get(a, "id").to_int();
  EXPECT_EQ(s(tables::extensions.get(ext, "cfn")), "200");
  EXPECT_EQ(s(tables::extensions.get(ext, "cfn_timeout")), "20");
}

}  // namespace
}  // namespace vantrel
