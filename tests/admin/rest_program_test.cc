// The REST interface of the running program in a private network
// namespace, driven by curl with the cookies of real log-ins: one table of
// requests (session, method, path, body) with the status, the content type
// and what jq reads from the answer; python3's json reads the global
// settings; the changes are on disk after the stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/server/program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// localhost and pbx.example (also tenant.example) with extension 100 of
// localhost and the administrator "dadmin" of pbx.example; the system
// administrator has no password.
void write_rest_configuration(std::string const& dir) {
  set_setting_defaults();
  enciphered_values_seen = false;  // this folder gets a column key of its own
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(dir.c_str()), 0);
  ctrl_run_mutex.lock("rest_program", __LINE__);
  declare_tables();
  {
    using namespace testing_rows;
    int const local = make_domain("localhost");
    int const pbx = make_domain("pbx.example");
    int const alias = tables::domain_alias.create_row(false);
    tables::domain_alias.set(alias, "domain", decimal(pbx));
    tables::domain_alias.set(alias, "name", "tenant.example", true);
    tables::domains.set(pbx, "max_calls", "5");
    tables::domains.write_row(pbx, false);
    int const account = make_account(local, "100");
    int const extension = tables::users.get(account, "id").to_int();
    tables::extensions.set(extension, "web_pass", "pw100");
    tables::extensions.write_row(extension, false);
    int const admin = tables::admins.create_row(false);
    tables::admins.set(admin, "name", "dadmin");
    tables::admins.set(admin, "domain", decimal(pbx));
    tables::admins.set(admin, "password", "dpw");
    tables::admins.set(admin, "email", "d@pbx.example");
    tables::admins.write_row(admin, false);
    ctrl_write_setting(setting::log_event_webserver, str("9"));
    (void)save_config();
  }
  ctrl_run_mutex.unlock("rest_program", __LINE__);
  ASSERT_EQ(chdir(old), 0);
}

std::string rest_element(std::string const& file, std::string const& name) {
  std::smatch m;
  if (!std::regex_search(file, m, std::regex("<" + name + "( [^>]*)?>([^<]*)</" + name + ">")))
    return "";
  return m[2];
}

bool rest_tools_present() {
  return system("curl --version >/dev/null 2>&1") == 0 && system("jq --version >/dev/null 2>&1") == 0 &&
         system("python3 -c 'import json' >/dev/null 2>&1") == 0;
}

struct rest_row {
  std::string name;
  std::string jar;  // "admin", "domain", "user" or "" (no session)
  std::string method;
  std::string path;
  std::string body;    // sent from a file when not empty
  std::string status;  // "200 application/json"
  std::string jq;      // a jq filter on the answer ("" none)
  std::string read;    // what it prints (jq -c -r)
};

