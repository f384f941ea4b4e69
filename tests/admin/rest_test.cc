// The REST interface through the web dispatcher: which requests reach which
// resource and in which order the path, the session and the method are
// checked; the exact GET text; what each kind of PUT changes in the rows and
// tells the engine; the system settings without their secrets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/trunks/trunk_engine.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/json.h"
#include "tests/fixtures/admin_recorders.h"
#include "tests/web/server/web_test_util.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_domain;
using strings = std::vector<std::string>;

constexpr char const* admin_id = "aaaaaaaaaaaaaaaaaaaa";
constexpr char const* domain_admin_id = "dddddddddddddddddddd";
constexpr char const* user_id = "uuuuuuuuuuuuuuuuuuuu";

void add_rest_admin(int domain, char const* name, char const* password, char const* email) {
  int const row = tables::admins.create_row(false);
  tables::admins.set(row, "domain", decimal(domain));
  tables::admins.set(row, "name", name);
  tables::admins.set(row, "password", password);
  tables::admins.set(row, "email", email);
  tables::admins.set(row, "phone", "555");
  tables::admins.write_row(row, false);
}

void add_rest_alias(int domain, char const* name) {
  int const row = tables::domain_alias.create_row(false);
  tables::domain_alias.set(row, "domain", decimal(domain));
  tables::domain_alias.set(row, "name", name, true);
}

// localhost (the default domain), pbx.example (also tenant.example) with
// two administrators, a trunk and limits, other.example (also
// taken.example); sessions of the three types.
class rest_fixture {
 public:
  rest_fixture() {
    testing_admin::install_admin_recorders();
    testing_config::start_log_capture();
    local = make_domain("localhost");
    pbx = make_domain("pbx.example");
    add_rest_alias(pbx, "tenant.example");
    other = make_domain("other.example");
    add_rest_alias(other, "taken.example");
    add_rest_admin(pbx, "ann", "oldpw", "ann@x");
    add_rest_admin(pbx, "bob", "bobpw", "bob@x");
    add_rest_admin(other, "olga", "opw", "o@x");
    tables::domains.set(pbx, "max_calls", "10");
    tables::domains.set(pbx, "max_regs", "20");
    tables::domains.write_row(pbx, false);
    int const trunk = tables::trunks.create_row(false);
    tables::trunks.set(trunk, "domain", decimal(pbx));
    tables::trunks.set(trunk, "name", "carrier");
    tables::trunks.write_row(trunk, false);
    for (auto const& [id, type] : {std::pair{admin_id, session::administrator},
                                   std::pair{domain_admin_id, session::domain},
                                   std::pair{user_id, session::user}}) {
      session made;
      made.type = type;
      made.variables[str("domain")] = decimal(pbx);
      sessions[str(id)] = made;
    }
    (void)testing_admin::take_calls();
  }
  ~rest_fixture() { testing_admin::reset_admin_recorders(); }

  // The answer's status line and body.
  std::pair<std::string, std::string> ask(std::string const& method, std::string const& path,
                                          std::string const& body = "",
                                          char const* session_id = admin_id) {
    std::string request = method + " /" + path + " HTTP/1.1\r\nHost: pbx.example\r\n";
    if (session_id) request += std::string("Cookie: session=") + session_id + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string const answer = testing_web::dispatch_now(peer, request);
    size_t const head_end = answer.find("\r\n\r\n");
    return {answer.substr(0, answer.find("\r\n")),
            head_end == std::string::npos ? "" : answer.substr(head_end + 4)};
  }

  strings aliases(int domain) const {
    strings out;
    for (int row : tables::domain_alias.search("domain", decimal(domain), table_max_row_id, 0, false))
      out.push_back(s(tables::domain_alias.get(row, "name")));
    return out;
  }
  // "name password email phone" of each administrator of the domain.
  strings admins(int domain) const {
    strings out;
    for (int row : tables::admins.search("domain", decimal(domain), table_max_row_id, 0, false)) {
      out.push_back(s(tables::admins.get(row, "name")) + " " + s(tables::admins.get(row, "password")) +
                    " " + s(tables::admins.get(row, "email")) + " " +
                    s(tables::admins.get(row, "phone")));
    }
    return out;
  }

