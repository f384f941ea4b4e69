// Busy lamps and presence through the whole program in a private network
// namespace: phone 102 (SIPp) watches 101's dialogs while 100, whose
// display name is "A&B <x>", calls 101, which rings and answers; a
// presence subscription gets its first document at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/python_run.h"
#include "tests/server/call_util.h"
#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// The bodies of the NOTIFY requests in a SIPp message trace, in order.
std::vector<std::string> notify_bodies(std::string const& trace) {
  std::vector<std::string> out;
  std::string const mark = "message received";
  for (size_t at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1)) {
    size_t const start = trace.find_first_not_of(" \r\n", trace.find('\n', at));
    if (trace.compare(start, 7, "NOTIFY ") != 0) continue;
    size_t const end = trace.find("-----------------------------------------------", start);
    std::string const message = trace.substr(start, end == std::string::npos ? end : end - start);
    size_t body = message.find("\r\n\r\n");
    body = body == std::string::npos ? message.find("\n\n") + 2 : body + 4;
    out.push_back(message.substr(body));
  }
  return out;
}

class presence_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable() || !have_tool("sipp")) GTEST_SKIP() << "needs root, ip, ss and sipp";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    seed_extensions(f.dir, {"100", "101", "102"},
                    "<ring180>true</ring180><log_event_sip>9</log_event_sip>"
                    "<log_event_app>9</log_event_app><log_event_general>9</log_event_general>");
    write_row(f.dir, "extensions", 1,
              "<password>secret100</password><first_name>A&amp;B</first_name>"
              "<display_name>&lt;x&gt;</display_name>",
              4);
    server = std::make_unique<server_process>(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }

  // Phone 102 subscribes to the package from the port and answers
  // `notifies` NOTIFYs.
  sipp_run watch(std::string const& name, std::string const& event, std::string const& accept,
                 int port, int notifies) {
    std::string const step = read_file(std::string(VANTREL_TEST_DATA) + "/sipp/notify_answer.xml");
    std::string steps;
    for (int i = 0; i < notifies; i++) steps += step;
    return sipp(f, name, "subscribe_watch.xml",
                {{"EVENT", event}, {"ACCEPT", accept}, {"<!-- NOTIFIES -->", steps}}, port,
                "127.0.0.1:5060 -timeout 25 -timeout_error -recv_timeout 20000");
  }

  fixture f;
  std::unique_ptr<server_process> server;
};

TEST_F(presence_program, a_presence_subscription_gets_its_document_before_any_call) {
  sipp_run const run = watch("presence", "presence", "application/pidf+xml", 5075, 1);
  EXPECT_EQ(run.status, 0) << run.messages;
  std::string missing;
  EXPECT_TRUE(in_order(run.messages, {"SIP/2.0 200", "NOTIFY sip:", "Event: presence",
                                      "application/pidf+xml", "<basic>open</basic>"},
                       missing))
      << "missing " << missing << "\n" << run.messages;
}

TEST_F(presence_program, a_watcher_sees_the_call_ring_and_be_answered_in_parseable_documents) {
  sipp_run const reg = register_phone(f, "101", 5071);
  ASSERT_EQ(reg.status, 0) << reg.messages;

  sipp_run watcher;
  std::thread w([&] {
    // The empty list, the ringing call, the answered call, the empty list.
    watcher = watch("dialog", "dialog", "application/dialog-info+xml", 5074, 4);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  sipp_run callee;
  std::thread uas([&] {
    callee = sipp(f, "uas", "call_uas.xml", {{"<!-- HANGUP -->", hangup(false, "", "To:[$caller]")}},
                  5071, "-timeout 20 -timeout_error");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  sipp_run const caller = sipp(
      f, "uac", "call_uac.xml",
      {{"From: <sip:41@localhost>", "From: \"A&B <x>\" <sip:100@localhost>"},
       {"40@localhost", "101@localhost"},
       {"username=41 password=secret41", "username=100 password=secret100"},
       {"41@", "100@"},
       {"<!-- HANGUP -->",
        "  <pause milliseconds=\"500\"/>\n" + hangup(true, "[last_From:]", "[last_To:]")}},
      5072, "127.0.0.1:5060 -timeout 20 -timeout_error -recv_timeout 8000");
  uas.join();
  w.join();
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(callee.status, 0) << callee.messages;
  EXPECT_EQ(watcher.status, 0) << watcher.messages;

  // Each body parsed by a real XML parser: "version state state ...".
  std::string const script =
      "import sys, xml.etree.ElementTree as E\n"
      "ns = \"{urn:ietf:params:xml:ns:dialog-info}\"\n"
      "r = E.parse(sys.argv[1]).getroot()\n"
      "print(\" \".join([r.get(\"version\")] + [s.text for s in r.iter(ns + \"state\")]))\n";
  std::vector<std::string> lines;
  for (std::string const& body : notify_bodies(watcher.messages)) {
    std::string out = testing_python::run_python_on(script, body);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    lines.push_back(out);
  }
  ASSERT_EQ(lines.size(), 4u) << watcher.messages;
  std::string states;
  for (size_t i = 0; i < lines.size(); i++) {
    EXPECT_EQ(lines[i].substr(0, lines[i].find(' ')), std::to_string(i + 1)) << lines[i];
    if (lines[i].find(' ') != std::string::npos) states += lines[i].substr(lines[i].find(' '));
  }
  std::string missing;
  EXPECT_TRUE(in_order(states, {" early", " confirmed"}, missing)) << states;
  // The caller's name reached the documents, escaped.
  EXPECT_NE(watcher.messages.find("A&amp;B &lt;x&gt;"), std::string::npos) << watcher.messages;
}

}  // namespace
}  // namespace vantrel
