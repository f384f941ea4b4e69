// Ringing an extension through the whole program, in a private network
// namespace with SIPp phones: do-not-disturb, forwarding always and on no
// answer with their Diversion, two registrations of one extension, a
// refusal code that stops the other phones, and a redirect from the called
// phone. One server serves every case; each case has its own extensions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"
#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// Extensions in row order: the caller 41, then the called parties with the
// columns each case needs.
struct extension_row {
  char const* name;
  char const* columns;
};
extension_row const extensions[] = {
    {"41", ""},
    {"101", ""},
    {"102", ""},
    {"103", "<cfa>101</cfa>"},
    {"104", "<dnd>true</dnd><mb_enable>false</mb_enable>"},
    {"105", "<mb_enable>false</mb_enable>"},
    {"106", ""},
    {"107", "<cfn>101</cfn><cfn_timeout>2</cfn_timeout><mb_enable>false</mb_enable>"},
};

std::string sipp_text(char const* name) {
  return read_file(std::string(VANTREL_TEST_DATA) + "/sipp/" + name);
}

class ringing_program : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!usable() || !have_tool("sipp")) return;
    f = new fixture;
    if (!f->ns.usable()) return;
    std::vector<std::string> names;
    for (auto const& e : extensions) names.push_back(e.name);
    seed_extensions(f->dir, names,
                    "<log_event_sip>9</log_event_sip><log_event_app>9</log_event_app>"
                    "<log_event_general>8</log_event_general>");
    int const next = static_cast<int>(std::size(extensions)) + 1;
    int id = 1;
    for (auto const& e : extensions) {
      write_row(f->dir, "extensions", id++,
                std::string("<password>secret") + e.name + "</password>" + e.columns, next);
    }
    // Camp-on off: a target whose phones still have legs would otherwise
    // offer the caller a callback instead of the outcomes checked here.
    write_row(f->dir, "domains", 1,
              "<name>localhost</name><urc>603</urc><camp_enabled>false</camp_enabled>", 2);
    server = new server_process(f->ns, f->dir);
    ready = wait_sip(f->ns);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    delete f;
    f = nullptr;
  }
  void SetUp() override {
    if (f == nullptr || !f->ns.usable()) GTEST_SKIP() << "needs root, ip, ss, sipp and a namespace";
    ASSERT_TRUE(ready) << f->output();
  }
  void TearDown() override {
    if (HasFailure() && f != nullptr) ADD_FAILURE() << f->output();
  }

  static void registered(std::string const& user, int port) {
    sipp_run const r = register_phone(*f, user, port);
    ASSERT_EQ(r.status, 0) << r.messages;
  }
  // The caller 41 calls `target` from port 5090 and hangs up 1 s after the
  // answer.
  static sipp_run answered_call(std::string const& name, std::string const& target) {
    std::string bye = sipp_text("hangup_send_bye.xml");
    replace_all(bye, "FROM_LINE", "[last_From:]");
    replace_all(bye, "TO_LINE", "[last_To:]");
    return sipp(*f, name, "call_uac.xml",
                {{"sip:40@localhost", "sip:" + target + "@localhost"},
                 {"<!-- HANGUP -->", "<pause milliseconds=\"1000\"/>" + bye}},
                5090, "127.0.0.1:5060 -timeout 25 -timeout_error -recv_timeout 10000");
  }
  // The caller 41 calls `target` and expects the final failure `code`.
  static sipp_run refused_call(std::string const& name, std::string const& target,
                               std::string const& code) {
    std::string const uac = sipp_text("call_uac.xml");
    size_t const from = uac.find("  <recv response=\"200\" rrs=\"true\">");
    std::string const tail = uac.substr(from, uac.find("</scenario>") - from);
    std::string const refused =
        "  <recv response=\"180\" optional=\"true\"/>\n"
        "  <recv response=\"183\" optional=\"true\"/>\n"
        "  <recv response=\"" + code + "\">\n"
        "    <action><ereg regexp=\"([0-9]+) INVITE\" search_in=\"hdr\" header=\"CSeq:\""
        " assign_to=\"whole,cseq\"/></action>\n"
        "  </recv>\n"
        "  <send>\n    <![CDATA[\n\n"
        "      ACK sip:" + target + "@localhost SIP/2.0\n"
        "      [last_Via:]\n      [last_From:]\n      [last_To:]\n"
        "      Call-ID: [call_id]\n      CSeq: [$cseq] ACK\n      Max-Forwards: 70\n"
        "      Content-Length: 0\n\n    ]]>\n  </send>\n"
        "  <Reference variables=\"whole\"/>\n";
    return sipp(*f, name, "call_uac.xml",
                {{tail, refused}, {"sip:40@localhost", "sip:" + target + "@localhost"}}, 5090,
                "127.0.0.1:5060 -timeout 25 -timeout_error -recv_timeout 10000");
  }
  // A called phone on its registered port, in its own thread.
  struct phone {
    sipp_run result;
    std::thread thread;
    phone(std::string const& name, char const* scenario,
          std::vector<std::pair<std::string, std::string>> const& replacements, int port)
        : thread([this, name, scenario, replacements, port] {
            result = sipp(*f, name, scenario, replacements, port,
                          "-timeout 25 -timeout_error -recv_timeout 20000");
          }) {}
    sipp_run const& done() {
      if (thread.joinable()) thread.join();
      return result;
    }
    ~phone() {
      if (thread.joinable()) thread.join();
    }
  };
  static std::unique_ptr<phone> answering(std::string const& name, int port) {
    return std::make_unique<phone>(
        name, "call_uas.xml",
        std::vector<std::pair<std::string, std::string>>{
            {"<!-- HANGUP -->", sipp_text("hangup_take_bye.xml")}},
        port);
  }
  static std::unique_ptr<phone> ringing(std::string const& name, int port) {
    return std::make_unique<phone>(name, "call_uas_ringing.xml",
                                   std::vector<std::pair<std::string, std::string>>{}, port);
  }
  static std::unique_ptr<phone> refusing(std::string const& name, int port,
                                         std::string const& status, std::string const& contact) {
    return std::make_unique<phone>(
        name, "call_uas_final.xml",
        std::vector<std::pair<std::string, std::string>>{{"FINAL", status},
                                                         {"CONTACT_LINE", contact}},
        port);
  }
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

  static fixture* f;
  static server_process* server;
  static bool ready;
};

