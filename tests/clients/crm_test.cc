// The CRM client against a python3 CRM service (http.server, rest_data read
// with urllib.parse and json.loads) on loopback, plain and over TLS 1.0,
// inside a private network namespace with only lo up, through the real
// queued HTTP client.
#include "clients/crm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "call_control/neighbours.h"
#include "clients/http_client.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/cert_store.h"
#include "crypto/digest.h"
#include "foundation/timeout.h"
#include "net/dns.h"
#include "tests/clients/web_peer.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/python_run.h"
#include "tests/server/netns.h"
#include "web/server/hooks.h"

namespace vantrel {
namespace {

using testing_config::read_bytes;
using testing_config::s;
using namespace std::chrono_literals;

class crm_peers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ns.usable()) GTEST_SKIP() << "needs root and ip netns";
    {
      testing_config::ctrl_lock lock;
      set_setting_defaults();
      declare_tables();
      ctrl_write_registry(setting::web_client_delay, "1", false);
      clear_crm_objects();
    }
    testing_config::start_log_capture();
    certificate_store::init();
    (void)certificate_store::import(
        "server", "Vantrel Test Root",
        str(std::string_view(read_bytes(std::string(VANTREL_TEST_DATA) + "/crypto/root.pem"))),
        str());
    dns_resolver_reset();
    add_cache(dns, "crm.wild.test", "127.0.0.1", 3600, dns_a);
    server = std::make_unique<testing_clients::peer>(
        ns.name(), dir.path + "/peer.out",
        std::vector<std::string>{"python3", VANTREL_SOURCE_DIR "/tests/fixtures/crm_peer.py",
                                 "--out", dir.path + "/seen.txt", "--mode", dir.path + "/mode",
                                 "--http", "8088", "--https", "443", "--cert",
                                 std::string(VANTREL_TEST_DATA) + "/crypto/wild.pem", "--key",
                                 std::string(VANTREL_TEST_DATA) + "/crypto/wild_key.pem"});
    for (int i = 0; i < 100 && server->output().find("ready") == std::string::npos; i++)
      std::this_thread::sleep_for(100ms);
    ASSERT_NE(server->output().find("ready"), std::string::npos) << server->output();
    timers = std::thread([] { ctrl_timeout_queue.run(&ctrl_run_mutex, "test_timers", stop); });
    worker = std::thread([this] {
      if (!ns.enter_this_thread()) return;
      while (!stop) {
        serve_web_requests();
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  void TearDown() override {
    stop = 1;
    ctrl_timeout_queue.wake();
    if (timers.joinable()) timers.join();
    if (worker.joinable()) worker.join();
    stop = 0;
    server.reset();
  }

  // The requests seen since the last call: "port method path rest_data".
  std::vector<std::string> seen(size_t n) {
    auto lines = [this] {
      std::vector<std::string> out;
      std::string const text = read_bytes(dir.path + "/seen.txt");
      size_t from = 0;
      while (from < text.size()) {
        size_t const end = text.find('\n', from);
        if (end == std::string::npos) break;
        out.push_back(text.substr(from, end - from));
        from = end + 1;
      }
      return out;
    };
    for (int i = 0; i < 1000 && lines().size() < n; i++) std::this_thread::sleep_for(10ms);
    int quiet = 0;
    for (int i = 0; i < 300 && quiet < 30; i++) {
      std::this_thread::sleep_for(10ms);
      testing_config::ctrl_lock lock;
      quiet = web_requests_size() == 0 && web_responses_size() == 0 ? quiet + 1 : 0;
    }
    std::vector<std::string> out = lines();
    testing_python::write_text(dir.path + "/seen.txt", "");
    for (std::string& line : out)
      for (char& c : line)
        if (c == '\t') c = ' ';
    return out;
  }

  void file(crm_call_fields const& f) {
    testing_config::ctrl_lock lock;
    crm_login_for_call(f);
  }

  testing_support::private_netns ns;
  testing_config::temp_workdir dir;
  std::unique_ptr<testing_clients::peer> server;
  std::thread timers;
  std::thread worker;
  static inline std::atomic<int> stop{0};
};

crm_call_fields call(char const* account, char const* duration, char const* cmc, int final,
                     char const* address = "http://127.0.0.1:8088/service/v4_1/rest.php") {
  crm_call_fields f;
  f.domain = "3";
  f.account = account;
  f.key = str("3:") + account;
  f.username = "agent";
  f.password = "pw";
  f.address = address;
  f.number = "101";
  f.direction = "Outbound";
  f.duration = duration;
  f.cmc = cmc;
  f.final = final;
  return f;
}

std::string entry(char const* session, char const* id_part, char const* hours,
                  char const* minutes, char const* number = "101") {
  return std::string(R"({"module_name": "Calls", "name_value_list": {"assigned_user_id": )"
                     R"({"name": "assigned_user_id", "value": "u-7"}, "description": )"
                     R"({"name": "description", "value": ""}, "direction": {"name": )"
                     R"("direction", "value": "Outbound"}, "duration_hours": {"name": )"
                     R"("duration_hours", "value": ")") +
         hours + R"("}, "duration_minutes": {"name": "duration_minutes", "value": ")" + minutes +
         R"("}, )" + id_part + R"("name": {"name": "name", "value": ")" + number +
         R"("}}, "session": ")" + session + R"("})";
}

