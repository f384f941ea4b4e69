// X.509 reading, names, PEM, private keys and chain checks against
// openssl-made fixtures (tests/data/crypto/make_fixtures.sh).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/crypto/tls_test_support.h"

using namespace vantrel;
using namespace tls_test;

namespace {

std::vector<std::string> texts(str_list const& list) {
  std::vector<std::string> out;
  for (str const& s : list) out.emplace_back(s.c_str(), s.length());
  return out;
}

certificate read(char const* file, char const* type = "default") {
  certificate c;
  EXPECT_EQ(certificate_from_pem(c, str(type), load(file), str()), 1);
  return c;
}

class x509 : public ::testing::Test {
 protected:
  void SetUp() override {
    certificate_store::remove("server", "Vantrel Test Root");
    (void)certificate_store::import("server", "vantrel test root", load("root.pem"), str());
  }
};

}  // namespace

TEST(x509_der, reader_cases) {
  struct der_case {
    char const* name;
    char const* input;
    int tag;
    char const* content;
    char const* rest;
  };
  der_case const cases[] = {
      {"short form", "3002414243", 0x30, "4142", "43"},
      {"leading zero bytes skipped", "0000300141", 0x30, "41", ""},
      {"other tag consumes nothing", "310141", 0x30, "", "310141"},
      {"length past the end is cut", "30054142", 0x30, "4142", ""},
      {"four-bit length-of-length mask", "3090ab", 0x30, "", "ab"},
      {"one byte is too short", "30", 0x30, "", "30"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    str text = hex(c.input);
    str content = asn1_take(c.tag, text);
    EXPECT_EQ(to_hex(content), c.content);
    EXPECT_EQ(to_hex(text), c.rest);
  }
  str long_form = hex("30820100") + str('\x07', 256) + hex("ff");
  EXPECT_EQ(asn1_take(0x30, long_form).length(), 256);
  EXPECT_EQ(to_hex(long_form), "ff");

  str one = hex("04");
  int tag = -1;
  str content;
  asn1_next(one, tag, content);
  EXPECT_EQ(tag, 0);
  EXPECT_EQ(to_hex(one), "04");

  EXPECT_EQ(to_hex(der_wrap(0x30, str('\x01', 200)).leftstr(3)), "3081c8");
  EXPECT_EQ(to_hex(der_wrap(0x30, str('\x01', 300)).leftstr(4)), "3082012c");
}

TEST(x509_pem, blocks_in_order_with_any_case_markers) {
  str server = load("server.pem");
  str inter = load("inter.pem");
  str text = str("junk before\r\n") + server + str("between\n") + inter;
  EXPECT_EQ(pem_decode_blocks(text, "BEGIN CERTIFICATE", "END CERTIFICATE").size(), 2u);
  str lower = load("v1.pem");
  str marker("-----BEGIN CERTIFICATE-----");
  int at = lower.find(marker);
  ASSERT_GE(at, 0);
  lower = lower.leftstr(at) + str("-----begin certificate-----") + lower.midstr(at + marker.length());
  str_list blocks = pem_decode_blocks(lower, "BEGIN CERTIFICATE", "END CERTIFICATE");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0][0], 0x30);
}

TEST_F(x509, names_of_the_fixtures) {
  certificate v1 = read("v1.pem");
  EXPECT_TRUE(v1.get_extensions().empty());
  EXPECT_EQ(texts(v1.get_domain()), std::vector<std::string>{"v1.example.test"});
  EXPECT_EQ(texts(get_certificate_names(v1.get_subject(), v1.get_extensions())),
            std::vector<std::string>{"v1.example.test"});

  // Several DNS names: host names are the DNS entries only; the store's
  // names list the common name first and every entry of the extension.
  certificate server = read("server.pem");
  EXPECT_EQ(texts(server.get_domain()),
            (std::vector<std::string>{"www.example.test", "sip.example.test", "example.test"}));
  auto all = texts(get_certificate_names(server.get_subject(), server.get_extensions()));
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0], "server.example.test");
  EXPECT_EQ(all[4], std::string("\x7f\0\0\x01", 4));
  EXPECT_EQ(get_ip_names(server.get_extensions()).size(), 1u);

  // A subject with only a unit name: filed under it, but no host name.
  certificate ou = read("ou.pem");
  EXPECT_EQ(texts(get_certificate_names(ou.get_subject(), str())),
            std::vector<std::string>{"Only Unit"});
  EXPECT_TRUE(ou.get_domain().empty());

  certificate wild = read("wild.pem");
  EXPECT_EQ(texts(wild.get_domain()), std::vector<std::string>{"*.wild.test"});

  // The issuer and chain issuer of a chain of two.
  certificate chain = read("server_chain.pem");
  EXPECT_EQ(chain.get_cert().size(), 2u);
  EXPECT_EQ(texts(get_certificate_names(chain.get_issuer(), str())),
            std::vector<std::string>{"Vantrel Test Intermediate"});
  EXPECT_EQ(texts(get_certificate_names(chain.get_chain_issuer(), str())),
            std::vector<std::string>{"Vantrel Test Root"});
  EXPECT_EQ(chain.get_modulo().length(), 128);
  EXPECT_EQ(to_hex(chain.get_exponent()), "010001");
}

