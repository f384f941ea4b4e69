// Call records of the running program on their way to collectors that are
// not always there, in a private network namespace: a JSON, a SOAP and a
// TCP-line collector that are down for the first calls and come up later
// receive every record once, in order; a collector that takes the
// connection and never answers does not hold up the records of the others.
// Python3 phones 100 and 101 make the calls (each leg is one record).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "tests/routing/records/records_program_util.h"
#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using testing_program::fixture;
using testing_program::peer_process;
using testing_program::read_file;
using testing_program::run;

std::string const delivery_collector = VANTREL_SOURCE_DIR "/tests/fixtures/post_collector.py";
std::string const delivery_lines = VANTREL_TEST_DATA "/routing/tcp_lines.py";

// What the three collectors kept, one line per record in the order
// received: "json|soap|tcp primary-call-id call-id"; then whether the JSON
// records came in the order of their end times.
char const records_reader[] = R"(
import ast, json, sys, xml.dom.minidom
def text(doc, name):
    nodes = doc.getElementsByTagName(name)
    return nodes[0].firstChild.data if nodes and nodes[0].firstChild else ""
ends = []
for line in open(sys.argv[1]):
    path, ctype, action, body = line.rstrip("\n").split("\t", 3)
    body = ast.literal_eval(body)
    if path == "/cdr":
        j = json.loads(body)
        print("json", j["PrimaryCallID"], j["CallID"])
        ends.append(j["TimeEnd"])
    else:
        doc = xml.dom.minidom.parseString(body)
        print("soap", text(doc, "PrimaryCallID"), text(doc, "CallID"))
for line in open(sys.argv[2], newline=""):
    print("tcp", line.rstrip("\r\n"))
print("order", "by end" if ends == sorted(ends) else "other")
)";

size_t count_lines(std::string const& text) { return std::count(text.begin(), text.end(), '\n'); }

// The records of one kind from the reader's output, without the kind.
std::vector<std::string> records_of(std::string const& kept, std::string const& kind) {
  std::vector<std::string> out;
  std::istringstream lines(kept);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(kind + " ", 0) == 0) out.push_back(line.substr(kind.size() + 1));
  }
  return out;
}

// A fresh folder with the installation's collectors, and the calls.
class record_delivery_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_program::usable() || system("python3 -c '' 2>/dev/null") != 0)
      GTEST_SKIP() << "needs root, ip, ss and python3";
    ASSERT_TRUE(f.ns.usable());
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
  }
  // `collectors` as `soap_cdr_adr`, the client's log at 9 and `more`.
  void configure(std::string const& collectors, std::function<void()> const& more) {
    testing_records_program::write_call_configuration(f.dir, collectors, [&](int, int) {
      ctrl_write_setting(setting::log_event_webclient, str("9"));
      more();
    });
  }
  // 100 calls 101; two legs, two records.
  void call() {
    std::string const said = testing_records_program::recorded_call(f, out);
    EXPECT_EQ(said.substr(0, said.find("rtp sent")), "register 101 200\nanswered 200\nbye 200\n")
        << said;
    ::unlink((out + "/connected").c_str());
  }
  fixture f;
  std::string const out = f.base.path + "/out";
};

