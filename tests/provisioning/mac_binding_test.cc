// Binding phones to accounts by MAC address: known addresses and their
// provisioning windows (and who may skip them), the three markers of new
// addresses, and the trusted address an open window leaves behind.
#include "provisioning/mac_binding.h"

#include <functional>

#include "admin/accounts/account_settings.h"
#include "cti/access.h"
#include "foundation/timestamp.h"
#include "net/address_list.h"
#include "sip/registrar/control/accounts.h"
#include "tests/provisioning/template_fixture.h"
#include "web/server/sessions.h"

namespace vantrel {
namespace {

using namespace testing_provisioning;
using testing_rows::decimal;
using testing_rows::set_ext;
using testing_config::has_line;

str const phone_ip("\x0a\x00\x00\x05", 4);  // 10.0.0.5
char const* const phone_mac = "0004F2000001";

class mac_binding : public provisioning_test {
 public:
  void SetUp() override {
    provisioning_test::SetUp();
    install_entry(accounts_hook, &accounts_hooks::get_extension_value, get_extension_value);
    bw_clear();
    home_ = testing_rows::make_domain("home.example");
    other_ = testing_rows::make_domain("other.example");
  }
  void TearDown() override { accounts_hook.reset(); }

  int account(char const* name, char const* mac = "", int domain = 0) {
    int const a = testing_rows::make_account(domain ? domain : home_, name);
    if (*mac) set_ext(a, "mac", mac);
    return a;
  }
  // A phone already bound to the account, its window opening `seconds`
  // from now (none for 0).
  int known(char const* name, int seconds) {
    int const a = account(name);
    set_account_setting(a, "mac", phone_mac);
    if (seconds) set_ext(a, "pnp_open", (rtimestamp::now() + sec_to_ns(seconds)).to_hex().c_str());
    return a;
  }
  int by_name(char const* name) {
    for (int id = tables::users.first_id(); id; id = tables::users.next_id(id))
      if (get_user_name(id) == name && get_user_domain(id) == home_) return id;
    return 0;
  }
  std::vector<std::string> names(std::vector<int> const& accounts) {
    std::vector<std::string> out;
    for (int a : accounts) out.push_back(s(get_user_name(a)));
    return out;
  }

