// RSA signatures over digests against openssl pkeyutl with a fresh 2048-bit
// key: PKCS #1 v1.5 with SHA-256 and SHA-384 (byte-equal, the scheme is
// deterministic) and PSS with SHA-256 both ways (the salt is random).

#include "crypto/rsa_signature.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/crypto/openssl_key.h"

namespace vantrel {
namespace {

using crypto_test::openssl_key;
using crypto_test::to_hex;

bool openssl_present() { return std::system("openssl version >/dev/null 2>&1") == 0; }

TEST(crypto_rsa_signature, pkcs1_and_pss_against_openssl) {
  if (!openssl_present()) GTEST_SKIP() << "openssl is not installed";
  openssl_key key(2048);
  ASSERT_TRUE(key.ok());
  rsa_keypair pair = key.keypair();
  str e = key.number("publicExponent"), n = key.number("modulus");
  for (hash_kind kind : {hash_kind::sha256, hash_kind::sha384}) {
    char const* name = kind == hash_kind::sha256 ? "sha256" : "sha384";
    SCOPED_TRACE(name);
    str digest = hash_of(kind, "message to sign");
    str ours = rsa_pkcs1_sign_digest(pair, kind, digest);
    EXPECT_EQ(to_hex(ours), to_hex(key.pkeyutl(std::string("-sign -pkeyopt digest:") + name, digest)));
    EXPECT_TRUE(rsa_pkcs1_verify_digest(kind, digest, ours, e, n));
    EXPECT_FALSE(rsa_pkcs1_verify_digest(kind, hash_of(kind, "other"), ours, e, n));
  }
  str digest = hash_of(hash_kind::sha256, "message to sign");
  std::string const pss =
      "-pkeyopt digest:sha256 -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:32";
  str theirs = key.pkeyutl("-sign " + pss, digest);
  ASSERT_EQ(theirs.length(), 256);
  EXPECT_TRUE(rsa_pss_verify_digest(hash_kind::sha256, digest, theirs, e, n));
  str ours = rsa_pss_sign_digest(pair, hash_kind::sha256, digest);
  EXPECT_TRUE(rsa_pss_verify_digest(hash_kind::sha256, digest, ours, e, n));
  std::ofstream(key.path("sig.bin"), std::ios::binary)
      .write(reinterpret_cast<char const*>(ours.get_bytes()), ours.length());
  str verdict = key.pkeyutl("-verify -sigfile " + key.path("sig.bin") + " " + pss, digest);
  EXPECT_NE(std::string(verdict.c_str()).find("Success"), std::string::npos);
  // A changed bit anywhere is refused.
  for (int at : {0, 100, 255}) {
    str bad = ours;
    bad.set_char(at, bad[at] ^ 0x10);
    EXPECT_FALSE(rsa_pss_verify_digest(hash_kind::sha256, digest, bad, e, n));
  }
  EXPECT_FALSE(rsa_pss_verify_digest(hash_kind::sha256, hash_of(hash_kind::sha256, "x"), ours, e, n));
}

}  // namespace
}  // namespace vantrel
