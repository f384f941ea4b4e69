// The running program's LDAP port in a private network namespace: ldapsearch
// binds and searches 1,000 extensions (in clear and after StartTLS), and a
// python3 raw-socket client sends what no phone should.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/table.h"
#include "tests/server/program_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

bool tools_present() {
  return system("ldapsearch -VV >/dev/null 2>&1") == 0 &&
         system("python3 --version >/dev/null 2>&1") == 0;
}

// localhost with the extensions 100 to 1099 (web password "secret" and the
// number), each with a first and a family name.
void write_directory(std::string const& dir) {
  set_setting_defaults();
  enciphered_values_seen = false;
  testing_login::login_tables_of(dir, [] {
    using namespace testing_rows;
    int const local = make_domain("localhost");
    row_batch batch;  // the row files written together at its end
    for (int n = 100; n < 1100; n++) {
      int const account = make_account(local, decimal(n).c_str());
      int const row = tables::users.get(account, "id").to_int();
      tables::extensions.set(row, "web_pass", str("secret") + decimal(n));
      tables::extensions.set(row, "first_name", "Ext");
      tables::extensions.set(row, "display_name", decimal(n));
      tables::extensions.write_row(row, false);
    }
    (void)save_config();
  });
}



TEST(clients_ldap_program, ldapsearch_and_raw_clients) {
  if (!usable() || !tools_present()) {
    GTEST_SKIP() << "needs root, ip, ss, ldapsearch (ldap-utils), python3 and the built program";
  }
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_directory(f.dir);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 2345)) << f.output();
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();

  // The client's own settings stay out: no ldap.conf, no home files.
  std::string const search = "cd / && HOME=/nonexistent LDAPNOINIT=1 timeout 20 " + f.ns.exec() +
                             "ldapsearch -LLL -o nettimeout=5 -l 5 -x -H ldap://127.0.0.1:2345 ";
  std::string const ok = run(search +
                             "-D 'cn=100,dc=localhost' -w secret100 -b '' '(telephoneNumber=10*)' "
                             "cn telephoneNumber 2>&1; echo exit=$?");
  EXPECT_EQ(count_of(ok, "\ndn: ") + (ok.rfind("dn: ", 0) == 0 ? 1 : 0), 110) << ok.substr(0, 800);
  EXPECT_NE(ok.find("telephoneNumber: 100\n"), std::string::npos);
  EXPECT_NE(ok.find("telephoneNumber: 1099\n"), std::string::npos);
  EXPECT_EQ(ok.find("telephoneNumber: 110\n"), std::string::npos);
  EXPECT_NE(ok.find("exit=0"), std::string::npos)
      << ok.substr(ok.size() > 400 ? ok.size() - 400 : 0);

  std::string const wrong =
      run(search + "-D 'cn=100,dc=localhost' -w wrong -b '' '(cn=*)' cn 2>&1; echo exit=$?");
  EXPECT_EQ(wrong.find("dn: "), std::string::npos) << wrong;
  EXPECT_EQ(wrong.find("exit=0"), std::string::npos) << wrong;

  std::string const five = run(search +
                               "-z 5 -D 'localhost\\100' -w secret100 -b '' "
                               "'(&)' cn 2>&1; echo exit=$?");
  EXPECT_EQ(count_of(five, "dn: "), 5) << five;

  // StartTLS (TLS 1.2 here; LDAP still takes 1.0); the program made its own
  // certificate at its first start.
  std::string const tls =
      run("cd / && HOME=/nonexistent LDAPTLS_REQCERT=never LDAPTLS_PROTOCOL_MIN=3.1 "
          "LDAPTLS_CIPHER_SUITE='NORMAL:+VERS-TLS1.0:+RSA:+AES-128-CBC:+SHA1' timeout 20 " +
          f.ns.exec() +
          "ldapsearch -LLL -o nettimeout=5 -l 5 -x -ZZ -H ldap://127.0.0.1:2345 "
          "-D 'cn=101,dc=localhost' -w secret101 -b '' '(telephoneNumber=1011)' cn 2>&1; "
          "echo exit=$?");
  EXPECT_NE(tls.find("dn: Ext 1011"), std::string::npos) << tls << f.output();
  EXPECT_NE(tls.find("exit=0"), std::string::npos) << tls;

  std::map<std::string, std::string> const got =
      lines_by_name(run("timeout 60 " + f.ns.exec() + "python3 " + std::string(VANTREL_TEST_DATA) +
                        "/clients/ldap_raw.py 2345 8080 'cn=100,dc=localhost' secret100 2>&1"));
  std::map<std::string, std::string> const want = {
      {"search_without_bind", "no answer"},
      {"starttls_pipelined", "bind 61, then 78"},
      {"length_ffffffff", "closed"},
      {"length_0x87", "closed"},
      {"and_1000_deep", "65"},
      {"truncated_sequence", "open 0 bytes"},
      {"http_after", "HTTP/1.1 200 Ok"},
  };
  for (auto const& [name, result] : want) {
    auto const it = got.find(name);
    EXPECT_TRUE(it != got.end() && it->second == result)
        << name << ": " << (it == got.end() ? "(missing)" : it->second);
  }
}

}  // namespace
}  // namespace vantrel
