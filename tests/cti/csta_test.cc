// CSTA over TCP: the documents and frames the exchange writes (checked byte
// for byte, by their length field and by xmllint), the log-in and life of
// application sessions, the monitor table under MonitorStart and
// MonitorStop from several sessions, the device list in segments, and the
// dispatch of frames on a loopback connection.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "cti/csta_frames.h"
#include "cti/csta_monitors.h"
#include "cti/csta_names.h"
#include "cti/csta_sessions.h"
#include "cti/install.h"
#include "tests/config/config_test_util.h"
#include "tests/cti/csta_test_util.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/server/web_test_util.h"
#include "tests/web/templates/templates_test_util.h"
#include "web/server/hooks.h"
#include "web/templates/commands.h"

namespace vantrel {
namespace {

using namespace testing_csta;
using testing_rows::decimal;

TEST(cti_csta, documents_and_frames) {
  testing_config::temp_workdir dir;
  std::string const longest(csta::max_xml - 1, 'x');
  struct row {
    std::string name;
    str xml;
    std::string golden;
  };
  std::vector<row> rows;
  for (char const* error :
       {csta::invalid_session_id, csta::server_resources_busy, csta::invalid_monitor_object,
        csta::invalid_monitor_cross_ref_id, csta::privilege_violation, csta::service_not_supported,
        csta::invalid_device_id, csta::invalid_called_device_id, csta::invalid_call_id,
        csta::invalid_forwarding_type, csta::invalid_device_state, csta::invalid_agent_group,
        csta::invalid_connection_identifier}) {
    rows.push_back({error, csta_error_reply(str(error)),
                    decl + "<CSTAErrorCode xmlns=\"" + ed4 + "\"><operation>" + error +
                        "</operation></CSTAErrorCode>"});
  }
  rows.push_back({"empty", csta_empty_response(str("AnswerCallResponse")),
                  decl + "<AnswerCallResponse xmlns=\"" + ed4 + "\"/>"});
  for (auto const& r : rows) {
    EXPECT_EQ(text(r.xml), r.golden) << r.name;
    EXPECT_EQ(xmllint(r.golden, dir.path), "") << r.name;
  }
  // The frame: any 4 invoke characters, the length of the whole frame, the
  // largest text that fits, and none for a text one byte longer.
  struct frame_row {
    std::string invoke;
    std::string xml;
    int size;  // 0: not sent
  } const frames[] = {
      {"0001", "<a/>", 12},
      {"ab c", "<b/>", 12},
      {"9999", std::string(csta::max_xml, 'x'), 65535},
      {"0002", std::string(csta::max_xml + 1, 'x'), 0},
      {"0003", std::string(70000, 'y'), 0},
  };
  testing_config::start_log_capture();
  for (auto const& f : frames) {
    std::string const frame = text(csta_frame(str(f.invoke), str(f.xml)));
    ASSERT_EQ(static_cast<int>(frame.size()), f.size) << f.invoke;
    if (f.size == 0) continue;
    EXPECT_EQ(frame.substr(0, 2), std::string("\0\0", 2));
    EXPECT_EQ(frame_length(frame), f.size) << f.invoke;
    EXPECT_EQ(frame.substr(4, 4), f.invoke);
    EXPECT_EQ(frame.substr(8), f.xml);
  }
  EXPECT_TRUE(testing_config::logged("does not fit one frame, not sent"));
  EXPECT_EQ(text(csta_invalid_session_reply(str(std::string("\0\0\0\x2a"
                                                            "77x7",
                                                            8)),
                                            str("invalidSessionID")))
                .substr(4, 4),
            "77x7");
}

TEST(cti_csta, capability_answers) {
  csta_env e;
  request r = e.login("100", "pw100");
  ASSERT_FALSE(r.session_id.empty());
  std::string const max_lengths =
      "<accountInfo>128</accountInfo><authCode>128</authCode><agentID>128</agentID>"
      "<agentPassword>128</agentPassword><callIDInConnectionID>128</callIDInConnectionID>"
      "<correlatorData>128</correlatorData><privateData>128</privateData>"
      "<deviceIdentifiers>128</deviceIdentifiers><userData>128</userData>"
      "<buttonLabel>128</buttonLabel><lampLabel>128</lampLabel>"
      "<charactersToSend>128</charactersToSend>";
  struct row {
    char const* name;
    void (*handler)(csta_call&);
    std::string golden;
  } const rows[] = {
      {"caps", csta_get_switching_function_caps,
       decl + "<GetSwitchingFunctionCapsResponse xmlns=\"" + ed4 +
           "\"><switchingSubDomainName>CtiServer</switchingSubDomainName><manufacturerName>"
           "Qantrel</manufacturerName><profiles><basicTelephonyProfile>true"
           "</basicTelephonyProfile></profiles><deviceIDFormat/><swDomainFeatures/>"
           "<swAppearanceAddressability/><swAppearanceTypes/><ignoreUnsupportedParameters>"
           "ignoreParameters</ignoreUnsupportedParameters><connectionView>fixed</connectionView>"
           "<maxLengthParameters>" +
           max_lengths + "</maxLengthParameters></GetSwitchingFunctionCapsResponse>"},
      {"features", csta_get_csta_features,
       decl + "<GetCSTAFeaturesResponse " + app +
           "><supportedServices><capExchangeServList><getSwitchingFunctionCaps/>"
           "<getSwitchingFunctionDevices/></capExchangeServList><systemStatServList>"
           "<requestSystemStatus/><systemStatus/></systemStatServList><monitoringServList>"
           "<monitorStart/><monitorStop/></monitoringServList><snapshotServList><snapshotDevice/>"
           "</snapshotServList><callControlServList><answerCall/><clearConnection/><deflectCall/>"
           "<holdCall/><makeCall/><retrieveCall/><singleStepTransfer/></callControlServList>"
           "</supportedServices><supportedEvents><callControlEvtsList><connectionCleared/>"
           "<delivered/><diverted/><established/><failed/><held/><netwReached/><retrieved/>"
           "<serviceInitiated/><transferred/></callControlEvtsList></supportedEvents>"
           "</GetCSTAFeaturesResponse>"},
      {"snapshot", csta_snapshot_device,
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><SnapshotDeviceResponse xmlns=\"" + ed4 +
           "\"><crossRefIDorSnapshotData><snapshotData/></crossRefIDorSnapshotData>"
           "</SnapshotDeviceResponse>"},
  };
  for (auto const& row : rows) {
    // The body is not read: a device that does not exist changes nothing.
    std::string const xml = r(row.handler, "<snapshotObject>nobody@nowhere</snapshotObject>");
    EXPECT_EQ(xml, row.golden) << row.name;
    EXPECT_EQ(xmllint(xml, e.env.dir.path), "") << row.name;
  }
}

TEST(cti_csta, application_sessions) {
  csta_env e;
  testing_config::start_log_capture();
  EXPECT_EQ(ctrl_read_registry(setting::nat_tcp2), "60");
  struct row {
    char const* name;
    std::string user, password, domain, duration;
    std::string granted;  // "" refused
  } const rows[] = {
      {"wrong password", "100", "pw101", "localhost", "-", ""},
      {"empty password", "102", "", "localhost", "-", ""},
      {"empty domain", "100", "pw100", "", "-", ""},
      {"unknown domain: the default", "100", "pw100", "c.example", "-", "60"},
      {"hunt group of the same row id", "500", "pw100", "localhost", "-", ""},
      {"other domain's user here", "200", "pw200", "localhost", "-", ""},
      {"its own domain", "200", "pw200", "b.example", "-", "60"},
      {"3600 requested", "100", "pw100", "localhost", "3600", "60"},
      {"30 requested", "100", "pw100", "localhost", "30", "30"},
      {"0 requested", "100", "pw100", "localhost", "0", "0"},
      {"no number", "100", "pw100", "localhost", "soon", "0"},
      {"negative", "100", "pw100", "localhost", "-5", "0"},
  };
  for (auto const& row : rows) {
    request r;
    std::string const xml = r(csta_start_application_session,
                              login_body(row.user, row.password, row.domain, row.duration));
    if (row.granted.empty()) {
      EXPECT_EQ(error_of(xml), "serverResourcesBusy") << row.name;
      EXPECT_TRUE(r.session_id.empty()) << row.name;
      continue;
    }
    EXPECT_EQ(xml, decl + "<StartApplicationSessionPosResponse " + app + "><sessionID>" +
                       text(r.session_id) + "</sessionID><actualProtocolVersion>" + ed4 +
                       "</actualProtocolVersion><actualSessionDuration>" + row.granted +
                       "</actualSessionDuration></StartApplicationSessionPosResponse>")
        << row.name;
    EXPECT_EQ(xmllint(xml, e.env.dir.path), "") << row.name;
    ASSERT_EQ(r.session_id.length(), 20) << row.name;
    session const& s = sessions[r.session_id];
    EXPECT_EQ(s.type, session::user);
    EXPECT_EQ(text(session_variable(s, "user")),
              text(decimal(row.user == "200" ? e.e200 : e.e100)));
    EXPECT_EQ(text(session_variable(s, "tcp_socket")), "7");
    EXPECT_EQ(text(session_variable(s, "appid")), "console");
    EXPECT_EQ(text(session_variable(s, "login_name")), row.user);
  }
  EXPECT_TRUE(testing_config::logged(
      "CSTA: StartApplicationSession Request failed for 100@localhost, App id=console, invoke "
      "id=0042, timeout="));
  // Durations of 0 end as soon as the timer queue runs (given up to 5 s on
  // a busy machine).
  int live = 0;
  for (int waited = 0; waited < 5000; waited += 20) {
    testing_web::pause_ms(20);
    live = 0;
    for (auto const& [id, s] : sessions) live += is_csta_session(s) ? 1 : 0;
    if (live == 4) break;
  }
  EXPECT_EQ(live, 4);

  // Reset and Stop reach the sessions of the connection's own account only.
  request mine = e.login("100", "pw100");
  request again = e.login("100", "pw100");
  request other = e.login("101", "pw101");
  ASSERT_FALSE(other.session_id.empty());
  session web;
  web.type = session::user;
  web.variables[str("id")] = decimal(e.e100);
  sessions[str("webwebwebwebwebwebwe")] = web;
  auto const reset = [&](request& r, str const& id) {
    return r(csta_reset_application_session_timer, "<sessionID>" + text(id) +
                                                       "</sessionID><requestedSessionDuration>20"
                                                       "</requestedSessionDuration>");
  };
  EXPECT_EQ(reset(mine, again.session_id), decl + "<ResetApplicationSessionTimerPosResponse " +
                                               app +
                                               "><actualSessionDuration>20</actualSessionDuration>"
                                               "</ResetApplicationSessionTimerPosResponse>");
  EXPECT_EQ(sessions[again.session_id].expiry_timer.seconds_left(), 20);
  EXPECT_EQ(error_of(reset(mine, other.session_id)), "invalidSessionID");
  EXPECT_EQ(error_of(reset(mine, str("webwebwebwebwebwebwe"))), "invalidSessionID");
  EXPECT_EQ(error_of(reset(mine, str("nosuchsession"))), "invalidSessionID");
  EXPECT_EQ(sessions[other.session_id].expiry_timer.seconds_left(), 60);

  std::string const stopped =
      decl + "<StopApplicationSessionPosResponse " + app + "></StopApplicationSessionPosResponse>";
  for (str const& id : {other.session_id, str("webwebwebwebwebwebwe"), str("nosuchsession")}) {
    EXPECT_EQ(mine(csta_stop_application_session, "<sessionID>" + text(id) + "</sessionID>"),
              stopped);
  }
  EXPECT_TRUE(session_exists(other.session_id));
  EXPECT_TRUE(session_exists(str("webwebwebwebwebwebwe")));
  EXPECT_EQ(xmllint(stopped, e.env.dir.path), "");
  EXPECT_EQ(mine(csta_stop_application_session,
                 "<sessionID>" + text(again.session_id) +
                     "</sessionID><sessionEndReason>"
                     "<appEndReason>done</appEndReason></sessionEndReason>"),
            stopped);
  EXPECT_FALSE(session_exists(again.session_id));
  EXPECT_TRUE(testing_config::logged("CSTA: StopApplicaitonSession Request from invoke id=0042"));
  // Logs name sessions by their tag, never by the id.
  EXPECT_FALSE(testing_config::logged(text(other.session_id).c_str()));
  EXPECT_TRUE(csta_session_valid(mine.session_id, str("monitorstart")));
  EXPECT_FALSE(csta_session_valid(again.session_id, str("monitorstart")));
  EXPECT_TRUE(testing_config::logged("CSTA: Request monitorstart received on an invalid session"));
}

TEST(cti_csta, monitors) {
  csta_env e;
  testing_config::start_log_capture();
  request one = e.login("100", "pw100");
  request two = e.login("101", "pw101");
  request far = e.login("200", "pw200", "b.example");
  auto const start = [](request& r, std::string const& device) {
    return r(csta_monitor_start,
             "<monitorObject><deviceObject>" + device +
                 "</deviceObject></monitorObject>"
                 "<requestedMonitorMediaClass><voice>true</voice></requestedMonitorMediaClass>");
  };
  auto const started = [](int id) {
    return decl + "<MonitorStartResponse " + app + "><monitorCrossRefID>" + std::to_string(id) +
           "</monitorCrossRefID><actualMonitorMediaClass><voice>true</voice><im>true</im>"
           "</actualMonitorMediaClass></MonitorStartResponse>";
  };
  int const first = csta_next_monitor_id;
  EXPECT_EQ(start(one, "101@localhost"), started(first));
  EXPECT_EQ(xmllint(started(first), e.env.dir.path), "");
  // Again, and by another name of the account: one row, the newest id.
  EXPECT_EQ(start(one, "101@localhost"), started(first + 1));
  EXPECT_EQ(start(one, "101@LOCALHOST"), started(first + 2));
  EXPECT_EQ(csta_monitors_of_device(str("101@localhost")), (std::set<int>{first + 2}));
  EXPECT_EQ(start(one, "4100@localhost"), started(first + 3));
  EXPECT_EQ(csta_first_monitor_of_device(str("100@localhost")), first + 3);
  // From a second session: two rows of the device.
  EXPECT_EQ(start(two, "101@localhost"), started(first + 4));
  EXPECT_EQ(csta_monitors_of_device(str("101@localhost")), (std::set<int>{first + 2, first + 4}));
  EXPECT_EQ(csta_session_of_monitor(first + 4), two.session_id);
  EXPECT_EQ(csta_monitor_count(), 3);

  struct refused {
    char const* name;
    request* who;
    std::string device;
    std::string error;
  } const refusals[] = {
      {"no device", &one, "", "invalidMonitorObject"},
      {"no at sign", &one, "101", "invalidMonitorObject"},
      {"unknown", &one, "109@localhost", "invalidMonitorObject"},
      {"another domain", &one, "200@b.example", "privilegeViolation"},
      {"into this domain", &far, "101@localhost", "privilegeViolation"},
  };
  for (auto const& r : refusals) {
    EXPECT_EQ(error_of(start(*r.who, r.device)), r.error) << r.name;
  }
  // A subscription list that does not name the watcher refuses it, but
  // never for the own account.
  tables::users.set(e.e100, "dialog_subscribe", "3*");
  EXPECT_EQ(error_of(start(two, "100@localhost")), "privilegeViolation");
  EXPECT_TRUE(testing_config::logged(
      "CSTA: MonitorStart request failed because 101@localhost does not have permission to "
      "monitor 100@localhost"));
  EXPECT_EQ(start(one, "100@localhost"), started(first + 5));
  EXPECT_EQ(csta_monitor_count(), 3);

  // MonitorStop: the own session's monitor only; ids are not reused.
  auto const stop = [](request& r, int id) {
    return r(csta_monitor_stop,
             "<monitorCrossRefID>" + std::to_string(id) + "</monitorCrossRefID>");
  };
  EXPECT_EQ(error_of(stop(one, first + 4)), "invalidMonitorCrossRefID");
  EXPECT_EQ(csta_session_of_monitor(first + 4), two.session_id);
  EXPECT_EQ(error_of(stop(one, 999999)), "invalidMonitorCrossRefID");
  std::string const stopped = decl + "<MonitorStopResponse " + app + "></MonitorStopResponse>";
  EXPECT_EQ(stop(two, first + 4), stopped);
  EXPECT_EQ(error_of(stop(two, first + 4)), "invalidMonitorCrossRefID");
  EXPECT_EQ(start(two, "101@localhost"), started(first + 6));

  // The administrators' list: one row per session, its latest monitor.
  std::map<std::string, std::string> rows = {
      {text(one.session_id), "<tr><td>" + text(one.session_id) + "</td><td>" +
                                 std::to_string(first + 5) +
                                 "</td><td>100@localhost</td></tr>\r\n"},
      {text(two.session_id), "<tr><td>" + text(two.session_id) + "</td><td>" +
                                 std::to_string(first + 6) +
                                 "</td><td>101@localhost</td></tr>\r\n"}};
  EXPECT_EQ(text(csta_session_rows()), rows.begin()->second + rows.rbegin()->second);

  // The session's end takes every monitor it holds.
  csta_session_cleanup(one.session_id);
  EXPECT_FALSE(session_exists(one.session_id));
  EXPECT_EQ(csta_monitor_count(), 1);
  EXPECT_EQ(csta_session_of_monitor(first + 6), two.session_id);
  csta_session_cleanup(one.session_id);
  EXPECT_TRUE(testing_config::logged("CSTA: Could not find session map entry for"));
  EXPECT_TRUE(testing_config::logged("CSTA: Invalid session id="));
}

// The page command of the CTI session list, through the page templates:
// rows for the administrator types only.
TEST(cti_csta, session_list_page_command) {
  csta_env e;
  install_web_templates_hooks();
  request r = e.login("100", "pw100");
  r(csta_monitor_start,
    "<monitorObject><deviceObject>101@localhost</deviceObject></monitorObject>");
  std::string const row = "<tr><td>" + text(r.session_id) + "</td><td>" +
                          std::to_string(csta_next_monitor_id - 1) +
                          "</td><td>101@localhost</td></tr>\r\n";
  struct {
    session::session_t type;
    std::string rows;
  } const cases[] = {{session::administrator, row},
                     {session::admin, row},
                     {session::domain, ""},
                     {session::user, ""},
                     {session::login, ""}};
  for (auto const& c : cases) {
    http_request page;
    page.session_id = testing_templates::add_session(c.type, {{str("domain"), decimal(e.a)}});
    expand_template(page, str("{ssi csta_session_list}"), str("page.htm"));
    EXPECT_EQ(testing_templates::joined(page.body_parts), c.rows) << c.type;
  }
  web_templates_hook.reset();
}

TEST(cti_csta, device_list_of_the_session_domain) {
  csta_env e;
  request r = e.login("200", "pw200", "b.example");
  make_account(e.b, "201");
  int const off = make_account(e.b, "199");
  tables::users.set(off, "disabled", "true");
  make_account(e.b, "300", "hunts");
  std::string const xml = r(csta_get_switching_function_devices, "");
  std::string const cross = between(xml, "serviceCrossRefID");
  EXPECT_EQ(cross.size(), 20u);
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><GetSwitchingFunctionDevicesResponse "
            "xmlns=\"" +
                ed4 + "\"><serviceCrossRefID>" + cross +
                "</serviceCrossRefID></GetSwitchingFunctionDevicesResponse>");
  std::string const list = decl + "<SwitchingFunctionDevices xmlns=\"" + ed4 +
                           "\"><serviceCrossRefID>" + cross +
                           "</serviceCrossRefID><lastSegment>true</lastSegment><deviceList>"
                           "<device><deviceID>200@b.example</deviceID></device>"
                           "<device><deviceID>201@b.example</deviceID></device>"
                           "</deviceList></SwitchingFunctionDevices>";
  std::vector<std::string> frames = split_frames(r.last_side);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].substr(4, 4), "9999");
  EXPECT_EQ(frames[0].substr(8), list);
  EXPECT_EQ(xmllint(list, e.env.dir.path), "");

  // 2,000 more: several segments, each a whole frame, only the last "true".
  std::set<std::string> wanted = {"200@b.example", "201@b.example"};
  for (int i = 0; i < 2000; i++) {
    // Kept in memory (make_account writes each row to disk: slow for 2,000).
    std::string const name = "ext-with-a-long-name-" + std::to_string(10000 + i);
    int const user = tables::users.create_row(false);
    int const alias = tables::user_alias.create_row(false);
    tables::user_alias.set(alias, "user", decimal(user));
    tables::user_alias.set(alias, "domain", decimal(e.b));
    tables::user_alias.set(alias, "name", str(name));
    tables::users.set(user, "alias", decimal(alias));
    tables::users.set(user, "domain", decimal(e.b));
    tables::users.set(user, "type", "extensions");
    tables::users.set(user, "id", decimal(tables::extensions.create_row(false)));
    wanted.insert(name + "@b.example");
  }
  r(csta_get_switching_function_devices, "");
  frames = split_frames(r.last_side);
  ASSERT_GT(frames.size(), 1u);
  std::vector<std::string> listed;
  for (size_t i = 0; i < frames.size(); i++) {
    EXPECT_LT(frames[i].size(), 65536u);
    std::string const body = frames[i].substr(8);
    EXPECT_EQ(between(body, "lastSegment"), i + 1 == frames.size() ? "true" : "false");
    EXPECT_EQ(xmllint(body, e.env.dir.path), "") << i;
    for (size_t at = body.find("<deviceID>"); at != std::string::npos;
         at = body.find("<deviceID>", at + 1)) {
      listed.push_back(body.substr(at + 10, body.find("</deviceID>", at) - at - 10));
    }
  }
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), wanted);
  EXPECT_EQ(listed.size(), wanted.size());
  // No session domain, no list.
  EXPECT_EQ(text(csta_switching_function_devices(str("x"), 0)), "");
}