TEST_F(x509, chain_checks_agree_with_openssl_verify) {
  struct chain_case {
    char const* file;       // what the store checks
    char const* leaf;       // openssl verify's certificate
    char const* untrusted;  // openssl verify's intermediates, or ""
    bool good;
    char const* log;  // expected log text of a failure
  };
  chain_case const cases[] = {
      {"server_chain.pem", "server.pem", "inter.pem", true, ""},
      {"server.pem", "server.pem", "", false, "Certificate for Vantrel Test Intermediate not available"},
      {"v1.pem", "v1.pem", "", true, ""},
      {"wild.pem", "wild.pem", "", true, ""},
      {"root.pem", "root.pem", "", true, ""},
      {"by_leaf_chain.pem", "by_leaf.pem", "v1.pem", false, "Certificate could not be verified"},
      {"expired.pem", "expired.pem", "", false, "validity period"},
      {"server_other.pem", "server_other.pem", "", false,
       "Certificate for Vantrel Other Root not available"},
  };
  bool have_openssl = std::system("openssl version >/dev/null 2>&1") == 0;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    log_catcher log;
    certificate checked;
    (void)certificate_from_pem(checked, str("server"), load(c.file), str());
    bool good = !checked.get_modulo().empty();
    EXPECT_EQ(good, c.good);
    if (!c.good) {
      EXPECT_TRUE(log.has(c.log));
    }
    if (have_openssl) {
      std::string command = "openssl verify -CAfile " + data_path("root.pem");
      if (*c.untrusted) command += " -untrusted " + data_path(c.untrusted);
      command += " " + data_path(c.leaf) + " >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()) == 0, c.good) << command;
    }
  }
}

// Chains signed with SHA-256 (what authorities issue today) are checked
// like SHA-1 ones.
TEST_F(x509, sha256_signatures_are_verified) {
  log_catcher log;
  certificate checked;
  (void)certificate_from_pem(checked, str("server"), load("sha256.pem"), str());
  EXPECT_FALSE(checked.get_modulo().empty());
  EXPECT_FALSE(log.has("Certificate could not be verified"));
}

TEST_F(x509, private_keys) {
  {
    log_catcher log;
    certificate c;
    EXPECT_EQ(certificate_from_pem(c, str("default"), load("v1.pem"), load("v1_key.pem")), 1);
    EXPECT_EQ(c.get_key_n(), c.get_modulo());
    EXPECT_FALSE(c.get_key_d().empty());
    EXPECT_FALSE(c.get_key_p().empty());
    EXPECT_FALSE(c.get_key_q().empty());
    EXPECT_TRUE(log.lines().empty());
  }
  {
    log_catcher log;
    certificate c;
    EXPECT_EQ(certificate_from_pem(c, str("default"), load("v1.pem"), load("wild_key.pem")), 0);
    EXPECT_TRUE(log.has("Private and public key don't match"));
  }
  {
    log_catcher log;
    certificate c;
    EXPECT_EQ(certificate_from_pem(c, str("default"), load("v1.pem"), str("no key here")), 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "Could not read private key (BEGIN/END RSA PRIVATE KEY)",
                               "Cannot read private RSA key", "Private and public key don't match"}));
  }
  {
    // SEQUENCE { INTEGER 1 }: a version other than 0.
    log_catcher log;
    certificate c;
    str key = "-----BEGIN RSA PRIVATE KEY-----\nMAMCAQE=\n-----END RSA PRIVATE KEY-----\n";
    EXPECT_EQ(certificate_from_pem(c, str("default"), str(), key), 1);
    EXPECT_TRUE(log.has("Cannot read private RSA key"));
    EXPECT_TRUE(c.get_key_n().empty());
  }
}

