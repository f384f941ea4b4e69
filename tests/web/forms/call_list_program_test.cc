// Ending calls from the domain's call list through the whole program, in a
// private network namespace: 100 calls 200 (SIPp phones). While 200 rings,
// the administrator of another domain cannot end the call, and the delete
// link of localhost's call list gives the caller 486 "Busy Here" and 200 a
// CANCEL; an answered call ends with a BYE to both phones. The system
// administrator's clear_callport with port -1 clears nothing; with port 0
// the engine clears its first call port.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

class web_forms_call_list_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable() || !have_tool("sipp") || !have_tool("curl"))
      GTEST_SKIP() << "needs root, ip, ss, sipp and curl";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    write_login_configuration(f.dir, "");
    login_tables_of(f.dir, [] {
      add_login_admin("ladmin", "1", "lpw");
      for (char const* name : {"100", "200"}) {
        int const alias = tables::user_alias.find2("domain", "1", "name", name);
        int const row =
            tables::users.get(tables::user_alias.get(alias, "user").to_int(), "id").to_int();
        tables::extensions.set(row, "password", str("secret") + name);
        tables::extensions.write_row(row, false);
      }
      ctrl_write_setting(setting_index(str("session_timeout")), str("300"));
      (void)save_config();
    });
    server = std::make_unique<server_process>(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns) && wait_listening(f.ns, 8080)) << f.output();
    sipp_run const reg = register_phone(f, "200", 5071);
    ASSERT_EQ(reg.status, 0) << reg.messages;
  }
  void TearDown() override {
    join_phones();
    if (HasFailure()) ADD_FAILURE() << f.output();
  }

  // The phones' runs: 200's (`answered`, also when it only rings) and 100's.
  // 100 calls 200, who answers and later takes a BYE; the call object of
  // the delete link once listed (empty if never), a second after the answer.
  std::string start_answered_call() {
    take_bye = read_file(std::string(VANTREL_TEST_DATA) + "/sipp/hangup_take_bye.xml");
    callee = std::thread([this] {
      answered = sipp(f, "m200", "call_uas.xml", {{"<!-- HANGUP -->", take_bye}}, 5071,
                      "-timeout 15 -timeout_error");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    phone100 = std::thread([this] { calling = caller(take_bye); });
    std::string const call = listed_call();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // 200 answers at once
    return call;
  }
  void join_phones() {
    if (phone100.joinable()) phone100.join();
    if (callee.joinable()) callee.join();
  }

  // The call list page of the administrator (logged in once), or the page
  // after following `query` on it.
  std::string call_page(std::string const& account, std::string const& password,
                        std::string const& query, std::string const& host = "127.0.0.1",
                        std::string const& page = "dom_lists.htm") {
    std::string const jar = f.base.path + "/" + account + ".jar";
    std::string const script = f.base.path + "/" + account + ".sh";
    std::string const url = "http://" + host + ":8080";
    std::string const resolve = "--resolve pbx.example:8080:127.0.0.1 ";
    std::ofstream out(script);
    if (access(jar.c_str(), F_OK) != 0) {
      out << login_into_jar(
          jar, url, "login=1&login_account=" + account + "&login_password=" + password, resolve);
    }
    out << "curl -s -m 10 " << resolve << "-b " << jar << " '" << url << "/" << page << query
        << "'\n";
    out.close();
    return run("timeout 30 " + f.ns.exec() + "sh " + script);
  }

  // The call object of the delete link, once localhost's list shows one.
  std::string listed_call() {
    std::smatch m;
    for (int i = 0; i < 40; i++) {
      std::string const page = call_page("ladmin", "lpw", "");
      if (std::regex_search(page, m, std::regex("\\?delete_call=([0-9]+)"))) return m[1].str();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }

  sipp_run caller(std::string const& after_answer) {
    return sipp(f, "c100", "call_uac.xml",
                {{"<!-- HANGUP -->", after_answer},
                 {"40@", "200@"},
                 {"41@", "100@"},
                 {"username=41", "username=100"},
                 {"secret41", "secret100"},
                 {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"}},
                5070, "127.0.0.1:5060 -timeout 15 -timeout_error -recv_timeout 8000");
  }

  fixture f;
  std::unique_ptr<server_process> server;
  std::string take_bye;
  sipp_run answered, calling;
  std::thread callee, phone100;
};

TEST_F(web_forms_call_list_program, delete_link_ends_a_ringing_call_with_busy) {
  callee = std::thread([this] {
    answered = sipp(f, "m200", "call_uas_ringing.xml", {}, 5071, "-timeout 15 -timeout_error");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  phone100 = std::thread([this] { calling = caller(""); });
  std::string const call = listed_call();
  ASSERT_FALSE(call.empty());
  // Another domain's administrator names the call: it keeps ringing.
  std::string const foreign = call_page("dadmin", "dpw", "?delete_call=" + call, "pbx.example");
  EXPECT_NE(foreign.find("data-page=\"dom_lists.htm\""), std::string::npos) << foreign;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(call_page("ladmin", "lpw", "").find("?delete_call=" + call), std::string::npos);
  (void)call_page("ladmin", "lpw", "?delete_call=" + call);
  join_phones();
  EXPECT_NE(calling.messages.find("SIP/2.0 486 Busy Here"), std::string::npos) << calling.messages;
  EXPECT_NE(answered.messages.find("CANCEL sip:"), std::string::npos) << answered.messages;
}

TEST_F(web_forms_call_list_program, delete_link_ends_an_answered_call_with_bye) {
  std::string const call = start_answered_call();
  ASSERT_FALSE(call.empty());
  (void)call_page("ladmin", "lpw", "?delete_call=" + call);
  join_phones();
  EXPECT_EQ(calling.status, 0) << calling.messages;
  EXPECT_EQ(answered.status, 0) << answered.messages;
  EXPECT_NE(calling.messages.find("BYE sip:"), std::string::npos) << calling.messages;
  EXPECT_NE(answered.messages.find("BYE sip:"), std::string::npos) << answered.messages;
}

TEST_F(web_forms_call_list_program, clear_callport_clears_port_zero_but_not_minus_one) {
  std::string const call = start_answered_call();
  ASSERT_FALSE(call.empty());
  (void)call_page("200@localhost", "same", "?clear_callport=1&port=-1", "127.0.0.1",
                  "reg_index.htm");
  std::string log = wait_login_logged(f.dir, {"Web interface triggered clearing of call port -1"});
  EXPECT_NE(log.find("Web interface triggered clearing of call port -1"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(program_logs(f.dir).find("Clearing call port "), std::string::npos);
  EXPECT_NE(call_page("ladmin", "lpw", "").find("?delete_call=" + call), std::string::npos);

  (void)call_page("200@localhost", "same", "?clear_callport=1&port=0", "127.0.0.1",
                  "reg_index.htm");
  log = wait_login_logged(f.dir, {"Clearing call port 0, SIP call id "});
  EXPECT_NE(log.find("Web interface triggered clearing of call port 0"), std::string::npos);
  EXPECT_NE(log.find("Clearing call port 0, SIP call id "), std::string::npos);
  (void)call_page("ladmin", "lpw", "?delete_call=" + call);
  join_phones();
}

}  // namespace
}  // namespace vantrel