// Regression: records for a JSON, SOAP or TCP-line collector that was down
// when the call ended were dropped for good.
TEST_F(record_delivery_program, collectors_down_for_the_first_calls_get_every_record_once) {
  configure("json://127.0.0.1:8081/cdr soap:127.0.0.1:8081/soap cdr:127.0.0.1:12000",
            [] { ctrl_write_setting(setting::cdr_format, str("$(primary_call_id) $i")); });
  testing_program::server_process server(f.ns, f.dir);
  ASSERT_TRUE(testing_program::wait_sip(f.ns)) << f.output();

  // Two calls while nothing listens.
  for (int i = 0; i < 2; i++) call();
  std::string const posts = f.base.path + "/posts.txt";
  std::string const lines = f.base.path + "/lines.txt";
  peer_process collector(f, {"python3", delivery_collector, "8081", posts},
                         f.base.path + "/collector.txt");
  peer_process listener(f, {"python3", delivery_lines, "12000", lines}, f.base.path + "/listener.txt");
  ASSERT_TRUE(collector.wait_for("ready 8081", 20)) << collector.output();
  ASSERT_TRUE(listener.wait_for("ready 12000", 20)) << listener.output();
  // A third call once they are up.
  call();

  // Six records each: two JSON and SOAP posts per leg, one line per leg.
  for (int i = 0; i < 300 && (count_lines(read_file(posts)) < 12 ||
                              count_lines(read_file(lines)) < 6);
       i++) {
    usleep(100000);
  }
  usleep(500000);  // nothing more comes
  std::string const kept =
      run("python3 -c '" + std::string(records_reader) + "' " + posts + " " + lines + " 2>&1");
  std::vector<std::string> const json = records_of(kept, "json");
  std::vector<std::string> const soap = records_of(kept, "soap");
  std::vector<std::string> const tcp = records_of(kept, "tcp");
  ASSERT_EQ(json.size(), 6u) << kept << f.output();
  // The same records in the same order everywhere, each once, the calls
  // one after the other.
  EXPECT_EQ(soap, json) << kept;
  EXPECT_EQ(tcp, json) << kept;
  std::set<std::string> const distinct(json.begin(), json.end());
  EXPECT_EQ(distinct.size(), 6u) << kept;
  std::vector<std::string> primaries;
  for (std::string const& r : json) {
    std::string const primary = r.substr(0, r.find(' '));
    if (primaries.empty() || primaries.back() != primary) primaries.push_back(primary);
  }
  EXPECT_EQ(primaries.size(), 3u) << kept;
  EXPECT_NE(kept.find("order by end"), std::string::npos) << kept;
}

// Takes connections on its port and never answers; prints "open N" for
// each connection it holds and "closed N" when the peer gives one up.
char const stalled_collector[] = R"PY(
import socket, sys, threading
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', int(sys.argv[1])))
listener.listen(16)
print('ready', flush=True)
n = 0
def hold(conn, i):
    while conn.recv(65536):
        pass
    print('closed %d' % i, flush=True)
while True:
    conn, _ = listener.accept()
    n += 1
    print('open %d' % n, flush=True)
    threading.Thread(target=hold, args=(conn, n), daemon=True).start()
)PY";

// Regression: one HTTP client thread served every request in turn, so a
// collector that never answered held every other collector's records for
// `web_client_delay` per request.
TEST_F(record_delivery_program, a_stalled_collector_does_not_hold_up_the_others) {
  // The stalled collector stands first; its exchanges wait a minute.
  configure("json://127.0.0.1:8091/stalled json://127.0.0.1:8081/cdr cdr:127.0.0.1:12000",
            [] { ctrl_write_setting(setting::web_client_delay, str("60")); });
  std::ofstream(f.base.path + "/stalled.py") << stalled_collector;
  std::string const posts = f.base.path + "/posts.txt";
  std::string const lines = f.base.path + "/lines.txt";
  peer_process stalled(f, {"python3", f.base.path + "/stalled.py", "8091"},
                       f.base.path + "/stalled.txt");
  peer_process collector(f, {"python3", delivery_collector, "8081", posts},
                         f.base.path + "/collector.txt");
  peer_process listener(f, {"python3", delivery_lines, "12000", lines}, f.base.path + "/listener.txt");
  ASSERT_TRUE(stalled.wait_for("ready", 20)) << stalled.output();
  ASSERT_TRUE(collector.wait_for("ready 8081", 20)) << collector.output();
  ASSERT_TRUE(listener.wait_for("ready 12000", 20)) << listener.output();
  testing_program::server_process server(f.ns, f.dir);
  ASSERT_TRUE(testing_program::wait_sip(f.ns)) << f.output();

  call();
  // Both legs' records reach the healthy collectors within a second of the
  // call's end, while the stalled one still holds its first connection.
  auto const ended = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000 && (count_lines(read_file(posts)) < 2 ||
                               count_lines(read_file(lines)) < 2);
       i++) {
    usleep(20000);
  }
  auto const waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - ended)
                          .count();
  EXPECT_EQ(count_lines(read_file(posts)), 2u) << read_file(posts) << f.output();
  EXPECT_EQ(count_lines(read_file(lines)), 2u) << read_file(lines);
  EXPECT_LT(waited, 1000) << f.output();
  std::string const held = stalled.output();
  EXPECT_NE(held.find("open 1"), std::string::npos) << held;
  EXPECT_EQ(held.find("closed 1"), std::string::npos) << held;
}

}  // namespace
}  // namespace vantrel