// Keys in the forms openssl 3 writes by default, made at test time: a
// "PRIVATE KEY" (PKCS #8) is read like the "RSA PRIVATE KEY" it wraps; forms
// the TLS layer cannot use are refused with a line saying why.
TEST(x509_keys, pkcs8_keys_made_by_openssl) {
  if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl";
  char dir_template[] = "/tmp/x509_keys_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string const dir = dir_template;
  auto file = [&](char const* name) {
    str content;
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "rb");
    if (!f) return content;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      content.append(buffer, static_cast<int>(n));
    std::fclose(f);
    return content;
  };
  std::string const make =
      "cd " + dir +
      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.crt"
      " -subj /CN=pkcs8.example -days 2"
      " && openssl rsa -in rsa.key -traditional -out rsa1.key"
      " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out other.key"
      " && openssl pkcs8 -topk8 -in rsa.key -passout pass:secret -out encrypted.key"
      " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key"
      " -out ec.crt -subj /CN=ec.example -days 2"
      " && openssl ec -in ec.key -out ec1.key";
  ASSERT_EQ(std::system(("(" + make + ") >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(file("rsa.key").find(str("-----BEGIN PRIVATE KEY-----")), 0);

  {
    log_catcher log;
    certificate pkcs8, pkcs1;
    ASSERT_EQ(certificate_from_pem(pkcs8, str("default"), file("rsa.crt"), file("rsa.key")), 1);
    ASSERT_EQ(certificate_from_pem(pkcs1, str("default"), file("rsa.crt"), file("rsa1.key")), 1);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(pkcs8.get_key_n(), pkcs8.get_modulo());
    EXPECT_EQ(pkcs8.get_key_d(), pkcs1.get_key_d());
    EXPECT_EQ(pkcs8.get_key_p(), pkcs1.get_key_p());
    EXPECT_EQ(pkcs8.get_key_q(), pkcs1.get_key_q());
    EXPECT_EQ(pkcs8.get_key_e(), pkcs1.get_key_e());
    // The DER form through the chain constructor too.
    str_list der = pem_decode_blocks(file("rsa.key"), "BEGIN PRIVATE KEY", "END PRIVATE KEY");
    ASSERT_EQ(der.size(), 1u);
    certificate from_der(str("default"),
                         pem_decode_blocks(file("rsa.crt"), "BEGIN CERTIFICATE", "END CERTIFICATE"),
                         der.front());
    EXPECT_EQ(from_der.get_key_d(), pkcs1.get_key_d());
  }

  struct refused {
    char const* certificate;
    char const* key;
    char const* line;
  } const cases[] = {
      {"rsa.crt", "other.key", "Private and public key don't match"},
      {"rsa.crt", "encrypted.key", "Encrypted private keys cannot be read"},
      {"ec.crt", "ec.key", "Private key is an EC key"},
      {"ec.crt", "ec1.key", "Private key is an EC key"},
      {"rsa.crt", "ec.key", "Private key is an EC key"},
  };
  for (refused const& c : cases) {
    SCOPED_TRACE(std::string(c.certificate) + " + " + c.key);
    log_catcher log;
    certificate cert;
    EXPECT_EQ(certificate_from_pem(cert, str("default"), file(c.certificate), file(c.key)), 0);
    EXPECT_TRUE(log.has(c.line)) << ::testing::PrintToString(log.lines());
  }
  std::filesystem::remove_all(dir);
}

TEST(x509_signature, whole_pkcs1_block_is_compared) {
  certificate root = read("root.pem");
  x509_fields f = read_x509(root.get_body());
  str oid = f.signature_oid;
  EXPECT_EQ(rsa_pkcs1_check(oid, f.signed_bytes, f.signature, root.get_exponent(), root.get_modulo()), 1);
  // A different message, and a signature one bit off, fail.
  EXPECT_EQ(rsa_pkcs1_check(oid, f.signed_bytes + str("x"), f.signature, root.get_exponent(),
                            root.get_modulo()),
            0);
  str flipped = f.signature;
  flipped.set_char(10, flipped[10] ^ 1);
  EXPECT_EQ(rsa_pkcs1_check(oid, f.signed_bytes, flipped, root.get_exponent(), root.get_modulo()), 0);
}

TEST(x509_time, asn1_times) {
  EXPECT_EQ(asn1_time_to_seconds(0x17, str("700101000000Z")), 0);
  EXPECT_EQ(asn1_time_to_seconds(0x17, str("491231235959Z")), 2524607999LL);
  EXPECT_EQ(asn1_time_to_seconds(0x18, str("20000301000000Z")), 951868800LL);
  EXPECT_EQ(asn1_time_to_seconds(0x17, str("0001010000Z")), -1);
  EXPECT_EQ(asn1_time_to_seconds(0x17, str("701301000000Z")), -1);
}

TEST(x509_der, fifteen_length_octets_are_cut_to_the_text) {
  // A certificate whose to-be-signed element claims a length of 2^64 - 1.
  str der = hex("3012") + hex("308fffffffffffffffffffffffffffffff") + hex("00");
  x509_fields f = read_x509(der);
  EXPECT_LE(f.signed_bytes.length(), 18);
  str text = hex("308fffffffffffffffffffffffffffffff41");
  EXPECT_EQ(to_hex(asn1_take(0x30, text)), "41");
  EXPECT_TRUE(text.empty());
}
