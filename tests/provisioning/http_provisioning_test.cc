// The HTTP provisioning server through the web dispatcher on a loopback
// connection: anonymous and credential-guarded catalogue files, the four
// ways to name the accounts (MAC in the name, header, query parameter, MAC
// password), the content types, and the logged-in web user who vouches
// only for the accounts it may act on.
#include "provisioning/http_provisioning.h"

#include <gtest/gtest.h>

#include "admin/accounts/account_settings.h"
#include "config/branding.h"
#include "config/setting_ids.h"
#include "foundation/encoding.h"
#include "foundation/text_helpers.h"
#include "web/server/hooks.h"
#include "web/server/sessions.h"
#include "provisioning/install.h"
#include "provisioning/pnp_catalogue.h"
#include "tests/web/server/web_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_rows::set_ext;
using testing_web::s;

char const* const http_catalogue =
    "<plug-and-play>"
    "<file name=\"open.cfg\"><pattern>open.cfg</pattern><anonymous>true</anonymous>"
    "<protocol>http</protocol></file>"
    "<file name=\"open.xml\"><pattern>open.xml</pattern><anonymous>true</anonymous>"
    "<protocol>http</protocol></file>"
    "<file name=\"guarded.cfg\"><pattern>guarded.cfg</pattern><protocol>http</protocol></file>"
    "<file name=\"p-mac.cfg\"><pattern>p############.cfg</pattern><macpos>1</macpos>"
    "<protocol>http</protocol></file>"
    "<file name=\"tls.cfg\"><pattern>tls.cfg</pattern><anonymous>true</anonymous>"
    "<protocol>https</protocol></file>"
    "</plug-and-play>";

std::string basic_credentials(char const* user_and_password) {
  return "Basic " + s(base64_encode(str(user_and_password), 0));
}

class http_provisioning : public ::testing::Test {
 protected:
  void SetUp() override {
    install_provisioning_hooks();
    clear_pnp_catalogue();
    load_pnp_vendors(http_catalogue);
    home_ = testing_rows::make_domain("home.example");
    other_ = testing_rows::make_domain("other.example");
    alice_ = testing_rows::make_account(home_, "100");
    set_ext(alice_, "web_pass", "alice-pass");
    stranger_ = testing_rows::make_account(other_, "300");
    template_row("open.cfg", "[open|{account}|{attribute authorization}]");
    template_row("open.xml", "<x/>");
    template_row("guarded.cfg", "[guarded|{account}|{attribute authorization}]");
    template_row("p-mac.cfg", "[mac|{account}]");
  }
  void TearDown() override {
    clear_pnp_catalogue();
    web_provisioning_hook.reset();
  }
  static void template_row(char const* name, char const* content) {
    int const row = tables::webpages.create_row(false);
    tables::webpages.set(row, "name", name);
    tables::webpages.set(row, "content", content);
  }
  // The answer to a GET of the path with the extra header lines.
  std::string get(std::string const& path, std::string const& headers = "") {
    return testing_web::dispatch_now(
        peer_, "GET " + path + " HTTP/1.1\r\nHost: home.example\r\n" + headers + "\r\n");
  }
  // A session logged in as the type, with one page variable.
  static std::string cookie_of(session::session_t type, char const* variable, int value) {
    session s;
    s.type = type;
    s.variables[str(variable)] = decimal(value);
    str const id = new_session_id();
    sessions[id] = s;
    return "Cookie: session=" + testing_web::s(id) + "\r\n";
  }

  testing_web::web_env env_;
  testing_web::web_peer peer_;
  int home_ = 0, other_ = 0, alice_ = 0, stranger_ = 0;
};

