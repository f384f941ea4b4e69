// The extension status report through the whole program, in a private
// network namespace: a python3 phone registers as 100 and the registration
// change reaches a python3 http.server at `extension_status_url` as the
// JSON document (its member "user" written twice), which python3's json
// reads back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/server/phone_util.h"
#include "tests/server/program_util.h"
#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// The shared collector keeps each POST as one line: path, Content-Type,
// SOAPAction and the body, tab-separated.
std::string const post_collector = std::string(VANTREL_SOURCE_DIR) + "/tests/fixtures/post_collector.py";

char const status_reader[] = R"(
import ast, json, sys
for line in open(sys.argv[1]):
    path, ctype, action, body = line.rstrip("\n").split("\t", 3)
    text = ast.literal_eval(body)
    d = json.loads(text)
    print(path, ctype, d["action"], text.count("\"user\": "), d["domain"], d["registrations"],
          " ".join(r["address"] for r in d["regtable"]))
    break
)";

TEST(extension_status_program, a_registration_posts_the_status) {
  if (!usable() || !have_tool("python3")) GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  set_setting_defaults();
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(f.dir.c_str()), 0);
  {
    testing_config::ctrl_lock lock;
    declare_tables();
    int const domain = testing_rows::make_domain("localhost");
    int const row = tables::users.get(testing_rows::make_account(domain, "100"), "id").to_int();
    tables::extensions.set(row, "password", str("secret100"));
    tables::extensions.write_row(row, false);
    ctrl_write_setting(setting::extension_status_url, str("http://127.0.0.1:8082/status"));
    (void)save_config();
  }
  ASSERT_EQ(chdir(old), 0);
  std::string const posts = f.base.path + "/posts.txt";
  peer_process sink(f, {"python3", post_collector, "8082", posts}, f.base.path + "/collector.txt");
  ASSERT_TRUE(sink.wait_for("ready 8082", 20)) << sink.output();
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const phone_log = f.base.path + "/phone.txt";
  child_process phone(f.ns,
                      "python3 " + std::string(VANTREL_SOURCE_DIR) +
                          "/tests/data/apps/mwi_phone.py localhost 100 secret100 5100 - " +
                          f.base.path + "/notifies.txt 3",
                      phone_log);
  for (int i = 0; i < 100 && read_file(posts).empty(); i++) usleep(100000);
  std::string const kept =
      run("python3 -c '" + std::string(status_reader) + "' " + posts + " 2>&1");
  EXPECT_EQ(kept, "/status application/json extension-status 2 localhost 1 udp:127.0.0.1:5100\n")
      << kept << read_file(posts) << read_file(phone_log) << f.output();
}

}  // namespace
}  // namespace vantrel
