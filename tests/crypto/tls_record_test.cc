// Record layer and key derivation known answers, computed independently
// (HMAC and MD5 by a reference implementation, AES-CBC and RC4 by openssl).

#include <gtest/gtest.h>

#include "tests/crypto/tls_test_support.h"

using namespace vantrel;
using namespace tls_test;

namespace {

// An endpoint that protects what it sends with the given secrets.
tls keyed(char const* suite, char const* version, str const& mac, str const& key, str const& iv) {
  tls t;
  tls_internal::cipher_suite(t) = hex(suite);
  tls_internal::version(t) = hex(version);
  tls_internal::derive(t);  // sets the suite's parameters
  auto& p = tls_internal::parameters(t);
  p.server_write_mac_secret = mac;
  if (p.bulk_cipher == 1) {
    tls_internal::write_rc4(t).set_key(key);
  } else {
    tls_internal::write_aes(t).setup(128, aes::mode_cbc);
    tls_internal::write_aes(t).set_encrypt_key(key, iv);
  }
  tls_internal::write_active(t) = true;
  return t;
}

str bytes_from(int first, int n) {
  str out;
  for (int i = 0; i < n; ++i) out += static_cast<char>(first + i);
  return out;
}

}  // namespace

TEST(tls_record, tls1_aes128_sha_one_byte_record) {
  // 1 byte + 20 MAC bytes + 11 padding bytes of value 10 (the last one the
  // padding length).
  tls t = keyed("002f", "0301", bytes_from(1, 20), bytes_from(0x20, 16), bytes_from(0x40, 16));
  tls_internal::send_record(t, 23, str("A"));
  EXPECT_EQ(to_hex(tls_internal::output(t)),
            "1703010020"
            "c426b85b6b8f6619f8ed45c6c41fd6afd7f625fbe5d34446a4769190c3f0d160");
}

TEST(tls_record, ssl3_rc4_md5_one_byte_record) {
  tls t = keyed("0004", "0300", bytes_from(1, 16), bytes_from(0x60, 16), str());
  tls_internal::send_record(t, 23, str("A"));
  EXPECT_EQ(to_hex(tls_internal::output(t)), "1703000011fd08429c01f97e3065ad9d9a537f582efd");
}

TEST(tls_record, sequence_number_carries_into_the_next_byte) {
  tls t = keyed("0004", "0301", bytes_from(1, 16), bytes_from(0x60, 16), str());
  tls_internal::write_sequence(t) = hex("00000000000000ff");
  tls_internal::send_record(t, 23, str("A"));
  EXPECT_EQ(to_hex(tls_internal::write_sequence(t)), "0000000000000100");
  tls_internal::write_sequence(t) = hex("ffffffffffffffff");
  tls_internal::send_record(t, 23, str("A"));
  EXPECT_EQ(to_hex(tls_internal::write_sequence(t)), "0000000000000000");
}

TEST(tls_record, padding_fills_to_the_block) {
  // 11 bytes + 20 MAC bytes + 1 = 32: only the padding-length byte 0.
  tls t = keyed("002f", "0301", bytes_from(1, 20), bytes_from(0x20, 16), bytes_from(0x40, 16));
  tls_internal::send_record(t, 23, str("eleven byte"));
  EXPECT_EQ(tls_internal::output(t).length(), 5 + 32);
  tls_internal::output(t).clear();
  tls_internal::send_record(t, 23, str());
  EXPECT_TRUE(tls_internal::output(t).empty());
}

TEST(tls_record, prf_splits_odd_secrets_with_a_shared_byte) {
  str seed = bytes_from(100, 64);
  EXPECT_EQ(to_hex(tls_prf(bytes_from(0, 48), "master secret", seed, 48)),
            "fb1618751056ceb62e4ddb170ea8f4a5b2c99024798ceee10ee10b6f2f0d78ba"
            "3a80453f30052265edea9f8d8f5d2303");
  EXPECT_EQ(to_hex(tls_prf(bytes_from(0, 47), "master secret", seed, 48)),
            "9f56ae042bd31a4482cf24d6976c31fec326266662d5aa49976004138a36ae7c"
            "e2680a5eea1f93bffe9206cb1c8be4a5");
}

TEST(tls_record, ssl3_master_secret_key_block_and_finished) {
  tls t;  // a server
  tls_internal::version(t) = hex("0300");
  tls_internal::cipher_suite(t) = hex("002f");
  auto& p = tls_internal::parameters(t);
  p.client_random = bytes_from(0, 32);
  p.server_random = bytes_from(100, 32);
  // Padding in front of the 48 bytes is dropped.
  tls_internal::master(t, str("padding") + hex("0300") + bytes_from(0, 46));
  EXPECT_EQ(to_hex(p.master_secret),
            "66717a29a51d27f693f83657b35e9e9b1b558f0fab017be1879661eec1da2579"
            "90d285d5d0f9da8519f06a27cc043f1f");
  tls_internal::derive(t);
  EXPECT_EQ(to_hex(p.client_write_mac_secret), "92a5ef474d0ab857fc7a9490b406f71f1e504b22");
  EXPECT_EQ(to_hex(p.server_write_mac_secret), "1233353af6fe31ac4c3788c748673c20c5650e15");
  tls_internal::handshake_messages(t) = str("handshake transcript");
  // A server's own Finished is the server side, the peer's the client side.
  EXPECT_EQ(to_hex(tls_internal::finished(t, true)),
            "7ef4e51a69667a6702cbd86bb9542e3ae636ef02dc247dd108fe2e44521f921c35bb60cc");
  EXPECT_EQ(to_hex(tls_internal::finished(t, false)),
            "c43f2574ba66c225cd8917404a9bc797bc58343c63cad7d08a81d3cf9ea50a4bd4c96cd2");
}

TEST(tls_record, key_block_sizes_per_suite) {
  struct sizes {
    char const* suite;
    int mac;
  };
  for (auto const& c : {sizes{"0004", 16}, sizes{"0005", 20}, sizes{"002f", 20}, sizes{"0035", 20}}) {
    for (char const* version : {"0300", "0301"}) {
      SCOPED_TRACE(std::string(c.suite) + " " + version);
      tls t;
      tls_internal::cipher_suite(t) = hex(c.suite);
      tls_internal::version(t) = hex(version);
      tls_internal::parameters(t).master_secret = bytes_from(7, 48);
      tls_internal::derive(t);
      EXPECT_EQ(tls_internal::parameters(t).client_write_mac_secret.length(), c.mac);
      EXPECT_EQ(tls_internal::parameters(t).server_write_mac_secret.length(), c.mac);
      EXPECT_NE(tls_internal::parameters(t).client_write_mac_secret,
                tls_internal::parameters(t).server_write_mac_secret);
    }
  }
}

TEST(tls_record, certificate_name_matching) {
  struct name_case {
    char const* name;
    char const* host;
    bool match;
  };
  name_case const cases[] = {
      {"www.example.com", "WWW.Example.COM", true},
      {"*.example.com", "a.example.com", true},
      {"*.example.com", "example.com", false},      // the wildcard needs its label
      {"*.example.com", "a.b.example.com", false},  // and stands for one label only
      {"*.example.com", "xexample.com", false},
      {"*.com", "example.com", false},
      {"*.example.com", "", false},
      {"", "example.com", false},
      {"a*.example.com", "ab.example.com", false},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(match_certificate_name(c.name, c.host), c.match) << c.name << " / " << c.host;
  }
}
