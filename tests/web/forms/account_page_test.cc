// The account page's actions on the page's own account: registrations
// dropped, a phone told to re-check and reboot (only a registration of the
// account itself), one voice message deleted (only the account's).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/schema.h"
#include "sip/registrar/control/neighbours.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;

std::vector<std::string>& notices() {
  static std::vector<std::string> sent;
  return sent;
}

class account_page_env : public testing_forms::forms_env {
 public:
  account_page_env() {
    notices().clear();
    registrar_voicemail_hook.install({
        .send_account_notify = [](int account, int row, str const& event, str const&, str const&) {
          notices().push_back(std::to_string(account) + "|" + std::to_string(row) + "|" +
                              std::string(event.view()));
        },
    });
    a = testing_rows::make_domain("a.example");
    b = testing_rows::make_domain("b.example");
    alice = testing_rows::make_account(a, "100");
    bob = testing_rows::make_account(a, "101");
    alice_phone = registration(alice);
    bob_phone = registration(bob);
  }
  ~account_page_env() { registrar_voicemail_hook.reset(); }
  int registration(int account) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", decimal(account), true);
    return row;
  }
  void post(int domain, int account, std::map<str, str> const& fields) {
    str const id = testing_forms::add_session(
        session::user, {{"domain", decimal(domain)}, {"id", decimal(account)}});
    testing_forms::form_request r(id, fields);
    post_file(r.request, str("p.htm"));
  }
  int a = 0, b = 0, alice = 0, bob = 0, alice_phone = 0, bob_phone = 0;
};

TEST(web_forms_account_page, checksync_only_of_the_accounts_own_registration) {
  struct case_t {
    char const* what;
    bool other_domain;
    bool bobs_phone;
    char const* row;  // null: the registration's id
    bool sent;
  } const cases[] = {
      {"own phone", false, false, nullptr, true},
      {"another account's phone", false, true, nullptr, false},
      {"registration 0", false, false, "0", false},
      {"page of another domain", true, false, nullptr, false},
  };
  for (auto const& c : cases) {
    account_page_env env;
    int const row = c.bobs_phone ? env.bob_phone : env.alice_phone;
    env.post(c.other_domain ? env.b : env.a, env.alice,
             {{"checksync", c.row != nullptr ? str(c.row) : decimal(row)}});
    std::vector<std::string> const expected =
        c.sent ? std::vector<std::string>{std::to_string(env.alice) + "|" + std::to_string(row) +
                                          "|check-sync;reboot=true"}
               : std::vector<std::string>{};
    EXPECT_EQ(notices(), expected) << c.what;
  }
}

TEST(web_forms_account_page, clearreg_and_msgdel_on_the_own_account) {
  account_page_env env;
  env.post(env.b, env.alice, {{"clearreg", "1"}});
  EXPECT_TRUE(tables::registrations.has_row(env.alice_phone));
  env.post(env.a, env.alice, {{"clearreg", "1"}});
  EXPECT_FALSE(tables::registrations.has_row(env.alice_phone));
  EXPECT_TRUE(tables::registrations.has_row(env.bob_phone));

  int const bobs = tables::messages.create_row(false);
  tables::messages.set(bobs, "user", decimal(env.bob), true);
  int const own = tables::messages.create_row(false);
  tables::messages.set(own, "user", decimal(env.alice), true);
  env.post(env.a, env.alice, {{"msgdel", decimal(bobs)}});
  EXPECT_TRUE(tables::messages.has_row(bobs));
  env.post(env.a, env.alice, {{"msgdel", decimal(own)}});
  EXPECT_FALSE(tables::messages.has_row(own));
}

}  // namespace
}  // namespace vantrel
