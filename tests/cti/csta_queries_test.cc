// CSTA agent, presence and logical device queries over fixture rows: agent
// states in the queues of the domain, presence from registrations, calls
// and do not disturb, the phones behind a device, and the devices a
// session may not ask about.
#include "cti/csta_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/schema.h"
#include "cti/csta_names.h"
#include "tests/cti/csta_test_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace queries_test {

using namespace testing_csta;
using testing_rows::decimal;

std::string device(std::string const& address) { return "<device>" + address + "</device>"; }

void register_phone(int account, char const* user_agent, char const* instance) {
  int const row = tables::registrations.create_row(false);
  tables::registrations.set(row, "tuser", decimal(account));
  tables::registrations.set(row, "user_agent", user_agent);
  tables::registrations.set(row, "instance", instance);
}

TEST(cti_csta_queries, agent_state) {
  csta_env e;
  request r = e.login("100", "pw100");
  std::string const start =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GetAgentStateResponse "
      "xmlns=\"http://www.ecma-international.org/standards/ecma-323/csta/"
      "ed5\"><agentStateList><agentStateEntry><agentID>100@localhost"
      "</agentID>";
  // No queue in the domain.
  EXPECT_EQ(r(csta_get_agent_state, device("100@localhost")),
            start +
                "<loggedOnState>false</loggedOnState><agentInfo></agentInfo>"
                "</agentStateEntry></agentStateList></GetAgentStateResponse>");
  // Three queues; 100 is an agent of the second.
  testing_rows::make_account(e.a, "800", "acds");
  int const q801 = testing_rows::make_account(e.a, "801", "acds");
  testing_rows::make_account(e.a, "802", "acds");
  tables::acds.set(tables::users.get(q801, "id").to_int(), "agents", "100");
  tables::acds.set(tables::users.get(q801, "id").to_int(), "all_agents", "100");
  std::string const all = r(csta_get_agent_state, device("100@localhost"));
  EXPECT_NE(all.find(start + "<loggedOnState>true</loggedOnState><agentInfo><agentInfoItem>"
                             "<acdGroup>800@localhost</acdGroup><agentState>agentNull"
                             "</agentState></agentInfoItem><agentInfoItem><acdGroup>801@localhost"
                             "</acdGroup><agentState>not registered</agentState>"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("</agentInfoItem><agentInfoItem><acdGroup>802@localhost</acdGroup>"
                     "<agentState>agentNull</agentState></agentInfoItem></agentInfo>"),
            std::string::npos)
      << all;
  struct row {
    std::string body;
    std::string logged_on;  // or the error
    std::string group;
  } const rows[] = {
      {device("100@localhost") + "<acdGroup>801@localhost</acdGroup>", "true", "801@localhost"},
      {device("100@localhost") + "<acdGroup>802@localhost</acdGroup>", "false", "802@localhost"},
      {device("100@localhost") + "<acdGroup>899@localhost</acdGroup>", "invalidAgentGroup", ""},
      {device("999@localhost"), "invalidDeviceID", ""},
      {device("200@b.example"), "privilegeViolation", ""},
  };
  for (auto const& row : rows) {
    std::string const answer = r(csta_get_agent_state, row.body);
    if (row.group.empty()) {
      EXPECT_EQ(error_of(answer), row.logged_on) << row.body;
      continue;
    }
    EXPECT_EQ(between(answer, "loggedOnState"), row.logged_on) << row.body;
    EXPECT_EQ(between(answer, "acdGroup"), row.group) << row.body;
  }
}

TEST(cti_csta_queries, presence_and_logical_device) {
  csta_env e;
  request r = e.login("100", "pw100");
  auto const presence = [&]() {
    std::string const a = r(csta_get_presence_state, device("100@localhost"));
    return between(a, "available") + " " + between(a, "busy") + " " + between(a, "dnd") + " " +
           between(a, "offline");
  };
  EXPECT_EQ(presence(), "false false false true");
  register_phone(e.e100, "Brix 4.2", "");
  EXPECT_EQ(r(csta_get_presence_state, device("100@localhost")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GetPresenceStateResponse xmlns=\"http://"
            "www.ecma-international.org/standards/ecma-323/csta/ed6\"><presenceState><available>"
            "true</available><busy>false</busy><dnd>false</dnd><offline>false</offline>"
            "</presenceState></GetPresenceStateResponse>");
  testing_rows::set_ext(e.e100, "dnd", "true");
  EXPECT_EQ(presence(), "false false true false");
  testing_rows::set_ext(e.e100, "dnd", "");
  int const object = tables::cobjs.create_row(false);
  int const leg = tables::legs.create_row(false);
  tables::legs.set(leg, "ext", decimal(e.e100));
  tables::legs.set(leg, "ref", decimal(object));
  EXPECT_EQ(presence(), "false true false false");
  tables::legs.delete_row(leg);

  auto const info = [&](std::string const& physical, std::string const& devices,
                        std::string const& addressable) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><GetLogicalDeviceInformationResponse "
           "xmlns=\"" +
           ed4 + "\">  <deviceCategory>station</deviceCategory><hasPhysicalElement>" + physical +
           "</hasPhysicalElement><logDevServList><callControlServList><acceptCall />"
           "<alternateCall /><answerCall /><callBack /><clearConnection /><consultationCall />"
           "<holdCall /><makeCall /><reconnectCall /><retrieveCall /></callControlServList>"
           "<callAssociatedServList></callAssociatedServList><logicalServList><getDoNotDisturb />"
           "<getForwarding /><setDoNotDisturb /><setForwarding /></logicalServList>"
           "</logDevServList><logDevEvtsList><callControlEvtsList><connectionCleared />"
           "<delivered /><established /><held /><offered /><originated /><serviceInitiated />"
           "</callControlEvtsList><callAssociatedEvtsList></callAssociatedEvtsList>"
           "<logicalEvtsList><doNotDisturb /><forwarding /></logicalEvtsList></logDevEvtsList>"
           "<deviceMaintEvtsList><backInService /><outOfService /></deviceMaintEvtsList>"
           "<otherPhysicalDeviceList>" +
           devices + "</otherPhysicalDeviceList><appearanceAddressable>" + addressable +
           "</appearanceAddressable><appearanceType>selectedStandard</appearanceType>"
           "</GetLogicalDeviceInformationResponse>";
  };
  std::string const one = "<deviceID>100@localhost</deviceID>";
  std::string const two =
      one + "<deviceID>100@localhost;instance=00000000-0000-1000-8000-000102030405</deviceID>";
  EXPECT_EQ(r(csta_get_logical_device_information, device("4100@localhost")),
            info("true", one, "false"));
  register_phone(e.e100, "brix 5.0", "<urn:uuid:00000000-0000-1000-8000-000102030405>");
  std::string const both = r(csta_get_logical_device_information, device("100@localhost"));
  EXPECT_EQ(both, info("true", two, "true"));
  testing_config::temp_workdir dir;
  EXPECT_EQ(xmllint(both, dir.path), "");
  tables::registrations.delete_rows(str("tuser"), decimal(e.e100));
  EXPECT_EQ(r(csta_get_logical_device_information, device("100@localhost")),
            info("false", "", "false"));
  for (auto handler : {csta_get_presence_state, csta_get_logical_device_information}) {
    EXPECT_EQ(error_of(r(handler, device("200@b.example"))), "privilegeViolation");
    EXPECT_EQ(error_of(r(handler, device("100"))), "invalidDeviceID");
  }
}

}  // namespace queries_test
}  // namespace vantrel
