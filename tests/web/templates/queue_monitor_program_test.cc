// The queue monitor page in two browsers at once, in a private network
// namespace: a python3 caller waits in queue 500 (its one agent has no
// phone), extensions 100 and 300 may watch the queue and each opens the
// monitor page in a headless Chromium of its own. Both pages poll the
// queue's calls view every 2 s; the view is built once per life of its
// cached answer, so over 6 s the two browsers show the same few answers
// (each naming the waiting caller with its waiting time), where answers
// built per request would differ from second to second.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "config/schema.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/server/phone_util.h"
#include "tests/server/sip_program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_browser;

// A number that follows `label` in the text (-1 when it is not there).
int number_after(std::string const& text, std::string const& label) {
  size_t const at = text.find(label);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

TEST(web_templates_queue_monitor_program, two_browsers_see_the_same_cached_answers) {
  if (!usable() || !browser_present()) GTEST_SKIP() << "needs root, ip, ss, python3, chromium, chromium-driver and selenium";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  testing_login::write_login_configuration(f.dir, "");
  testing_login::login_tables_of(f.dir, [] {
    int const local =
        tables::domain_alias.get(tables::domain_alias.find(str("name"), str("localhost")), "domain").to_int();
    for (char const* name : {"100", "300"}) {
      int const alias = tables::user_alias.find2(str("name"), str(name), str("domain"), testing_rows::decimal(local));
      int const row = tables::users.get(tables::user_alias.get(alias, "user").to_int(), "id").to_int();
      tables::extensions.set(row, "password", str("secret") + name);
      tables::extensions.set(row, "showacd", "500");
      tables::extensions.write_row(row, false);
    }
    int const queue = tables::users.get(testing_rows::make_account(local, "500", "acds"), "id").to_int();
    tables::acds.set(queue, "agents", "200");
    tables::acds.set(queue, "all_agents", "200");
    tables::acds.set(queue, "algorithm", "list");
    tables::acds.set(queue, "ringback", "false");
    tables::acds.set(queue, "timeout", "60");
    tables::acds.write_row(queue, false);
  });
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  child_process caller(f.ns,
                       "python3 " + std::string(VANTREL_SOURCE_DIR) +
                           "/tests/data/apps/mailbox_caller.py localhost secret100 500 0 " + f.base.path +
                           "/heard.wav 60 5070",
                       f.base.path + "/caller.txt");
  std::string const profile = f.base.path + "/browsers";
  ASSERT_EQ(::mkdir(profile.c_str(), 0700), 0);
  std::string const out = run("timeout 150 " + f.ns.exec() + "env HOME=" + f.base.path + " /usr/bin/python3 " +
                              VANTREL_SOURCE_DIR + "/tests/web/templates/queue_browser.py " + profile +
                              " http://127.0.0.1:8080 500 6 100 pw100 300 pw300 2>&1");
  EXPECT_NE(out.find("landed /usr_index.htm\nlanded /usr_index.htm\n"), std::string::npos) << out;
  // Each browser saw answers, among them ones the other saw too, and the
  // waiting caller is in them.
  EXPECT_GE(number_after(out, "answers 0 "), 1) << out;
  EXPECT_GE(number_after(out, "answers 1 "), 1) << out;
  EXPECT_GE(number_after(out, "shared "), 1) << out;
  int const distinct = number_after(out, "distinct ");
  EXPECT_GE(distinct, 1) << out;
  EXPECT_LE(distinct, 3) << out;
  EXPECT_NE(out.find("Waiting"), std::string::npos) << out << read_file(f.base.path + "/caller.txt");
  EXPECT_EQ(out.find("console "), std::string::npos) << out;
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