fixture* ringing_program::f = nullptr;
server_process* ringing_program::server = nullptr;
bool ringing_program::ready = false;

TEST_F(ringing_program, do_not_disturb_gives_busy) {
  sipp_run const caller = refused_call("dnd", "104", "486");
  EXPECT_EQ(caller.status, 0) << caller.messages;
}

TEST_F(ringing_program, forward_always_carries_the_diversion) {
  registered("101", 5071);
  auto callee = answering("cfa101", 5071);
  settle();
  sipp_run const caller = answered_call("cfa", "103");
  sipp_run const& called = callee->done();
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(called.status, 0) << called.messages;
  EXPECT_NE(called.messages.find("Diversion: <tel:103>;reason=unconditional;screen=no;privacy=off"),
            std::string::npos)
      << called.messages;
  // The answered call is marked connected.
  EXPECT_NE(f->output().find("Call state for call object"), std::string::npos);
  EXPECT_NE(f->output().find(": connected"), std::string::npos);
}

TEST_F(ringing_program, the_other_registration_hears_completed_elsewhere) {
  registered("102", 5072);
  registered("102", 5073);
  auto first = answering("two-a", 5072);
  auto second = ringing("two-b", 5073);
  settle();
  sipp_run const caller = answered_call("two", "102");
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(first->done().status, 0) << first->done().messages;
  sipp_run const& cancelled = second->done();
  EXPECT_EQ(cancelled.status, 0) << cancelled.messages;
  EXPECT_NE(cancelled.messages.find("Reason: SIP;cause=200;text=\"Call completed elsewhere\""),
            std::string::npos)
      << cancelled.messages;
}

TEST_F(ringing_program, a_refusal_code_of_the_domain_stops_the_other_phone) {
  registered("105", 5074);
  registered("105", 5075);
  auto declining = refusing("urc-a", 5074, "603 Decline", "");
  auto other = ringing("urc-b", 5075);
  settle();
  // 603 is one of the domain's codes: the other phone is cancelled, then the
  // extension counts as unavailable (no mailbox: 480).
  sipp_run const caller = refused_call("urc", "105", "480");
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(declining->done().status, 0) << declining->done().messages;
  sipp_run const& cancelled = other->done();
  EXPECT_EQ(cancelled.status, 0) << cancelled.messages;
  EXPECT_NE(cancelled.messages.find("CANCEL sip:"), std::string::npos) << cancelled.messages;
}

TEST_F(ringing_program, a_redirect_from_the_phone_forwards_as_busy) {
  registered("101", 5071);
  registered("106", 5076);
  auto redirecting = refusing("302-a", 5076, "302 Moved Temporarily",
                              "Contact: <sip:101@localhost>");
  auto target = answering("302-b", 5071);
  settle();
  sipp_run const caller = answered_call("302", "106");
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(redirecting->done().status, 0) << redirecting->done().messages;
  sipp_run const& called = target->done();
  EXPECT_EQ(called.status, 0) << called.messages;
  EXPECT_NE(called.messages.find("Diversion: <tel:106>;reason=user-busy"), std::string::npos)
      << called.messages;
}

TEST_F(ringing_program, no_answer_forwards_after_the_delay) {
  registered("101", 5071);
  registered("107", 5077);
  auto unanswered = ringing("cfn-a", 5077);
  auto target = answering("cfn-b", 5071);
  settle();
  sipp_run const caller = answered_call("cfn", "107");
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(unanswered->done().status, 0) << unanswered->done().messages;
  sipp_run const& called = target->done();
  EXPECT_EQ(called.status, 0) << called.messages;
  EXPECT_NE(called.messages.find("Diversion: <tel:107>;reason=no-answer"), std::string::npos)
      << called.messages;
}

}  // namespace
}  // namespace vantrel
