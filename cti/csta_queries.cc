// CSTA agent, presence and logical device queries.
#include "cti/csta_queries.h"

#include <set>

#include "admin/directory/account_directory.h"
#include "apps/acd/agent_login.h"
#include "apps/attendant/call_settings.h"
#include "config/schema.h"
#include "cti/csta_frames.h"
#include "cti/csta_names.h"
#include "cti/csta_sessions.h"
#include "cti/internal/csta_devices.h"
#include "cti/internal/parameters.h"
#include "foundation/format.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

using cti_internal::device_right;
using cti_internal::parameters;

// The account of the request's `device` that the session may watch; 0 and
// the error answered otherwise.
int queried_account(csta_call& call, str const& device, char const* request) {
  char const* error = nullptr;
  int const account = cti_internal::csta_device_account(csta_connection_session(call), device,
                                                        false, device_right::watch, request, error);
  if (error) csta_answer_error(call, error);
  return account;
}

// The live plain registrations of the account, ascending.
std::vector<int> registrations_of(int account) {
  std::set<int> const rows = get_user_registrations(account, str());
  return std::vector<int>(rows.begin(), rows.end());
}

str flag(bool on) { return on ? str_true : str_false; }

}  // namespace

str csta_agent_info_item(str const& group, str const& state) {
  return str_format(
      "<agentInfoItem><acdGroup>%m</acdGroup><agentState>%m</agentState>"
      "</agentInfoItem>",
      str::arg_str(group), str::arg_str(state));
}

str csta_agent_state_entry(str const& agent, bool logged_on, str const& items) {
  return str_format(
      "<agentStateEntry><agentID>%m</agentID><loggedOnState>%s</loggedOnState>"
      "<agentInfo>%s</agentInfo></agentStateEntry>",
      str::arg_str(agent), str::arg_str(flag(logged_on)), str::arg_str(items));
}

str csta_agent_state_response(str const& entry) {
  return csta_document_start("UTF-8", "GetAgentStateResponse", csta::ns_ed5, false) +
         "<agentStateList>" + entry + "</agentStateList></GetAgentStateResponse>";
}

str csta_presence_state_response(bool available, bool busy, bool dnd, bool offline) {
  return csta_document_start("UTF-8", "GetPresenceStateResponse", csta::ns_ed6, false) +
         str_format(
             "<presenceState><available>%s</available><busy>%s</busy><dnd>%s</dnd>"
             "<offline>%s</offline></presenceState></GetPresenceStateResponse>",
             str::arg_str(flag(available)), str::arg_str(flag(busy)), str::arg_str(flag(dnd)),
             str::arg_str(flag(offline)));
}

bool has_brix_registration(std::vector<int> const& registrations) {
  for (int row : registrations) {
    if (tables::registrations.get(row, "user_agent").leftstr(4) == "brix") return true;
  }
  return false;
}

str registration_device_list(str const& address, std::vector<int> const& registrations) {
  str out;
  for (int row : registrations) {
    str const instance = tables::registrations.get(row, "instance");
    if (instance.empty()) {
      out += str_format("<deviceID>%m</deviceID>", str::arg_str(address));
    } else {
      str const id = instance.length() > 11 ? instance.midstr(10, instance.length() - 11) : str();
      out += str_format("<deviceID>%m;instance=%m</deviceID>", str::arg_str(address),
                        str::arg_str(id));
    }
  }
  return out;
}

str csta_logical_device_information_response(bool physical, bool addressable, str const& devices) {
  auto const empties = [](std::initializer_list<char const*> names) {
    str out;
    for (char const* name : names) out += str_format("<%S />", str::arg_cstr(name));
    return out;
  };
  return csta_document_start("utf-8", "GetLogicalDeviceInformationResponse", csta::ns_ed4, false) +
         "  <deviceCategory>station</deviceCategory><hasPhysicalElement>" + flag(physical) +
         "</hasPhysicalElement><logDevServList><callControlServList>" +
         empties({"acceptCall", "alternateCall", "answerCall", "callBack", "clearConnection",
                  "consultationCall", "holdCall", "makeCall", "reconnectCall", "retrieveCall"}) +
         "</callControlServList><callAssociatedServList></callAssociatedServList>"
         "<logicalServList>" +
         empties({"getDoNotDisturb", "getForwarding", "setDoNotDisturb", "setForwarding"}) +
         "</logicalServList></logDevServList><logDevEvtsList><callControlEvtsList>" +
         empties({"connectionCleared", "delivered", "established", "held", "offered", "originated",
                  "serviceInitiated"}) +
         "</callControlEvtsList><callAssociatedEvtsList></callAssociatedEvtsList>"
         "<logicalEvtsList>" +
         empties({"doNotDisturb", "forwarding"}) +
         "</logicalEvtsList></logDevEvtsList><deviceMaintEvtsList>" +
         empties({"backInService", "outOfService"}) +
         "</deviceMaintEvtsList><otherPhysicalDeviceList>" + devices +
         "</otherPhysicalDeviceList><appearanceAddressable>" + flag(addressable) +
         "</appearanceAddressable><appearanceType>selectedStandard</appearanceType>"
         "</GetLogicalDeviceInformationResponse>";
}

void csta_get_agent_state(csta_call& call) {
  parameters const p(call.body);
  str const device = p.get("device");
  int const agent = queried_account(call, device, "GetAgentState");
  if (agent == 0) return;
  str const group = p.get("acdGroup");
  bool logged_on = false;
  str items;
  if (group.empty()) {
    logged_on = find_agent_acd(agent) != 0;
    for (int queue : domain_accounts_of_type(str("domain"), str(get_user_domain(agent), 0),
                                             str("type"), str("acds"))) {
      items +=
          csta_agent_info_item(get_user_address(queue),
                               acd_agent_state(tables::users.get(queue, "id").to_int(), device));
    }
  } else {
    int const queue = find_account_by_address(group, false);
    if (queue == 0) {
      csta_answer_error(call, csta::invalid_agent_group);
      return;
    }
    logged_on = agent_in_acd(agent, queue) != 0;
    items = csta_agent_info_item(group,
                                 acd_agent_state(tables::users.get(queue, "id").to_int(), device));
  }
  csta_answer(call, csta_agent_state_response(csta_agent_state_entry(device, logged_on, items)));
}

void csta_get_presence_state(csta_call& call) {
  int const account =
      queried_account(call, parameters(call.body).get("device"), "GetPresenceState");
  if (account == 0) return;
  bool const dnd = extension_in_dnd(account, 0) != 0;
  bool const busy = extension_has_calls(account) != 0;
  bool const offline = get_user_registrations(account, str()).empty();
  csta_answer(call, csta_presence_state_response(!(dnd || busy || offline), busy, dnd, offline));
}

void csta_get_logical_device_information(csta_call& call) {
  int const account =
      queried_account(call, parameters(call.body).get("device"), "GetLogicalDeviceInformation");
  if (account == 0) return;
  std::vector<int> const registrations = registrations_of(account);
  bool const physical = !registrations.empty();
  csta_answer(call, csta_logical_device_information_response(
                        physical, physical && has_brix_registration(registrations),
                        registration_device_list(get_user_address(account), registrations)));
}

}  // namespace vantrel
