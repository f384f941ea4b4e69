// Call records of the running program reach an HTTP collector: a python3
// phone 100 calls 101, they talk briefly and 100 hangs up; each leg's
// record goes out as a JSON post and as a SOAP post through the queued HTTP
// client to a python3 http.server in the same private network namespace,
// which keeps every request. The bodies are read back with python3's json
// and xml parsers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/server/program_util.h"
#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// The shared collector keeps each POST as one line: path, Content-Type,
// SOAPAction and the body, tab-separated.
std::string const post_collector = std::string(VANTREL_SOURCE_DIR) + "/tests/fixtures/post_collector.py";

// Checks what the collector kept: per path the content type and whether
// every body parses (JSON with its string members, SOAP as XML).
char const post_reader[] = R"(
import ast, json, sys, xml.dom.minidom
seen = {}
for line in open(sys.argv[1]):
    path, ctype, action, body = line.rstrip("\n").split("\t", 3)
    body = ast.literal_eval(body)
    if path == "/cdr":
        members = len(json.loads(body))
        kind = "json %d" % (members > 20)
    else:
        doc = xml.dom.minidom.parseString(body)
        kind = "xml " + doc.documentElement.localName
    key = "%s %s %s %s" % (path, ctype, action, kind)
    seen[key] = seen.get(key, 0) + 1
for k in sorted(seen):
    print(k, seen[k])
)";

void write_posting_configuration(std::string const& dir) {
  set_setting_defaults();
  enciphered_values_seen = false;  // this folder gets a column key of its own
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(dir.c_str()), 0);
  {
    testing_config::ctrl_lock lock;
    declare_tables();
    int const domain = testing_rows::make_domain("localhost");
    for (char const* name : {"100", "101"}) {
      int const row = tables::users.get(testing_rows::make_account(domain, name), "id").to_int();
      tables::extensions.set(row, "password", str("sip") + name);
      tables::extensions.write_row(row, false);
    }
    ctrl_write_setting(setting::log_event_webclient, str("9"));
    ctrl_write_setting(setting::soap_cdr_adr, "json://127.0.0.1:8081/cdr soap:127.0.0.1:8081/soap");
    (void)save_config();
  }
  ASSERT_EQ(chdir(old), 0);
}

TEST(routing_records_posts_program, json_and_soap_posts_reach_the_collector) {
  if (!usable() || system("python3 -c '' 2>/dev/null") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_posting_configuration(f.dir);
  std::string const out = f.base.path + "/out";
  mkdir(out.c_str(), 0700);
  std::string const posts = f.base.path + "/posts.txt";
  peer_process sink(f, {"python3", post_collector, "8081", posts}, f.base.path + "/collector.txt");
  ASSERT_TRUE(sink.wait_for("ready 8081", 20)) << sink.output();
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    std::string const call =
        run("cd " + out + " && timeout 30 " + f.ns.exec() + "python3 " +
            std::string(VANTREL_TEST_DATA) + "/web/recorded_call.py localhost sip100 sip101 " +
            out + "/connected " + out + "/stop 1 2>&1");
    EXPECT_EQ(call.substr(0, call.find("rtp sent")), "register 101 200\nanswered 200\nbye 200\n")
        << call;
    // Two legs, a JSON and a SOAP post each.
    auto lines = [&] {
      std::string const text = read_file(posts);
      return std::count(text.begin(), text.end(), '\n');
    };
    for (int i = 0; i < 100 && lines() < 4; ++i) usleep(100000);
    server.stop(SIGTERM);
  }
  std::string const kept = run("python3 -c '" + std::string(post_reader) + "' " + posts + " 2>&1");
  EXPECT_EQ(kept,
            "/cdr application/json None json 1 2\n"
            "/soap text/xml Trunk-CDR xml Envelope 2\n")
      << kept << read_file(posts) << f.output();
}

}  // namespace
}  // namespace vantrel