bool has(std::string const& text, std::string const& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(http_provisioning, answers_by_entry_and_credentials) {
  int const row = tables::macs.create_row(false);
  tables::macs.set(row, "adr", "0004F20000AA");
  tables::macs.set(row, "user", decimal(alice_));
  tables::macs.set(row, "pass", "phone-pass", true);
  std::string const realm = "\"" + s(get_brand_text(setting::app_product)) + "\"";
  struct row_t {
    char const* what;
    std::string path;
    std::string headers;
    std::vector<std::string> parts;  // all in the answer
    std::string absent;              // never in the answer
  } const rows[] = {
      {"anonymous", "/prov/open.cfg", "",
       {"200 Ok", "Content-Type: text/plain", "no-cache", "[open||]"}, "WWW-Authenticate"},
      {"XML", "/prov/open.xml", "", {"200 Ok", "Content-Type: text/xml", "<x/>"}, "text/plain"},
      {"guarded without credentials", "/prov/guarded.cfg", "", {"401", realm}, "[guarded"},
      {"wrong password", "/prov/guarded.cfg",
       "Authorization: " + basic_credentials("100@home.example:wrong") + "\r\n",
       {"400 Check Authorization", "Check the password settings on your device"},
       "WWW-Authenticate"},
      {"account password", "/prov/guarded.cfg",
       "Authorization: " + basic_credentials("100@home.example:alice-pass") + "\r\n",
       {"200 Ok", "[guarded|100|]"}, "401"},
      {"MAC password", "/prov/guarded.cfg",
       "Authorization: " + basic_credentials("0004F20000AA:phone-pass") + "\r\n", {"200 Ok", "[guarded|100|"},
       "401"},
      {"authorization parameter, not echoed",
       "/prov/guarded.cfg?authorization=" + s(url_encode(str(basic_credentials("100@home.example:alice-pass").c_str()))), "",
       {"200 Ok", "[guarded|100|]"}, "Basic"},
      {"not in the catalogue", "/prov/nothing.cfg", "", {"404 Not Found", "nothing.cfg not found"},
       "200 Ok"},
      {"https only over plain HTTP", "/prov/tls.cfg", "", {"404 Not Found"}, "200 Ok"},
  };
  for (auto const& r : rows) {
    std::string const answer = get(r.path, r.headers);
    for (auto const& part : r.parts) EXPECT_TRUE(has(answer, part)) << r.what << "\n" << answer;
    EXPECT_FALSE(has(answer, r.absent)) << r.what << "\n" << answer;
  }
}

TEST_F(http_provisioning, mac_in_the_name_binds_without_credentials) {
  set_ext(alice_, "mac", "$");
  std::string const answer = get("/prov/p0004f2000001.cfg");
  EXPECT_TRUE(has(answer, "200 Ok")) << answer;
  EXPECT_TRUE(has(answer, "[mac|100]")) << answer;
  EXPECT_EQ(s(get_extension_value(alice_, "mac")), "0004F2000001");
}

// A known phone whose window is closed: only a web user that may act on its
// account gets the file without credentials.
TEST_F(http_provisioning, logged_in_user_vouches_only_for_its_accounts) {
  set_account_setting(alice_, "mac", "0004F2000001");
  struct row_t {
    char const* what;
    std::string cookie;
    bool served;
  } const rows[] = {
      {"nobody", "", false},
      {"administrator of another domain", cookie_of(session::domain, "domain", other_), false},
      {"user of another domain", cookie_of(session::user, "id", stranger_), false},
      {"administrator of the domain", cookie_of(session::domain, "domain", home_), true},
      {"the account's user", cookie_of(session::user, "id", alice_), true},
  };
  for (auto const& r : rows) {
    std::string const answer = get("/prov/p0004f2000001.cfg", r.cookie);
    EXPECT_EQ(has(answer, "[mac|100]"), r.served) << r.what << "\n" << answer;
    if (!r.served) {
      EXPECT_TRUE(has(answer, "401")) << r.what << "\n" << answer;
    }
  }
  EXPECT_EQ(s(get_extension_value(alice_, "pnp_open")), "");
}

}  // namespace
}  // namespace vantrel
