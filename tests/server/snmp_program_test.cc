// The SNMP agent as a network manager meets it with the configuration's
// defaults: port 161 and the built-in community, loopback trusted.
#include <gtest/gtest.h>

#include <string>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

TEST(snmp_program, default_port_and_community_answer_a_trusted_manager) {
  if (!usable() || system("snmpget --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and snmpget";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_pbx_settings(f.dir,
                     "<snmp_trusted_ip>127.0.0.1</snmp_trusted_ip><log_event_snmp>8</log_event_snmp>");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  // The built-in community of the setting ip_snmp_community.
  std::string const get = f.ns.exec() + "snmpget -v1 -r0 -t1 -Oqv ";
  std::string const uptime = "1.3.6.1.4.1.32473.1.16.0";
  struct ask {
    char const* what;
    std::string command;
    bool answered;
  } const asks[] = {
      {"the uptime", get + "-c vorzak 127.0.0.1 " + uptime, true},
      {"another community", get + "-c public 127.0.0.1 " + uptime, false},
      {"an untrusted source", get + "-c vorzak --clientaddr=127.0.0.2 127.0.0.1 " + uptime, false},
  };
  for (ask const& a : asks) {
    std::string const out = run(a.command + " 2>&1; echo status=$?");
    EXPECT_EQ(out.find("status=0") != std::string::npos, a.answered) << a.what << ": " << out;
  }
  // Objects of MIB-II (sysDescr, sysUpTime) are not served: each is named
  // in a noSuchName answer rather than left unanswered.
  for (char const* object : {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.3.0"}) {
    std::string const out = run(get + "-c vorzak 127.0.0.1 " + object + " 2>&1");
    EXPECT_NE(out.find("noSuchName"), std::string::npos) << object << ": " << out;
  }
  EXPECT_NE(f.output().find("SNMP: Received packet from non-trusted source 127.0.0.2"),
            std::string::npos)
      << f.output();
}

}  // namespace
}  // namespace vantrel