TEST(cti_csta, find_leg_by_call_id) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  int const first = tables::legs.create_row(false);
  tables::legs.set(first, "cid", "abc@host");
  int const second = tables::legs.create_row(false);
  tables::legs.set(second, "cid", "ABC@host");
  int const third = tables::legs.create_row(false);
  tables::legs.set(third, "cid", "abc@host");
  EXPECT_EQ(csta_find_leg(str("abc@host")), first);
  EXPECT_EQ(csta_find_leg(str("ABC@host")), second);
  EXPECT_EQ(csta_find_leg(str("abc")), 0);
  EXPECT_EQ(csta_find_leg(str("")), 0);
}

// Frames through the connection input: the dispatch by root name and the
// answer and device list that follow on the connection.
TEST(cti_csta, dispatch_on_a_connection) {
  csta_env e;
  testing_web::web_peer peer;
  auto const frame = [](std::string const& invoke, std::string const& xml) {
    return text(csta_frame(str(invoke), str(xml)));
  };
  auto const operations = [](std::string const& got) {
    std::vector<std::string> out;
    for (auto const& f : split_frames(got)) {
      std::string const xml = f.substr(8);
      std::string const op = error_of(xml);
      size_t const root = xml.find('<', xml.find("?>"));
      out.push_back(
          f.substr(4, 4) + " " +
          (op.empty() ? xml.substr(root + 1, xml.find_first_of(" >/", root) - root - 1) : op));
    }
    return out;
  };
  std::string const start = "<StartApplicationSession xmlns=\"x\">" +
                            login_body("100", "pw100", "localhost", "-") +
                            "</StartApplicationSession>";
  EXPECT_EQ(operations(peer.exchange(frame("0001", "<GetCSTAFeatures/>") + frame("0002", start))),
            (std::vector<std::string>{"0001 invalidSessionID"}));
  EXPECT_EQ(operations(peer.exchange("")), (std::vector<std::string>{}));
  EXPECT_EQ(operations(peer.exchange(frame("0003", start))),
            (std::vector<std::string>{"0002 StartApplicationSessionPosResponse",
                                      "0003 StartApplicationSessionPosResponse"}));
  EXPECT_EQ(sessions[peer.connection().csta_session_id].variables[str("tcp_socket")],
            decimal(peer.id));
  EXPECT_EQ(
      operations(peer.exchange(
          frame("0004", "<?xml version=\"1.0\"?><!-- c --><c:getcstafeatures xmlns:c=\"x\"/>") +
          frame("0005", "<GETCSTAFEATURES/>") + frame("0006", "") + frame("0007", "<MakeCall/>") +
          frame("0008", "<GetSwitchingFunctionDevices/>"))),
      (std::vector<std::string>{"0004 GetCSTAFeaturesResponse", "0005 GetCSTAFeaturesResponse",
                                "0006 serviceNotSupported", "0007 invalidDeviceID",
                                "0008 GetSwitchingFunctionDevicesResponse",
                                "9999 SwitchingFunctionDevices"}));
}

}  // namespace
}  // namespace vantrel
