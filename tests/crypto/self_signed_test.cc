// The key and certificate the system makes for itself at a first start:
// openssl reads both, checks the key, verifies the certificate against
// itself and finds the names; the store writes them once, mode 0600, and
// never over a stored file.

#include "crypto/self_signed.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "crypto/cert_store.h"
#include "crypto/x509.h"

namespace vantrel {
namespace {

struct temp_folder {
  std::string path;
  std::string previous;
  temp_folder() {
    char t[] = "/tmp/self_signed_XXXXXX";
    path = mkdtemp(t);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(path);
  }
  ~temp_folder() {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(path);
  }
};

std::string read_text(char const* name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string run(std::string const& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

TEST(crypto_self_signed, openssl_accepts_key_and_certificate) {
  if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl";
  temp_folder folder;
  rsa_keypair key;
  ASSERT_TRUE(rsa_generate_key(1024, key));
  EXPECT_EQ(key.n.num_bits(), 1024);
  str const cert = self_signed_certificate_pem(key, {str("pbx.example.test"), str("localhost")},
                                               {str("\x7f\x00\x00\x01", 4)}, time(nullptr), 3650);
  std::ofstream("cert.pem") << cert.c_str();
  std::ofstream("key.pem") << rsa_private_key_pem(key).c_str();
  EXPECT_NE(run("openssl rsa -in key.pem -check -noout").find("RSA key ok"), std::string::npos);
  std::string const text = run("openssl x509 -in cert.pem -noout -text");
  EXPECT_NE(text.find("sha256WithRSAEncryption"), std::string::npos) << text;
  EXPECT_NE(text.find("Subject: CN = pbx.example.test"), std::string::npos) << text;
  EXPECT_NE(text.find("DNS:pbx.example.test, DNS:localhost, IP Address:127.0.0.1"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("TLS Web Server Authentication"), std::string::npos) << text;
  EXPECT_NE(run("openssl verify -CAfile cert.pem -check_ss_sig cert.pem").find("cert.pem: OK"),
            std::string::npos);
  // The key belongs to the certificate, as the store reads them.
  certificate c;
  EXPECT_EQ(certificate_from_pem(c, str("default"), cert, rsa_private_key_pem(key)), 1);
  EXPECT_EQ(c.get_key_n(), c.get_modulo());
  EXPECT_FALSE(rsa_generate_key(1000, key));
}

TEST(crypto_self_signed, store_makes_the_default_files_once) {
  temp_folder folder;
  ASSERT_TRUE(certificate_store::make_default_if_missing({str("pbx.example.test")}, {}));
  struct stat st {};
  ASSERT_EQ(stat("default_private_key.pem", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat("default_certificate.pem", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string const first = read_text("default_certificate.pem");
  EXPECT_FALSE(certificate_store::make_default_if_missing({str("other.example.test")}, {}));
  EXPECT_EQ(read_text("default_certificate.pem"), first);
  certificate_store::init();
  certificate c = get_certificate("domain", "anything.example.test");
  ASSERT_FALSE(c.get_domain().empty());
  EXPECT_EQ(c.get_domain().front(), str("pbx.example.test"));
  EXPECT_EQ(c.get_key_n().length(), 256);
  // A key whose certificate was never written (a start cut short) is kept
  // and certified.
  std::string const key = read_text("default_private_key.pem");
  std::filesystem::remove("default_certificate.pem");
  EXPECT_TRUE(certificate_store::make_default_if_missing({str("again.example.test")}, {}));
  EXPECT_EQ(read_text("default_private_key.pem"), key);
  certificate_store::init();
  EXPECT_EQ(get_certificate("domain", "x").get_domain().front(), str("again.example.test"));
  EXPECT_EQ(get_certificate("domain", "x").get_key_n(), c.get_key_n());
}

}  // namespace
}  // namespace vantrel
