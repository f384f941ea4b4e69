// The certificate page: a PEM pair stored under its first host name and
// type (a mismatched key stores nothing, a second import updates, another
// type adds a row), and a deletion by row id that leaves the store too.
#include "web/forms/certificate_forms.h"

#include <gtest/gtest.h>

#include <string>

#include "config/schema.h"
#include "crypto/cert_store.h"
#include "foundation/file.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_web::s;

str crypto_file(char const* name) {
  return load_file(str((std::string(VANTREL_TEST_DATA) + "/crypto/" + name).c_str()));
}

class cert_env : public testing_forms::forms_env {
 public:
  cert_env() {
    certificate_store::remove(str("web"), str("server.example.test"));
    certificate_store::remove(str("sip"), str("server.example.test"));
  }
  ~cert_env() {
    certificate_store::remove(str("web"), str("server.example.test"));
    certificate_store::remove(str("sip"), str("server.example.test"));
  }
  void post(session::session_t type, std::map<str, str> const& fields) {
    str const id = testing_forms::add_session(type);
    testing_forms::form_request r(id, fields);
    post_file(r.request, str("p.htm"));
  }
};

TEST(web_forms_certificates, import_and_delete) {
  cert_env env;
  str const cert = crypto_file("server.pem");
  str const key = crypto_file("server_key.pem");
  ASSERT_FALSE(cert.empty());
  // A key of another pair: nothing stored.
  env.post(session::administrator, {{"importcert", "1"}, {"type", "web"}, {"public", cert},
                                    {"private", crypto_file("other_key.pem")}});
  EXPECT_EQ(tables::certificates.size(), 0);
  EXPECT_FALSE(has_certificate(str("web"), str("server.example.test")));

  // Twice with one type: one row; another type: a second row.
  for (int i = 0; i < 2; i++)
    env.post(session::administrator,
             {{"importcert", "1"}, {"type", "web"}, {"public", cert}, {"private", key}});
  EXPECT_EQ(tables::certificates.size(), 1);
  env.post(session::admin, {{"importcert", "1"}, {"type", "sip"}, {"public", cert}, {"private", key}});
  ASSERT_EQ(tables::certificates.size(), 2);
  int const row = tables::certificates.find2("subject", "server.example.test", "type", "web");
  ASSERT_NE(row, 0);
  EXPECT_EQ(tables::certificates.get(row, "public"), cert);
  EXPECT_TRUE(has_certificate(str("web"), str("server.example.test")));
  EXPECT_TRUE(has_certificate(str("sip"), str("server.example.test")));

  // A domain administrator imports and deletes nothing; an image click
  // alone carries no row id.
  env.post(session::domain, {{"deletecert", decimal(row)}});
  env.post(session::administrator, {{"deletecert.x", "4"}});
  EXPECT_EQ(tables::certificates.size(), 2);
  env.post(session::administrator, {{"deletecert", decimal(row)}});
  EXPECT_FALSE(tables::certificates.has_row(row));
  EXPECT_FALSE(has_certificate(str("web"), str("server.example.test")));
  EXPECT_TRUE(has_certificate(str("sip"), str("server.example.test")));
  // A row without a subject stays.
  int const bare = tables::certificates.create_row(true);
  env.post(session::administrator, {{"deletecert", decimal(bare)}});
  EXPECT_TRUE(tables::certificates.has_row(bare));
}

}  // namespace
}  // namespace vantrel