  int home_ = 0;
  int other_ = 0;
};

session make_session(session::session_t type, char const* variable, int value) {
  session s;
  s.type = type;
  if (variable) s.variables[str(variable)] = decimal(value);
  return s;
}

TEST_F(mac_binding, accounts_by_known_address_and_markers) {
  struct row {
    char const* what;
    std::function<void(mac_binding&)> setup;
    std::vector<std::string> bound;
    char const* stored_mac_of;  // an account whose `mac` holds the phone's afterwards
  };
  row const rows[] = {
      {"known, window closed", [](mac_binding& t) { t.known("100", 0); }, {}, nullptr},
      {"known, window past", [](mac_binding& t) { t.known("100", -5); }, {}, nullptr},
      {"known, window open", [](mac_binding& t) { t.known("100", 60); }, {"100"}, nullptr},
      {"two \"$\"", [](mac_binding& t) { t.account("101", "$"), t.account("100", "$"); },
       {"100", "101"}, "101"},
      {"\"*\" takes the first name", [](mac_binding& t) { t.account("41", "*"), t.account("40", "*"); },
       {"40"}, "40"},
      {"registered \"?\" skipped",
       [](mac_binding& t) {
         int const a = t.account("50", "?");
         int const r = tables::registrations.create_row(false);
         tables::registrations.set(r, "tuser", decimal(a));
         tables::registrations.set(r, "event", "");
       },
       {}, nullptr},
      {"free \"?\" for this request", [](mac_binding& t) { t.account("51", "?"); }, {"51"}, nullptr},
      {"\"$\" of another domain", [](mac_binding& t) { t.account("100", "$", t.other_); }, {}, nullptr},
      {"\"$\" before \"*\"", [](mac_binding& t) { t.account("30", "*"), t.account("31", "$"); },
       {"31"}, "31"},
  };
  for (auto const& r : rows) {
    for (table* each : {&tables::macs, &tables::users, &tables::user_alias, &tables::extensions,
                        &tables::domains, &tables::domain_alias, &tables::registrations})
      each->clear();
    SetUp();
    r.setup(*this);
    (void)log_lines();
    std::vector<int> const got = bind_mac_accounts(home_, str(phone_mac).to_lower(), phone_ip, nullptr);
    EXPECT_EQ(names(got), r.bound) << r.what;
    if (r.stored_mac_of) {
      int const a = by_name(r.stored_mac_of);
      EXPECT_EQ(s(get_extension_value(a, "mac")), phone_mac) << r.what;
      EXPECT_TRUE(has_line(log_lines(), "3 TFTP: Bound (permanent) " + std::string(phone_mac) +
                                            " to " + s(get_user_uri(a, 0))))
          << r.what;
    }
  }
}

TEST_F(mac_binding, open_window_moves_on_and_trusts_the_phone) {
  int const a = known("100", 60);
  ASSERT_EQ(bind_mac_accounts(home_, str(phone_mac), phone_ip, nullptr), std::vector<int>{a});
  int64_t const left = rtimestamp_diff_ns(rtimestamp::from_hex(get_extension_value(a, "pnp_open")),
                                          rtimestamp::now());
  EXPECT_GT(left, sec_to_ns(pnp_window_extension - 5));
  EXPECT_LE(left, sec_to_ns(pnp_window_extension));
  int const row = tables::accesslist.find2("adr", "10.0.0.5", "mask", "32");
  ASSERT_NE(row, 0);
  EXPECT_EQ(s(tables::accesslist.get(row, "type")), "true");
  EXPECT_EQ(bw_lookup(phone_ip, bw_family_sip), 1);
  EXPECT_EQ(bw_lookup(phone_ip, bw_family_web), 1);

  // A closed window changes nothing and trusts nobody.
  str const other_ip("\x0a\x00\x00\x06", 4);
  set_ext(a, "pnp_open", "");
  EXPECT_TRUE(bind_mac_accounts(home_, str(phone_mac), other_ip, nullptr).empty());
  EXPECT_EQ(s(get_extension_value(a, "pnp_open")), "");
  EXPECT_EQ(bw_lookup(other_ip, bw_family_web), 0);
}

TEST_F(mac_binding, blocked_address_stays_blocked) {
  bw_add_source(phone_ip, 32, 0, bw_family_web);
  int const a = known("100", 60);
  EXPECT_EQ(bind_mac_accounts(home_, str(phone_mac), phone_ip, nullptr), std::vector<int>{a});
  EXPECT_EQ(bw_lookup(phone_ip, bw_family_web), -1);
  EXPECT_EQ(bw_lookup(phone_ip, bw_family_sip), 0);
  EXPECT_EQ(tables::accesslist.size(), 0);
}

// A logged-in web user skips the window only for accounts it may act on;
// the markers of another domain are never reached through a known address.
TEST_F(mac_binding, web_user_vouches_only_for_its_own_accounts) {
  int const a = known("100", 0);
  int const neighbour = account("102");
  int const stranger = testing_rows::make_account(other_, "100");
  struct row {
    char const* what;
    session s;
    bool bound;
  } const rows[] = {
      {"administrator", make_session(session::administrator, nullptr, 0), true},
      {"domain administrator of the account", make_session(session::domain, "domain", home_), true},
      {"domain administrator of another domain", make_session(session::domain, "domain", other_),
       false},
      {"the account's user", make_session(session::user, "id", a), true},
      {"a user of the same domain", make_session(session::user, "id", neighbour), false},
      {"a user of another domain", make_session(session::user, "id", stranger), false},
  };
  for (auto const& r : rows) {
    std::vector<int> const got = bind_mac_accounts(other_, str(phone_mac), phone_ip, &r.s);
    EXPECT_EQ(got.size(), r.bound ? 1u : 0u) << r.what;
    EXPECT_EQ(s(get_extension_value(a, "pnp_open")), "") << r.what;
  }
  EXPECT_EQ(tables::accesslist.size(), 0);
}

TEST_F(mac_binding, empty_address_binds_nothing) {
  account("100", "$");
  EXPECT_TRUE(bind_mac_accounts(home_, str(), phone_ip, nullptr).empty());
  EXPECT_EQ(s(get_extension_value(tables::users.last_id(), "mac")), "$");
}

}  // namespace
}  // namespace vantrel