  testing_web::web_env env;
  testing_web::web_peer peer;
  int local = 0, pbx = 0, other = 0;
};

std::string const pbx_config =
    "{\"data\":{\"primary\":\"pbx.example\",\"alias\":[\"pbx.example\",\"tenant.example\"],"
    "\"admins\":[{\"name\":\"ann\",\"email\":\"ann@x\",\"phone\":\"555\"},"
    "{\"name\":\"bob\",\"email\":\"bob@x\",\"phone\":\"555\"}],"
    "\"max_extensions\":\"\",\"max_attendants\":\"\",\"max_callingcards\":\"\",\"max_hunts\":\"\","
    "\"max_hoots\":\"\",\"max_srvflags\":\"\",\"max_ivrnodes\":\"\",\"max_acds\":\"\","
    "\"max_conferences\":\"\",\"max_colines\":\"\",\"max_calls\":\"10\",\"max_regs\":\"20\"}}";

TEST(admin_rest, resources_sessions_and_methods) {
  rest_fixture f;
  struct row {
    char const* method;
    char const* path;
    char const* session_id;
    char const* status;
    char const* primary;  // of the domain answered ("" when no domain JSON)
  } const rows[] = {
      {"GET", "rest/domain/pbx.example/config", admin_id, "HTTP/1.1 200 Ok", "pbx.example"},
      {"GET", "rest/domain/tenant.example/config?x=1", admin_id, "HTTP/1.1 200 Ok", "pbx.example"},
      {"GET", "rest/DOMAIN/Other.Example/CONFIG", admin_id, "HTTP/1.1 200 Ok", "other.example"},
      {"GET", "rest//domain///pbx.example/config/extra", admin_id, "HTTP/1.1 200 Ok", "pbx.example"},
      // An unknown name reads the default domain; a change needs the name.
      {"GET", "rest/domain/typo.example/config", admin_id, "HTTP/1.1 200 Ok", "localhost"},
      {"PUT", "rest/domain/typo.example/config", admin_id, "HTTP/1.1 404 notfound", ""},
      // The connection has no domain yet.
      {"GET", "rest/domain/self/config", admin_id, "HTTP/1.1 404 notfound", ""},
      {"GET", "rest/domain/pbx.example", admin_id, "HTTP/1.1 404 notfound", ""},
      {"GET", "rest/domain/pbx.example/other", admin_id, "HTTP/1.1 404 notfound", ""},
      {"GET", "rest/system", admin_id, "HTTP/1.1 404 notfound", ""},
      {"GET", "rest/accounts/config", admin_id, "HTTP/1.1 404 notfound", ""},
      {"DELETE", "rest/domain/pbx.example/config", admin_id, "HTTP/1.1 404 notfound", ""},
      {"POST", "rest/system/config", admin_id, "HTTP/1.1 404 notfound", ""},
      // Other session types: refused once the resource exists, whatever
      // the method.
      {"GET", "rest/domain/pbx.example/config", domain_admin_id, "HTTP/1.1 403 Permission Denied", ""},
      {"PUT", "rest/domain/pbx.example/config", domain_admin_id, "HTTP/1.1 403 Permission Denied", ""},
      {"DELETE", "rest/system/config", user_id, "HTTP/1.1 403 Permission Denied", ""},
      {"GET", "rest/system/config", nullptr, "HTTP/1.1 403 Permission Denied", ""},
      {"PUT", "rest/domain/typo.example/config", user_id, "HTTP/1.1 404 notfound", ""},
      {"GET", "rest/domain/pbx.example/nothing", user_id, "HTTP/1.1 404 notfound", ""},
  };
  std::string const change = "{\"data\":{\"max_calls\":\"99\",\"admins\":[],\"alias\":[\"x.example\"]}}";
  for (row const& r : rows) {
    auto const [status, body] = f.ask(r.method, r.path, r.method == std::string("PUT") ? change : "",
                                      r.session_id);
    EXPECT_EQ(status, r.status) << r.method << " " << r.path;
    if (*r.primary) {
      EXPECT_EQ(s(json(str(body.c_str())).get_member_object("data").get_member_string("primary")),
                r.primary)
          << r.path;
    } else {
      EXPECT_EQ(body, "") << r.method << " " << r.path;
    }
  }
  // No refused request changed anything or told the engine.
  EXPECT_EQ(f.ask("GET", "rest/domain/pbx.example/config").second, pbx_config);
  EXPECT_EQ(s(tables::domains.get(f.local, "max_calls")), "");
  EXPECT_EQ(f.aliases(f.local), strings{"localhost"});
  EXPECT_EQ(testing_admin::take_calls(), strings{});
  EXPECT_TRUE(logged("REST: Unsupported call for domain admins"));

  // "self" is the connection's domain once it has one.
  f.peer.connection().domain = f.other;
  auto const [status, body] = f.ask("GET", "rest/domain/self/config");
  EXPECT_EQ(status, "HTTP/1.1 200 Ok");
  EXPECT_NE(body.find("\"admins\":[{\"name\":\"olga\",\"email\":\"o@x\",\"phone\":\"555\"}]"),
            std::string::npos)
      << body;
}

