// JSON actions: the parsing, the rights each list asks for (a refused list
// is 200 "Ok" with an empty body), and which handler runs.
#include "web/server/json_actions.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/web/server/web_test_util.h"
#include "web/server/hooks.h"
#include "web/server/sessions.h"

namespace vantrel {
namespace {

std::string json_called;

void json_record(char const* name, str& reply) {
  json_called = name;
  reply = "[]";
}
void rec_domains(str const&, json const&, int&, str&, str& reply) { json_record("domains", reply); }
void rec_list_trunks(str const&, json const&, int&, str&, str& reply) {
  json_record("list-trunks", reply);
}
void rec_load_trunks(str const&, json const&, int&, str&, str& reply) {
  json_record("load-trunks", reply);
}
void rec_mohs(str const&, json const&, int&, str&, str& reply) { json_record("mohs", reply); }
void rec_cdr(str const&, json const&, int&, str&, str& reply, int count) {
  json_record(count ? "cdr count" : "cdr list", reply);
}
void rec_recordings(str const&, json const&, int&, str&, str& reply, int count) {
  json_record(count ? "recordings count" : "recordings list", reply);
}
void rec_create(str const&, json const& request, int& code, str& text, str&) {
  json_called = "create " + std::string(request.get_member_string(str("name")).view());
  code = 200;
  text = "Ok";
}

TEST(web_server_json_actions, rights_and_dispatch) {
  testing_web::web_env env;
  web_templates_hook.install({.json_load_domains = rec_domains,
                              .json_list_trunks = rec_list_trunks,
                              .json_load_trunks = rec_load_trunks,
                              .json_load_mohs = rec_mohs,
                              .json_cdr_summary = rec_cdr,
                              .json_recordings = rec_recordings});
  web_forms_hook.install({.json_create_domain = rec_create});
  testing_web_server::install_web_server_recorders();
  auto make = [](char const* id, session::session_t type, char const* domain, char const* account) {
    session& s = sessions[str(id)];
    s.type = type;
    if (*domain) s.variables[str("domain")] = domain;
    if (*account) s.variables[str("id")] = account;
  };
  make("admin", session::admin, "", "");
  make("dom4", session::domain, "4", "");
  make("dom0", session::domain, "", "");
  make("user", session::user, "4", "17");
  struct {
    char const* session;
    int rights;
    int connection_domain;
    char const* body;
    int code;
    char const* called;  // "" when no handler ran (reply empty then)
  } const rows[] = {
      {"", 4, 0, R"({"action":"load-domains"})", 200, ""},
      {"user", 4, 0, R"({"action":"load-domains"})", 200, ""},
      {"admin", 4, 0, R"({"action":"load-domains"})", 200, "domains"},
      {"admin", 4, 0, "not json", 404, ""},
      {"admin", 4, 0, R"({"action":1})", 404, ""},
      {"admin", 4, 0, R"(["load-domains"])", 404, ""},
      {"admin", 4, 0, R"({"action":"nope"})", 404, ""},
      // Creating a domain: an administrator's session, or a trusted
      // address without a session; never a domain or user session.
      {"admin", 4, 0, R"({"action":"create-domain","name":"a.example"})", 200, "create a.example"},
      {"", 0, 0, R"({"action":"create-domain","name":"a.example"})", 200, "create a.example"},
      {"", 4, 0, R"({"action":"create-domain","name":"a.example"})", 404, ""},
      {"dom4", 0, 4, R"({"action":"create-domain","name":"a.example"})", 404, ""},
      {"user", 0, 4, R"({"action":"create-domain","name":"a.example"})", 404, ""},
      {"dom4", 4, 4, R"({"action":"list-trunks"})", 200, "list-trunks"},
      {"dom4", 4, 5, R"({"action":"list-trunks"})", 200, ""},
      {"dom0", 4, 0, R"({"action":"list-trunks"})", 200, ""},
      {"admin", 4, 9, R"({"action":"list-trunks"})", 200, "list-trunks"},
      // load-trunks, the music on hold and the call records of a domain:
      // only for who may see the session's domain.
      {"user", 4, 4, R"({"action":"load-trunks"})", 200, ""},
      {"", 4, 0, R"({"action":"load-trunks"})", 200, ""},
      {"dom4", 4, 0, R"({"action":"load-trunks"})", 200, "load-trunks"},
      {"user", 4, 4, R"({"action":"load-mohs","domain":true})", 200, ""},
      {"dom4", 4, 4, R"({"action":"load-mohs","domain":true})", 200, "mohs"},
      {"dom4", 4, 4, R"({"action":"load-mohs"})", 200, ""},
      {"admin", 4, 0, R"({"action":"load-mohs","domain":false})", 200, "mohs"},
      {"user", 4, 4, R"({"action":"count-cdr-summary","domain":true})", 200, ""},
      {"dom4", 4, 4, R"({"action":"count-cdr-summary","domain":true})", 200, "cdr count"},
      {"admin", 4, 0, R"({"action":"load-cdr-summary","start":20,"length":10})", 200, "cdr list"},
      {"dom4", 4, 0, R"({"action":"load-cdr-summary","domain":"true"})", 200, ""},
      // Recordings: the domain's, or a user's own extension.
      {"user", 4, 4, R"({"action":"load-recordings","extension":17})", 200, "recordings list"},
      {"user", 4, 4, R"({"action":"load-recordings","extension":18})", 200, ""},
      {"user", 4, 4, R"({"action":"load-recordings"})", 200, ""},
      {"dom4", 4, 4, R"({"action":"count-recordings"})", 200, "recordings count"},
      // The dictionary answers its own refusals.
      {"user", 4, 4, R"({"action":"dict-load"})", 403, ""},
      {"user", 4, 4, R"({"action":"dict-save","id":"yes","text":"x"})", 403, ""},
  };
  for (auto const& r : rows) {
    http_request connection;
    connection.session_id = r.session;
    connection.domain = r.connection_domain;
    json_called.clear();
    int code = 200;
    str text("Ok");
    str reply;
    handle_json_action(connection, r.rights, str(r.body), code, text, reply);
    std::string const where = std::string(r.session) + " " + r.body;
    EXPECT_EQ(code, r.code) << where;
    EXPECT_EQ(testing_web::s(text), r.code == 200   ? "Ok"
                                    : r.code == 403 ? "Forbidden"
                                                    : "Not Found")
        << where;
    EXPECT_EQ(json_called, r.called) << where;
    if (!*r.called) {
      EXPECT_TRUE(reply.empty()) << where;
    }
  }
  web_templates_hook.reset();
  web_forms_hook.reset();
}

}  // namespace
}  // namespace vantrel