TEST_F(crm_peers, calls_are_filed_and_linked) {
  std::string const md5 = s(md5_hex("pw"));
  std::string const login =
      R"(8088 login /service/v4_1/rest.php {"user_auth": {"password": ")" + md5 +
      R"(", "user_name": "agent"}})";
  std::string const path = "8088 set_entry /service/v4_1/rest.php ";
  std::string const list = "8088 get_entry_list /service/v4_1/rest.php ";
  std::string const link = "8088 set_relationship /service/v4_1/rest.php ";
  auto accounts = [&](char const* name) {
    return list + R"({"module_name": "Accounts", "offset": "0", "order_by": "name", "query": )" +
           "\"accounts.name='" + name +
           R"('", "select_fields": ["name"], "session": "sess-1"})";
  };
  std::string const linked =
      link + R"({"link_field_name": "calls", "module_id": "acc-1", "module_name": "Accounts", )"
             R"("related_ids": ["call-1"], "session": "sess-1"})";
  struct row {
    char const* what;
    crm_call_fields fields;
    char const* mode;
    std::vector<std::string> requests;
  };
  std::vector<row> const rows = {
      {"start of talk", call("10", "0", "Acme", 0), "",
       {login, path + entry("sess-1", "", "0", "0"), accounts("Acme"), linked}},
      {"end of the call updates the record", call("10", "3725000", "Acme", 1), "",
       {login, path + entry("sess-1", R"("id": {"name": "id", "value": "call-1"}, )", "1", "2"),
        accounts("Acme"), linked}},
      {"no code", call("11", "59999", "", 0), "", {login, path + entry("sess-1", "", "0", "0")}},
      {"code in other letters", call("12", "0", "acme", 0), "",
       {login, path + entry("sess-1", "", "0", "0"), accounts("acme")}},
      {"end whose start never answered", call("13", "5000", "", 1), "",
       {login, path + entry("sess-1", "", "0", "0")}},
      {"talk time 0 at the end", call("10", "0", "", 1), "",
       {login, path + entry("sess-1", "", "0", "0")}},
      {"login reply not JSON", call("14", "0", "", 0), "garbage-login",
       {login, path + std::string(R"({"module_name": "Calls", "name_value_list": {"assigned_user_id": {"name": "assigned_user_id", "value": ""}, "description": {"name": "description", "value": ""}, "direction": {"name": "direction", "value": "Outbound"}, "duration_hours": {"name": "duration_hours", "value": "0"}, "duration_minutes": {"name": "duration_minutes", "value": "0"}, "name": {"name": "name", "value": "101"}}, "session": ""})")}},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.what);
    testing_python::write_text(dir.path + "/mode", r.mode);
    file(r.fields);
    EXPECT_EQ(seen(r.requests.size()), r.requests);
  }
  // No log line shows the password's digest or the session.
  for (std::string const& line : testing_config::logged_messages()) {
    EXPECT_EQ(line.find(md5), std::string::npos) << line;
    EXPECT_EQ(line.find("sess-1"), std::string::npos) << line;
  }
  EXPECT_TRUE(testing_config::logged("CRM send: http://127.0.0.1:8088/service/v4_1/rest.php?"
                                     "method=login&input_type=json&response_type=json&rest_data="));
}

// Quotes in a caller's number and in a code reach the CRM as the same
// texts: the JSON escaped, the query's literal with its quote doubled, the
// whole rest_data percent-encoded.
TEST_F(crm_peers, quotes_do_not_change_the_request) {
  crm_call_fields f = call("20", "0", "O'Brien \"x\"", 0);
  f.number = "1'); DROP --";
  file(f);
  std::vector<std::string> const got = seen(4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_NE(got[1].find(R"("name": {"name": "name", "value": "1'); DROP --"})"), std::string::npos)
      << got[1];
  EXPECT_NE(got[2].find(R"("query": "accounts.name='O''Brien \"x\"'")"), std::string::npos)
      << got[2];
  EXPECT_NE(got[3].find(R"("module_id": "acc-2")"), std::string::npos) << got[3];
}

TEST_F(crm_peers, https_address_without_port) {
  file(call("30", "0", "", 0, "https://crm.wild.test/crm/rest.php"));
  std::vector<std::string> const got = seen(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].substr(0, 20), "443 login /crm/rest.");
  EXPECT_EQ(got[1].substr(0, 24), "443 set_entry /crm/rest.");
}

TEST_F(crm_peers, calls_noted_from_the_web) {
  crm_call_note note;
  note.domain = "3";
  note.username = "agent";
  note.password = "pw";
  note.address = "http://127.0.0.1:8088/r";
  note.subject = "Follow-up";
  note.description = "Asked for \"the\" offer";
  note.direction = "Inbound";
  note.start = "61000";
  {
    testing_config::ctrl_lock lock;
    crm_login_for_note(note);  // no account: nothing
  }
  EXPECT_TRUE(seen(0).empty());
  note.account = "40";
  {
    testing_config::ctrl_lock lock;
    crm_login_for_note(note);
  }
  std::vector<std::string> const got = seen(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[1].find(R"("description": {"name": "description", "value": "Asked for \"the\" offer"})"),
            std::string::npos)
      << got[1];
  EXPECT_NE(got[1].find(R"("value": "Follow-up")"), std::string::npos);
  EXPECT_NE(got[1].find(R"("duration_minutes": {"name": "duration_minutes", "value": "1"})"),
            std::string::npos);
}

}  // namespace
}  // namespace vantrel
