// CSTA monitors, capability queries and the device list.
#include "cti/csta_monitors.h"

#include <vector>

#include "admin/directory/account_directory.h"
#include "admin/directory/account_types.h"
#include "cti/access.h"
#include "cti/csta_frames.h"
#include "cti/csta_names.h"
#include "cti/csta_sessions.h"
#include "cti/internal/parameters.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"
#include "foundation/wildcard.h"
#include "foundation/xml.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

table csta_monitor_table(false);
int csta_next_monitor_id = 1;

namespace {

using cti_internal::parameters;

str const monitor_columns[] = {str("n"), str("i"), str("d")};

}  // namespace

void csta_setup_monitor_table() {
  for (str const& column : monitor_columns) {
    if (!csta_monitor_table.has_column(column)) csta_monitor_table.add_column(column, true, false);
  }
}

void csta_monitor_start(csta_call& call) {
  parameters const p(call.body);
  str const device = parameters(p.raw("monitorObject")).get("deviceObject");
  int const account = device.find("@") < 0 ? 0 : find_account_by_address(device, false);
  if (account == 0) {
    log_line(log_webserver, 6,
             str_format("CSTA: Monitor Start Request failed for device obj=%s, need user@domain",
                        str::arg_str(device)));
    csta_answer_error(call, csta::invalid_monitor_object);
    return;
  }
  str const address = get_user_address(account);
  session const* watcher = csta_connection_session(call);
  if (!watcher || !session_may_watch(*watcher, account)) {
    int const own = watcher ? session_account(*watcher) : 0;
    log_line_domain(
        log_app, 6, get_user_domain(account),
        str_format("CSTA: MonitorStart request failed because %s does not have "
                   "permission to monitor %s",
                   str::arg_str(own ? get_user_address(own) : str()), str::arg_str(address)));
    csta_answer_error(call, csta::privilege_violation);
    return;
  }
  // The session holds few rows; the device may have many of other sessions.
  csta_monitor_table.delete_rows2(str("i"), *call.session_id, str("d"), address);
  int const monitor = csta_next_monitor_id++;
  int const row = csta_monitor_table.create_row(false);
  csta_monitor_table.set(row, str("n"), str(monitor, 0));
  csta_monitor_table.set(row, str("i"), *call.session_id);
  csta_monitor_table.set(row, str("d"), address);
  csta_answer(call,
              csta_document_start("UTF-8", "MonitorStartResponse", csta::ns_session, true) +
                  str_format("<monitorCrossRefID>%d</monitorCrossRefID><actualMonitorMediaClass>"
                             "<voice>true</voice><im>true</im></actualMonitorMediaClass>"
                             "</MonitorStartResponse>",
                             str::arg_int(monitor)));
}

void csta_monitor_stop(csta_call& call) {
  str const monitor = parameters(call.body).get("monitorCrossRefID");
  int const row = monitor.empty() ? 0 : csta_monitor_table.find(str("n"), monitor);
  // A monitor of another session stays: one client cannot end another's.
  if (row == 0 || !call.session_id || csta_monitor_table.get(row, "i") != *call.session_id) {
    csta_answer_error(call, csta::invalid_monitor_cross_ref_id);
    return;
  }
  csta_monitor_table.delete_row(row);
  csta_answer(call, csta_document_start("UTF-8", "MonitorStopResponse", csta::ns_session, true) +
                        "</MonitorStopResponse>");
}

void csta_get_switching_function_caps(csta_call& call) {
  static char const* const limited[] = {"accountInfo",
                                        "authCode",
                                        "agentID",
                                        "agentPassword",
                                        "callIDInConnectionID",
                                        "correlatorData",
                                        "privateData",
                                        "deviceIdentifiers",
                                        "userData",
                                        "buttonLabel",
                                        "lampLabel",
                                        "charactersToSend"};
  str xml = csta_document_start("UTF-8", "GetSwitchingFunctionCapsResponse", csta::ns_ed4, false);
  xml +=
      "<switchingSubDomainName>CtiServer</switchingSubDomainName>"
      "<manufacturerName>Qantrel</manufacturerName>"
      "<profiles><basicTelephonyProfile>true</basicTelephonyProfile></profiles>"
      "<deviceIDFormat/><swDomainFeatures/><swAppearanceAddressability/><swAppearanceTypes/>"
      "<ignoreUnsupportedParameters>ignoreParameters</ignoreUnsupportedParameters>"
      "<connectionView>fixed</connectionView><maxLengthParameters>";
  for (char const* name : limited) {
    xml += str_format("<%S>128</%S>", str::arg_cstr(name), str::arg_cstr(name));
  }
  xml += "</maxLengthParameters></GetSwitchingFunctionCapsResponse>";
  csta_answer(call, xml);
}