TEST(admin_rest, domain_changes) {
  std::string const strong = "Kq7#mZ2!pW";
  struct row {
    std::string what;
    std::string body;
    std::string primary;
    strings aliases;
    strings admins;
    std::string max_calls;
    strings engine;
  };
  strings const names_kept = {"pbx.example", "tenant.example"};
  strings const admins_kept = {"ann oldpw ann@x 555", "bob bobpw bob@x 555"};
  strings const told = {"engine:ReplicateDomains", "engine:SetupTrunk"};
  std::vector<row> const rows = {
      {"limits: strings only", R"({"data":{"max_calls":"25","max_regs":30,"max_hunts":"2"}})",
       "pbx.example", names_kept, admins_kept, "25", {}},
      {"no admins member keeps them", R"({"data":{"max_calls":"11"}})", "pbx.example", names_kept,
       admins_kept, "11", {}},
      {"empty admins deletes them", R"({"data":{"admins":[]}})", "pbx.example", names_kept, {}, "10", {}},
      // ann keeps her password and loses her phone; bob is gone; carl
      // has a weak password, dora a strong one; bad entries are skipped.
      {"admins replaced",
       R"({"data":{"admins":[{"name":"ann","email":"new@x"},{"name":"carl","password":"abc"},)"
       R"({"name":"dora","password":")" + strong + R"(","phone":"7"},{"name":""},5,)"
       R"({"name":"dora","email":"d@x"}]}})",
       "pbx.example", names_kept, {"ann oldpw new@x ", "dora " + strong + " d@x "}, "10", {}},
      {"admin password changed unchecked", R"({"data":{"admins":[{"name":"bob","password":"x"}]}})",
       "pbx.example", names_kept, {"bob x  "}, "10", {}},
      // Lower-cased, taken and invalid names skipped, a repeat stored once.
      {"names replaced",
       R"({"data":{"alias":["PBX.Example","new.example","taken.example","bad name",7,"new.example"]}})",
       "pbx.example", {"pbx.example", "new.example"}, admins_kept, "10", told},
      {"no valid name keeps the names", R"({"data":{"alias":["taken.example","",null]}})",
       "pbx.example", names_kept, admins_kept, "10", {}},
      {"empty names keep the names", R"({"data":{"alias":[]}})", "pbx.example", names_kept,
       admins_kept, "10", {}},
      // The primary name must stay one of the domain's names.
      {"primary dropped from the names", R"({"data":{"alias":["fresh.example","tenant.example"]}})",
       "fresh.example", {"fresh.example", "tenant.example"}, admins_kept, "10", told},
      {"primary chosen among the names", R"({"data":{"primary":"TENANT.example"}})", "tenant.example",
       names_kept, admins_kept, "10", told},
      {"primary of another domain", R"({"data":{"primary":"taken.example"}})", "pbx.example",
       names_kept, admins_kept, "10", {}},
      {"primary after the new names",
       R"({"data":{"alias":["pbx.example","b.example"],"primary":"b.example"}})", "b.example",
       {"pbx.example", "b.example"}, admins_kept, "10", told},
      {"empty body", "", "pbx.example", names_kept, admins_kept, "10", {}},
      {"not an object", "[1,2]", "pbx.example", names_kept, admins_kept, "10", {}},
      {"data not an object", R"({"data":"x"})", "pbx.example", names_kept, admins_kept, "10", {}},
  };
  for (row const& r : rows) {
    rest_fixture f;
    tables::trunks.set_change_callback(on_trunk_changed);
    auto const [status, body] = f.ask("PUT", "rest/domain/tenant.example/config", r.body);
    tables::trunks.set_change_callback(nullptr);
    EXPECT_EQ(status, "HTTP/1.1 200 Ok") << r.what;
    EXPECT_EQ(body, "{}") << r.what;
    EXPECT_EQ(s(tables::domains.get(f.pbx, "name")), r.primary) << r.what;
    EXPECT_EQ(f.aliases(f.pbx), r.aliases) << r.what;
    EXPECT_EQ(f.admins(f.pbx), r.admins) << r.what;
    EXPECT_EQ(s(tables::domains.get(f.pbx, "max_calls")), r.max_calls) << r.what;
    EXPECT_EQ(s(tables::domains.get(f.pbx, "max_regs")), "20") << r.what;
    EXPECT_EQ(testing_admin::take_calls(), r.engine) << r.what;
    // The other domains are untouched.
    EXPECT_EQ(f.aliases(f.other), (strings{"other.example", "taken.example"})) << r.what;
    EXPECT_EQ(f.admins(f.other), strings{"olga opw o@x 555"}) << r.what;
    EXPECT_EQ(f.aliases(f.local), strings{"localhost"}) << r.what;
  }
}