TEST(admin_rest_program, curl_jq_and_python) {
  if (!usable() || !rest_tools_present()) GTEST_SKIP() << "needs root, ip, ss, curl, jq, python3";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_rest_configuration(f.dir);
  std::string const out = f.base.path + "/out";
  mkdir(out.c_str(), 0700);
  std::string const random_before = rest_element(read_file(f.dir + "/pbx.xml"), "random");

  std::string const json = "200 application/json";
  std::vector<rest_row> const rows = {
      {"get", "admin", "GET", "rest/domain/pbx.example/config", "", json,
       "[.data.primary, (.data.alias|join(\",\")), .data.admins[0].email, .data.max_calls]",
       R"(["pbx.example","pbx.example,tenant.example","d@pbx.example","5"])"},
      {"get_unknown", "admin", "GET", "rest/domain/typo.example/config", "", json, ".data.primary",
       "localhost"},
      {"put_unknown", "admin", "PUT", "rest/domain/typo.example/config", R"({"data":{"max_calls":"1"}})",
       "404 ", "", ""},
      {"delete", "admin", "DELETE", "rest/domain/pbx.example/config", "", "404 ", "", ""},
      // The primary name leaves the names: the first new one takes its
      // place.
      {"put", "admin", "PUT", "rest/domain/TENANT.example/config",
       R"({"data":{"alias":["tenant.example","New.Example"],"max_calls":"7",)"
       R"("admins":[{"name":"dadmin","phone":"42"}]}})",
       json, ".", "{}"},
      {"get_after", "admin", "GET", "rest/domain/new.example/config", "", json,
       "[.data.primary, (.data.alias|join(\",\")), .data.admins[0].email, .data.admins[0].phone, "
       ".data.max_calls]",
       R"(["tenant.example","tenant.example,new.example","","42","7"])"},
      {"get_old_name", "admin", "GET", "rest/domain/pbx.example/config", "", json, ".data.primary",
       "localhost"},
      {"domain_admin", "domain", "GET", "rest/domain/new.example/config", "", "403 ", "", ""},
      {"user", "user", "GET", "rest/system/config", "", "403 ", "", ""},
      {"no_session", "", "PUT", "rest/system/config", R"({"session_timeout":"1"})", "403 ", "", ""},
      {"system_put", "admin", "PUT", "rest/system/config",
       R"({"Session_Timeout":"777","random":"00000000000000000000000000000000","no_such":"1"})", json,
       ".", "{}"},
      {"system", "admin", "GET", "rest/system/config", "", json, ".session_timeout", "777"},
  };

  std::string script = "cd " + out + "\nU=http://127.0.0.1:8080\n"
      "login() {\n"
      "  curl -s -m 10 -c $1.jar -b $1.jar -o /dev/null $U/login.htm\n"
      "  curl -s -m 10 -c $1.jar -b $1.jar -H \"Host: $2\" -o /dev/null --data \"$3\" $U/login.htm\n"
      "}\n"
      "login admin 127.0.0.1 'login=1&login_account=admin&login_password=' &\n"
      "login domain pbx.example 'login=1&login_account=dadmin&login_password=dpw' &\n"
      "login user 127.0.0.1 'login=1&login_account=100&login_password=pw100' &\n"
      "wait\n: > none.jar\n";
  for (rest_row const& r : rows) {
    if (!r.body.empty()) std::ofstream(out + "/" + r.name + ".in") << r.body;
    script += "curl -s -m 10 -b " + (r.jar.empty() ? std::string("none") : r.jar) + ".jar -X " +
              r.method + (r.body.empty() ? "" : " --data-binary @" + r.name + ".in") + " -o " + r.name +
              ".body -w '%{http_code} %{content_type}' $U/" + r.path + " > " + r.name + ".code\n";
  }
  std::ofstream(f.base.path + "/rest.sh") << script;
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
    run("timeout 60 " + f.ns.exec() + "sh " + f.base.path + "/rest.sh");
    server.stop(SIGTERM);
  }

  for (rest_row const& r : rows) {
    EXPECT_EQ(read_file(out + "/" + r.name + ".code"), r.status) << r.name;
    std::string const body = out + "/" + r.name + ".body";
    if (r.jq.empty()) {
      EXPECT_EQ(read_file(body), "") << r.name;
    } else {
      std::string read = run("jq -c -r '" + r.jq + "' " + body + " 2>&1");
      if (!read.empty() && read.back() == '\n') read.pop_back();
      EXPECT_EQ(read, r.read) << r.name << ": " << read_file(body);
    }
  }
  // python3 reads the settings: every named setting but the six secrets.
  std::string const checked = run(
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "s={\"ip_snmp_community\",\"pw_pass\",\"random\",\"presence_auth_token\",\"email_pass\",\"provpass\"}; "
      "print(len(d), sorted(s & set(d)), all(isinstance(v, str) for v in d.values()))' " +
      out + "/system.body 2>&1");
  EXPECT_EQ(checked, "244 [] True\n");

  // On disk after the stop: the domain's new names and limits, the setting,
  // and the key of the encrypted columns as it was.
  std::string const domain = read_file(f.dir + "/domains/2.xml");
  EXPECT_EQ(rest_element(domain, "name"), "tenant.example") << domain;
  EXPECT_EQ(rest_element(domain, "max_calls"), "7") << domain;
  std::string const settings = read_file(f.dir + "/pbx.xml");
  EXPECT_EQ(rest_element(settings, "session_timeout"), "777");
  EXPECT_EQ(rest_element(settings, "random"), random_before);
  EXPECT_FALSE(random_before.empty());
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