void csta_get_csta_features(csta_call& call) {
  struct service_list {
    char const* name;
    std::vector<char const*> items;
  };
  auto const lists = [](std::vector<service_list> const& groups) {
    str out;
    for (auto const& g : groups) {
      out += str_format("<%S>", str::arg_cstr(g.name));
      for (char const* item : g.items) out += str_format("<%S/>", str::arg_cstr(item));
      out += str_format("</%S>", str::arg_cstr(g.name));
    }
    return out;
  };
  str xml = csta_document_start("UTF-8", "GetCSTAFeaturesResponse", csta::ns_session, true);
  xml += "<supportedServices>";
  xml +=
      lists({{"capExchangeServList", {"getSwitchingFunctionCaps", "getSwitchingFunctionDevices"}},
             {"systemStatServList", {"requestSystemStatus", "systemStatus"}},
             {"monitoringServList", {"monitorStart", "monitorStop"}},
             {"snapshotServList", {"snapshotDevice"}},
             {"callControlServList",
              {"answerCall", "clearConnection", "deflectCall", "holdCall", "makeCall",
               "retrieveCall", "singleStepTransfer"}}});
  xml += "</supportedServices><supportedEvents>";
  xml += lists({{"callControlEvtsList",
                 {"connectionCleared", "delivered", "diverted", "established", "failed", "held",
                  "netwReached", "retrieved", "serviceInitiated", "transferred"}}});
  xml += "</supportedEvents></GetCSTAFeaturesResponse>";
  csta_answer(call, xml);
}

void csta_snapshot_device(csta_call& call) {
  csta_answer(call, csta_document_start("utf-8", "SnapshotDeviceResponse", csta::ns_ed4, false) +
                        "<crossRefIDorSnapshotData><snapshotData/></crossRefIDorSnapshotData>"
                        "</SnapshotDeviceResponse>");
}

void csta_get_switching_function_devices(csta_call& call) {
  str const cross_ref = random_string(20);
  csta_answer(call, csta_document_start("utf-8", "GetSwitchingFunctionDevicesResponse",
                                        csta::ns_ed4, false) +
                        str_format("<serviceCrossRefID>%s</serviceCrossRefID>"
                                   "</GetSwitchingFunctionDevicesResponse>",
                                   str::arg_str(cross_ref)));
  session const* s = csta_connection_session(call);
  int const domain = s ? session_variable(*s, "domain").to_int() : 0;
  call.side_text = csta_switching_function_devices(cross_ref, domain);
}

std::set<int> csta_monitors_of_device(str const& device) {
  std::set<int> out;
  for (int row : csta_monitor_table.search(str("d"), device, table_max_row_id, 0, false)) {
    out.insert(csta_monitor_table.get(row, "n").to_int());
  }
  return out;
}

str csta_session_of_monitor(int monitor) {
  int const row = csta_monitor_table.find(str("n"), str(monitor, 0));
  return row == 0 ? str() : csta_monitor_table.get(row, "i");
}

int csta_first_monitor_of_device(str const& device) {
  int const row = csta_monitor_table.find(str("d"), device);
  return row == 0 ? 0 : csta_monitor_table.get(row, "n").to_int();
}

int csta_monitor_count() { return csta_monitor_table.size(); }

int csta_remove_session_monitors(str const& session_id) {
  int const before = csta_monitor_table.size();
  if (!session_id.empty()) csta_monitor_table.delete_rows(str("i"), session_id);
  return before - csta_monitor_table.size();
}

std::map<str, int> csta_domain_extensions(int domain, str const& patterns) {
  std::vector<str> const wanted = split_list(patterns, ' ');
  std::map<str, int> out;
  if (domain == 0) return out;
  for (int account : find_accounts(str("domain"), str(domain, 0))) {
    if (!is_extension(account)) continue;
    str const name = get_user_name(account);
    for (str const& pattern : wanted) {
      if (wildcard_match(name, pattern)) {
        out.emplace(name, account);
        break;
      }
    }
  }
  return out;
}

str csta_switching_function_devices(str const& cross_ref, int domain) {
  if (domain == 0) return str();
  str const domain_name = get_domain_name(domain);
  std::vector<str> devices;
  for (auto const& [name, account] : csta_domain_extensions(domain, str("*"))) {
    devices.push_back(str_format("<device><deviceID>%s@%s</deviceID></device>",
                                 str::arg_str(xml_escape(name)),
                                 str::arg_str(xml_escape(domain_name))));
  }
  auto const segment = [&](bool last, size_t from, size_t to) {
    str xml = csta_document_start("UTF-8", "SwitchingFunctionDevices", csta::ns_ed4, false) +
              str_format(
                  "<serviceCrossRefID>%s</serviceCrossRefID><lastSegment>%S</lastSegment>"
                  "<deviceList>",
                  str::arg_str(xml_escape(cross_ref)), str::arg_cstr(last ? "true" : "false"));
    for (size_t i = from; i < to; i++) xml += devices[i];
    return xml + "</deviceList></SwitchingFunctionDevices>";
  };
  int const frame_room = csta::max_frame - csta::header_length;
  int const overhead = segment(false, 0, 0).length();
  str out;
  size_t from = 0;
  do {
    size_t to = from;
    int used = overhead;
    while (to < devices.size() && used + devices[to].length() <= frame_room)
      used += devices[to++].length();
    if (to == from && to < devices.size()) {
      log_line(log_webserver, 4, str("CSTA: device list entry too long for a frame, left out"));
      from++;
      continue;
    }
    out += csta_frame(str(csta::event_invoke_id), segment(to == devices.size(), from, to));
    from = to;
  } while (from < devices.size());
  return out;
}

}  // namespace vantrel