TEST(admin_rest, system_settings) {
  rest_fixture f;
  char const* const secrets[] = {"ip_snmp_community", "pw_pass", "random", "presence_auth_token",
                                 "email_pass", "provpass"};
  for (char const* secret : secrets) ctrl_write_setting(setting_index(str(secret)), str("secret-value"));
  ctrl_write_setting(setting::session_timeout, str("600"));

  auto const [status, body] = f.ask("GET", "rest/system/config");
  EXPECT_EQ(status, "HTTP/1.1 200 Ok");
  json const settings{str(body.c_str())};
  ASSERT_EQ(settings.get_type(), json::type_object) << body;
  EXPECT_EQ(s(settings.get_member_string("session_timeout")), "600");
  EXPECT_EQ(body.find("secret-value"), std::string::npos);
  for (char const* secret : secrets) EXPECT_EQ(settings.get_map().count(str(secret)), 0u) << secret;
  EXPECT_EQ(settings.get_map().size(), 250u - 6u);  // the named slots

  // Keys in any letter case; values that are not strings store nothing;
  // unknown keys and the key of the encrypted columns are left alone.
  std::string const change =
      R"({"SESSION_Timeout":"900","pw_pass":"newhash","password_policy":5,"no_such_setting":"1",)"
      R"("random":"0123456789abcdef"})";
  EXPECT_EQ(f.ask("PUT", "rest/system/config", change), (std::pair<std::string, std::string>{
                                                             "HTTP/1.1 200 Ok", "{}"}));
  EXPECT_EQ(s(ctrl_read_registry(setting::session_timeout)), "900");
  EXPECT_EQ(s(ctrl_read_registry(setting::pw_pass)), "newhash");
  EXPECT_EQ(s(ctrl_read_registry(setting::password_policy)), "");
  EXPECT_EQ(s(ctrl_read_registry(setting::random)), "secret-value");
  EXPECT_TRUE(logged("REST: The key of the encrypted columns is not changed"));
  // The settings file holds the change.
  EXPECT_NE(testing_config::read_bytes("pbx.xml").find("900"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
