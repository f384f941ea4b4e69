// The certificate store: keys, fallback to the default, import and remove,
// and the default chain read from files of the working folder.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "tests/crypto/tls_test_support.h"

using namespace vantrel;
using namespace tls_test;

TEST(cert_store, keys_and_fallback) {
  certificate_store::init();
  EXPECT_EQ(certificate_key(str("default"), str("Anything")), str("default"));
  EXPECT_EQ(certificate_key(str("domain"), str("Example.COM")), str("domain example.com"));

  // No entry of its own: the domain gets the default certificate.
  EXPECT_FALSE(has_certificate(str("domain"), str("none.example")));
  certificate fallback = get_certificate(str("domain"), str("none.example"));
  EXPECT_EQ(fallback.get_domain().front(), str("100000000001"));
  EXPECT_FALSE(fallback.get_key_d().empty());
  EXPECT_TRUE(get_certificate(str("server"), str("none.example")).empty());

  // Case of the domain does not matter, the type's does.
  ASSERT_FALSE(certificate_store::import("domain", "WWW.Example.Test", load("server_chain.pem"),
                                         load("server_key.pem"))
                   .empty());
  EXPECT_TRUE(has_certificate(str("domain"), str("www.example.test")));
  EXPECT_FALSE(has_certificate(str("Domain"), str("www.example.test")));

  // A key of another certificate leaves the earlier entry in place.
  EXPECT_TRUE(certificate_store::import("domain", "www.example.test", load("v1.pem"),
                                        load("server_key.pem"))
                  .empty());
  EXPECT_EQ(get_certificate(str("domain"), str("www.example.test")).get_cert().size(), 2u);

  certificate_store::remove("domain", "www.example.test");
  EXPECT_FALSE(has_certificate(str("domain"), str("www.example.test")));
  certificate_store::remove("domain", "never.there");

  // Removing the default puts the default back.
  (void)certificate_store::import("default", "", load("v1.pem"), load("v1_key.pem"));
  EXPECT_EQ(get_certificate(str("default"), str()).get_domain().front(), str("v1.example.test"));
  certificate_store::remove("default", "whatever");
  EXPECT_EQ(get_certificate(str("default"), str()).get_domain().front(), str("100000000001"));
}

TEST(cert_store, builtin_default_has_the_described_form) {
  str_list chain = pem_decode_blocks(certificate_store::builtin_certificate_pem(),
                                     "BEGIN CERTIFICATE", "END CERTIFICATE");
  ASSERT_EQ(chain.size(), 2u);
  certificate c;
  ASSERT_EQ(certificate_from_pem(c, str("domain"), certificate_store::builtin_certificate_pem(),
                                 certificate_store::builtin_private_key_pem()),
            1);
  EXPECT_EQ(c.get_modulo().length(), 128);
  EXPECT_EQ(c.get_domain().front().length(), 12);
}

TEST(cert_store, default_chain_from_files_of_the_working_folder) {
  char folder_template[] = "/tmp/vantrel_cert_store_XXXXXX";
  char* folder = mkdtemp(folder_template);
  ASSERT_NE(folder, nullptr);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder), 0);
  auto write_file = [](char const* name, str const& content, mode_t mode) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.get_bytes(), content.length()), content.length());
    close(fd);
    chmod(name, mode);
  };
  write_file("default_certificate.pem", load("v1.pem"), 0644);
  write_file("default_private_key.pem", load("v1_key.pem"), 0644);
  {
    // A key file that others may read is refused: the built-in pair is used.
    log_catcher log;
    certificate_store::init();
    EXPECT_EQ(get_certificate(str("default"), str()).get_domain().front(), str("100000000001"));
    EXPECT_TRUE(log.has("must not be readable by group or others"));
  }
  chmod("default_private_key.pem", 0600);
  certificate_store::init();
  EXPECT_EQ(get_certificate(str("default"), str()).get_domain().front(), str("v1.example.test"));

  unlink("default_certificate.pem");
  unlink("default_private_key.pem");
  ASSERT_EQ(chdir(previous), 0);
  rmdir(folder);
  certificate_store::init();
}
