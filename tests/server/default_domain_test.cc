// First start: the default domain, the built-in certificate authorities and
// the address-book numbers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "admin/install.h"
#include "config/settings.h"
#include "crypto/cert_store.h"
#include "crypto/x509.h"
#include "foundation/file.h"
#include "server/default_domain.h"
#include "server/hooks.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/server/server_test_util.h"

namespace vantrel {
namespace {

using testing_config::s;

struct hooks_reset {
  ~hooks_reset() {
    backup_hook.reset();
    clients_hook.reset();
    cti_hook.reset();
    accounts_hook.reset();
  }
};

int restores = 0;
str fetched_url;

TEST(server_default_domain, first_domain) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  hooks_reset reset;
  set_setting_defaults();
  declare_tables();
  // The domain is made by administration's save_domain, as in the program.
  install_admin_hooks();
  str const old_default = default_config_file_name;

  // No domain and no default archive to restore: "localhost" is created.
  ensure_default_domain();
  ASSERT_EQ(tables::domains.size(), 1);
  EXPECT_EQ(s(tables::domains.get(tables::domains.first_id(), "name")), "localhost");
  // Its name is an alias row too: the default domain is found by it.
  int const alias = tables::domain_alias.find("name", "localhost");
  ASSERT_NE(alias, 0);
  EXPECT_EQ(tables::domain_alias.get(alias, "domain").to_int(), tables::domains.first_id());
  EXPECT_EQ(tables::domain_alias.size(), 1);
  // With a domain nothing happens, even with a default archive.
  backup_hook.install({.restore_default_config = [] {
    restores++;
    return 1;
  }});
  default_config_file_name = "default.tar";
  ensure_default_domain();
  EXPECT_EQ(restores, 0);
  EXPECT_EQ(tables::domains.size(), 1);

  // Without domains the archive is restored, unless sys_name is set.
  tables::domains.clear();
  tables::domain_alias.clear();
  ensure_default_domain();
  EXPECT_EQ(restores, 1);
  EXPECT_EQ(tables::domains.size(), 0);
  ctrl_write_setting(setting::sys_name, "pbx1");
  ensure_default_domain();
  EXPECT_EQ(restores, 1);
  EXPECT_EQ(tables::domains.size(), 1);
  ctrl_write_setting(setting::sys_name, "");

  // On request: the archive when there is one, "localhost" otherwise, even
  // with other domains; a URL is fetched and nothing is created at once.
  testing_server::make_domain("other.example.com");
  create_default_domain(str());
  EXPECT_EQ(restores, 2);
  default_config_file_name = "";
  tables::domains.clear();
  tables::domain_alias.clear();
  testing_server::make_domain("other.example.com");
  create_default_domain(str());
  EXPECT_EQ(tables::domains.count("name", "localhost"), 1);
  clients_hook.install(
      {.http_client_get_url = [](int, str const&, str const& url,
                                 void (*)(str const&, int, str const&)) { fetched_url = url; }});
  cti_hook.install({.on_config_available = [](str const&, int, str const&) {}});
  create_default_domain("https://config.example.net/pbx.xml");
  EXPECT_EQ(s(fetched_url), "https://config.example.net/pbx.xml");
  EXPECT_EQ(tables::domains.size(), 2);
  default_config_file_name = old_default;
}

// A process stopped while making the default domain (here: right after the
// domain's row id is taken, before its row is written) leaves nothing behind,
// so the next start makes the domain again under the same id instead of a
// domain 2 beside a missing domain 1.
TEST(server_default_domain, stop_while_making_it_leaves_no_trace) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  pid_t const child = fork();
  if (child == 0) {
    accounts_hook.install({.save_domain = [](str const&, str const&) -> int {
      (void)tables::domains.create_row(false);
      _exit(0);
    }});
    ensure_default_domain();
    _exit(1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(file_exists("domains/index.txt"));

  declare_tables();
  install_admin_hooks();
  ensure_default_domain();
  ASSERT_EQ(tables::domains.size(), 1);
  EXPECT_EQ(tables::domains.first_id(), 1);
  EXPECT_TRUE(file_exists("domains/1.xml"));
  EXPECT_FALSE(file_exists("domains/2.xml"));
}

TEST(server_default_domain, built_in_authorities) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  certificate_store::init();
  using tables::certificates;

  // A row without a subject goes; a fresh table gets the public roots once.
  int const blank = certificates.create_row(false);
  certificates.set(blank, "subject", " \t", true);
  install_builtin_certificates();
  EXPECT_FALSE(certificates.has_row(blank));
  EXPECT_EQ(certificates.size(), builtin_server_ca_count);
  for (int id = certificates.first_id(); id != 0; id = certificates.next_id(id)) {
    EXPECT_EQ(s(certificates.get(id, "type")), "server");
    EXPECT_TRUE(has_certificate("server", certificates.get(id, "subject"))) << s(certificates.get(id, "subject"));
  }
  EXPECT_EQ(certificates.count("subject", "GlobalSign Root CA"), 1);
  EXPECT_EQ(certificates.count("subject", "Go Daddy Class 2 Certification Authority"), 1);
  install_server_ca(builtin_server_cas[0]);
  EXPECT_EQ(certificates.size(), builtin_server_ca_count);
  install_server_ca("not a certificate");
  EXPECT_EQ(certificates.size(), builtin_server_ca_count);

  // One row with a subject is enough: nothing built in is added again.
  certificates.clear();
  int const own = certificates.create_row(false);
  certificates.set(own, "public", builtin_server_cas[1]);
  certificates.set(own, "type", "client");
  certificates.set(own, "subject", "Mine", true);
  install_builtin_certificates();
  EXPECT_EQ(certificates.size(), 1);
  EXPECT_TRUE(has_certificate("client", "Mine"));
}

// The built-in chain is taken by clients whose clock is behind ours: every
// certificate of it became valid years ago and stays valid for years.
TEST(server_default_domain, built_in_chain_valid_from_the_past) {
  str_list const chain = pem_decode_blocks(certificate_store::builtin_certificate_pem(),
                                           "BEGIN CERTIFICATE", "END CERTIFICATE");
  ASSERT_EQ(chain.size(), 2u);
  int64_t const now = time(nullptr);
  int64_t const year = 365 * 86400;
  for (str const& der : chain) {
    x509_fields const f = read_x509(der);
    int64_t const from = asn1_time_to_seconds(f.not_before_tag, f.not_before);
    int64_t const until = asn1_time_to_seconds(f.not_after_tag, f.not_after);
    EXPECT_GT(from, 0);
    EXPECT_LE(from, now - year) << s(f.not_before);
    EXPECT_GE(until, now + 10 * year) << s(f.not_after);
  }
}

TEST(server_default_domain, address_book_numbers) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  using tables::adrbook;
  int const a = adrbook.create_row(false);
  adrbook.set(a, "display_number", "+49 (30) 123-45/6.7", true);
  int const gap = adrbook.create_row(true);
  adrbook.delete_row(gap);
  int const b = adrbook.create_row(false);
  adrbook.set(b, "display_number", "100");
  adrbook.set(b, "number", "100", true);
  renormalize_address_book();
  EXPECT_EQ(s(adrbook.get(a, "number")), "+49301234567");
  EXPECT_FALSE(adrbook.row_dirty(a));
  EXPECT_EQ(s(adrbook.get(b, "number")), "100");
}

}  // namespace
}  // namespace vantrel
