// CSTA over TCP against the running program: a python3 client runs one
// table of cases over the HTTP port and over the HTTPS port (TLS 1.2):
// requests before a session, log-ins, expiry, monitors of two sessions and
// of another domain, stopping what belongs to another session, the device
// list of the session's domain (in segments for 800 long names) and root
// names in any spelling; then the events a monitor of 100 receives when
// SOAP, its phone and its own requests change it, and requests for 101
// refused; then a call of python3 phones steered by a console. After a
// restart the monitors start again at 1.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/server/program_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

TEST(cti_csta_program, sessions_monitors_and_devices_over_tcp_and_tls) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root, ip, ss, python3 and the built program";
  }
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_login_configuration(f.dir, "");
  login_tables_of(f.dir, [] {
    using namespace testing_rows;
    // Another name of 200@localhost, and 800 more extensions of pbx.example.
    int const alias = tables::user_alias.create_row(false);
    tables::user_alias.set(
        alias, "user",
        tables::user_alias.get(
            tables::user_alias.find2(str("domain"), str("1"), str("name"), str("200")), "user"));
    tables::user_alias.set(alias, "domain", "1");
    tables::user_alias.set(alias, "name", "4200", true);
    // 100's SIP password for its phone, and 101, whose dialog subscription
    // list lets only 102 watch it.
    int const name100 = tables::user_alias.find2(str("domain"), str("1"), str("name"), str("100"));
    int const user100 = tables::user_alias.get(name100, "user").to_int();
    int const e100 = tables::users.get(user100, "id").to_int();
    tables::extensions.set(e100, "password", "sip100");
    tables::extensions.write_row(e100, false);
    int const user101 = make_account(1, "101");
    tables::users.set(user101, "dialog_subscribe", "102", true);
    int const e101 = tables::users.get(user101, "id").to_int();
    tables::extensions.set(e101, "password", "sip101");
    tables::extensions.set(e101, "web_pass", "pw101");
    tables::extensions.write_row(e101, false);
    // Made in memory and written as plain files (a sync per file, and the
    // removal of thousands of files, would take half a minute here). Their
    // names are long, so that 800 of them need two frames. They share one
    // `extensions` row: the device list reads none of its columns.
    std::map<table*, std::vector<int>> made;
    int const shared = tables::extensions.create_row(false);
    made[&tables::extensions].push_back(shared);
    for (int i = 0; i < 800; i++) {
      int const user = tables::users.create_row(false);
      int const name = tables::user_alias.create_row(false);
      tables::user_alias.set(name, "user", decimal(user));
      tables::user_alias.set(name, "domain", "2");
      tables::user_alias.set(
          name, "name",
          str_format("desk-%d-of-the-large-call-centre-floor", str::arg_int(5000 + i)));
      tables::users.set(user, "alias", decimal(name));
      tables::users.set(user, "domain", "2");
      tables::users.set(user, "type", "extensions");
      tables::users.set(user, "id", decimal(shared));
      made[&tables::users].push_back(user);
      made[&tables::user_alias].push_back(name);
    }
    for (auto const& [t, ids] : made) {
      for (int id : ids) {
        std::ofstream(std::string(t->get_name().view()) + "/" + std::to_string(id) + ".xml")
            << std::string(t->row_file_content(id).view());
      }
      t->write_index();
      // Gone from memory without touching the files: nothing is left to
      // write when this process ends.
      t->write_to_fs(false);
      for (int id : ids) t->delete_row(id);
      t->write_to_fs(true);
    }
  });
  std::string const client = "timeout 60 " + f.ns.exec() + "python3 " +
                             std::string(VANTREL_TEST_DATA) + "/cti/csta_client.py ";
  std::map<std::string, std::string> const want = {
      {"before_session",
       "0001 invalidSessionID | 0002 StartApplicationSessionPosResponse,0003 "
       "GetCSTAFeaturesResponse"},
      {"login_wrong_password", "serverResourcesBusy"},
      {"login_empty_domain", "serverResourcesBusy"},
      {"login_unknown_domain", "granted 60"},
      {"login_hunt_group", "serverResourcesBusy"},
      {"login_3600", "granted 60"},
      {"login_none", "granted 60"},
      {"login_30", "granted 30"},
      {"after_expiry", "invalidSessionID"},
      {"monitor_twice", "MonitorStartResponse MonitorStartResponse newer"},
      {"monitor_replaced", "invalidMonitorCrossRefID"},
      {"monitor_other_name", "MonitorStartResponse newer"},
      {"monitor_replaced_again", "invalidMonitorCrossRefID"},
      {"monitor_second_session", "MonitorStartResponse"},
      {"monitor_other_domain", "privilegeViolation"},
      {"stop_other_sessions_monitor", "invalidMonitorCrossRefID"},
      {"stop_own_monitor", "MonitorStopResponse MonitorStopResponse"},
      {"stop_other_session", "StopApplicationSessionPosResponse GetCSTAFeaturesResponse"},
      {"devices_local",
       "GetSwitchingFunctionDevicesResponse SwitchingFunctionDevices 9999 100@localhost "
       "101@localhost 200@localhost 300@localhost last=true"},
      {"devices_many",
       "GetSwitchingFunctionDevicesResponse segments>1=True under_65536=True lasts=ft "
       "count=801 sorted=True 9999=True"},
      {"root_prefix", "MonitorStartResponse"},
      {"root_capitals", "MonitorStartResponse"},
      {"root_lower", "MonitorStartResponse"},
      {"empty_xml", "serviceNotSupported,GetCSTAFeaturesResponse"},
  };
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
    ASSERT_TRUE(wait_listening(f.ns, 8443)) << f.output();
    // One run of the client: each case's line as wanted.
    auto const expect_cases = [](std::string const& command,
                                 std::map<std::string, std::string> const& wanted) {
      std::map<std::string, std::string> const got = lines_by_name(run(command + " 2>&1"));
      for (auto const& [name, result] : wanted) {
        auto const it = got.find(name);
        EXPECT_EQ(it == got.end() ? "(missing)" : it->second, result) << command << " " << name;
      }
    };
    for (char const* kind : {"8080 tcp", "8443 tls"}) expect_cases(client + kind + " all", want);
    // Events: SOAP from the trusted address sets 100's forwarding, 100's
    // phone registers and leaves, 100 sets its own do not disturb; 101's
    // features stay out of 100's reach.
    expect_cases(client + "8080 tcp events",
                 {
                     {"soap_forwarding", "200 9999 ForwardingEvent True to=0301234"},
                     {"register", "200 9999 BackInServiceEvent"},
                     {"unregister", "200 9999 OutOfServiceEvent"},
                     {"dnd", "0103 SetDoNotDisturbResponse  9999 DoNotDisturbEvent true"},
                     {"other_device", "privilegeViolation privilegeViolation"},
                 });
    // Call control: python3 phones 100 and 101 in a call, steered by a
    // console of 101; a session of 300, which 101's list does not name,
    // may not clear it.
    expect_cases(
        client + "8080 tcp call",
        {
            {"register_100", "200"},
            {"register_101", "200"},
            {"call", "200 callID"},
            {"hold", "HeldEvent HoldCallResponse | "},
            {"retrieve", "EstablishedEvent RetrieveCallResponse | "},
            {"clear_refused", "privilegeViolation | "},
            {"clear", "ClearConnectionResponse ConnectionClearedEvent | 100 BYE | 101 BYE"},
        });
    server.stop(SIGTERM);
  }
  // A new start: no monitor survives, the ids begin again.
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  std::map<std::string, std::string> const got =
      lines_by_name(run(client + "8080 tcp restart 2>&1"));
  EXPECT_EQ(got.count("restart_monitor") ? got.at("restart_monitor") : "",
            "MonitorStartResponse 1");
  EXPECT_EQ(got.count("restart_old_monitor") ? got.at("restart_old_monitor") : "",
            "invalidMonitorCrossRefID");
  server.stop(SIGTERM);
}

}  // namespace
}  // namespace vantrel
