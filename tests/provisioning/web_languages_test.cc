// The web and audio languages of the system, a domain and an account.
#include "provisioning/web_languages.h"

#include "config/setting_ids.h"
#include "server/hooks.h"
#include "tests/provisioning/provisioning_fixture.h"

namespace vantrel {
namespace {

using namespace testing_provisioning;

class web_languages : public provisioning_test {
 protected:
  void SetUp() override {
    provisioning_test::SetUp();
    accounts_hook.install({.get_extension_value = [](int account, str const& column) {
      return tables::extensions.get(tables::users.get(account, "id").to_int(), column);
    }});
  }
  void TearDown() override { accounts_hook.reset(); }
};

TEST_F(web_languages, each_level_empty_or_set) {
  int const domain = testing_rows::make_domain("lang.example");
  int const account = testing_rows::make_account(domain, "41");
  struct row {
    char const* system;
    char const* audio;
    char const* domain;
    char const* account;
    char const* want_domain;
    char const* want_account;
  };
  row const cases[] = {
      {"", "", "", "", "en", "en"},
      {"fr", "", "", "", "fr", "fr"},
      {"fr", "", "de", "", "de", "de"},
      {"fr", "", "de", "it", "de", "it"},
      {"", "", "", "it", "en", "it"},
  };
  for (row const& c : cases) {
    ctrl_write_registry(setting::language_web, c.system, false);
    ctrl_write_registry(setting::language_audio, c.audio, false);
    tables::domains.set(domain, "lang_web", c.domain);
    testing_rows::set_ext(account, "lang_web", c.account);
    std::string const sys = *c.system ? c.system : "en";
    EXPECT_EQ(s(system_web_language()), sys);
    EXPECT_EQ(s(domain_web_language(domain)), c.want_domain) << c.system << c.domain;
    EXPECT_EQ(s(account_web_language(account)), c.want_account) << c.system << c.account;
    EXPECT_EQ(s(domain_web_language(0)), sys);
    EXPECT_EQ(s(domain_web_language(9999)), sys);  // no such row
    EXPECT_EQ(s(account_web_language(0)), sys);
  }
  ctrl_write_registry(setting::language_audio, "", false);
  EXPECT_EQ(s(system_audio_language()), "en");
  ctrl_write_registry(setting::language_audio, "nl", false);
  EXPECT_EQ(s(system_audio_language()), "nl");
}

}  // namespace
}  // namespace vantrel
