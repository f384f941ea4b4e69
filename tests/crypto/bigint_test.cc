#include "crypto/bigint.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "crypto/internal/montgomery.h"
#include "tests/crypto/crypto_test_util.h"

namespace vantrel {
namespace {

using crypto_test::from_hex;
using crypto_test::to_hex;

vint from_hex_vint(char const* hex) { return vint(from_hex(hex)); }

TEST(crypto_vint, byte_conversions) {
  vint one(from_hex("000001"));
  EXPECT_EQ(one, vint(1));
  EXPECT_EQ(one.num_digits(), 1);
  EXPECT_EQ(vint(str()), vint_zero);
  EXPECT_TRUE(vint(str()).empty());
  EXPECT_TRUE(vint_zero.to_bytes(0).empty());
  EXPECT_EQ(to_hex(vint_one.to_bytes(4)), "00000001");
  EXPECT_EQ(to_hex(vint(0x1234).to_bytes(8)), "0000000000001234");
  // Leading zero bytes disappear unless a minimum length asks for them.
  vint v(from_hex("0000000102030405060708"));
  EXPECT_EQ(to_hex(v.to_bytes(0)), "0102030405060708");
  EXPECT_EQ(v.num_digits(), 1);  // 64-bit limbs
  EXPECT_EQ(vint(from_hex("010000000000000000")).num_digits(), 2);
  EXPECT_EQ(v.num_bits(), 57);
  EXPECT_EQ(v.bit(56), 1);
  EXPECT_EQ(v.bit(57), 0);
  EXPECT_EQ(v.bit(-1), 0);
  EXPECT_EQ(to_hex(vint(from_hex("0a0b0c")).to_bytes(0)), "0a0b0c");
  vint m(-5);
  EXPECT_EQ(m.to_int(), -5);
  EXPECT_EQ(to_hex(m.to_bytes(0)), "05");
  vint most_negative(-2147483647 - 1);
  EXPECT_EQ(to_hex(most_negative.to_bytes(0)), "80000000");
}

TEST(crypto_vint, signed_order_and_small_comparisons) {
  EXPECT_FALSE(vint(-5) > vint(-5));
  EXPECT_TRUE(vint(-5) > vint(-6));
  EXPECT_TRUE(vint(0) > vint(-1));
  EXPECT_TRUE(vint(1) > vint(0));
  EXPECT_TRUE(vint(-1) < vint(0));
  EXPECT_TRUE(vint(7) >= vint(7));
  EXPECT_TRUE(vint_zero == 0);
  EXPECT_TRUE(vint(-3) == -3);
  EXPECT_FALSE(vint(3) == -3);
  EXPECT_TRUE(from_hex_vint("0100000001") != 1);
  // Differences that reach zero are never negative.
  vint z = vint(-4) - vint(-4);
  EXPECT_EQ(z, vint_zero);
  EXPECT_EQ(z.negative, 0);
  EXPECT_EQ(vint(3) - vint(5), vint(-2));
  EXPECT_EQ(vint(-3) - vint(5), vint(-8));
  EXPECT_EQ(vint(3) - vint(-5), vint(8));
  EXPECT_EQ(vint(-3) + vint(5), vint(2));
}

TEST(crypto_vint, division_edges) {
  vint d = from_hex_vint("f123456789abcdef0123456789");
  EXPECT_EQ(d / d, vint_one);
  EXPECT_EQ(d % d, vint_zero);
  vint shifted = d << 96;  // d * b^3
  EXPECT_EQ(shifted / d, vint_one << 96);
  EXPECT_EQ(shifted % d, vint_zero);
  EXPECT_EQ(d / vint_zero, vint_zero);
  EXPECT_EQ(d % vint_zero, vint_zero);
  EXPECT_EQ(vint(7) / vint(9), vint_zero);
  EXPECT_EQ(vint(7) % vint(9), vint(7));
  EXPECT_EQ(vint(-7) / 2, vint(-3));
  EXPECT_EQ(d << 0, d);
  EXPECT_EQ(d >> -3, d);
}


// Random operands of many shapes against python3's integers.
std::string signed_hex(vint const& v) {
  std::string h = to_hex(v.to_bytes(0));
  size_t nonzero = h.find_first_not_of('0');
  h = nonzero == std::string::npos ? "0" : h.substr(nonzero);
  return v.negative ? "-" + h : h;
}

vint random_vint(std::mt19937& rng, int max_digits) {
  int n = static_cast<int>(rng() % max_digits) + 1;
  str bytes;
  int shape = static_cast<int>(rng() % 5);
  for (int i = 0; i < 4 * n; ++i) {
    int b = static_cast<int>(rng() & 0xFF);
    if (shape == 1) b = 0xFF;                          // all ones
    if (shape == 2) b = (i == 0) ? 0x80 : 0;           // power of two
    if (shape == 3 && i >= 4 && i < 4 * n - 4) b = 0;  // sparse middle
    if (shape == 4 && i == 0) b = 1;                   // small top digit
    bytes += static_cast<char>(b);
  }
  return vint(bytes);
}

// A non-negative value below 2^bits with a random shape.
vint random_vint_bits(std::mt19937& rng, int bits) {
  vint v = random_vint(rng, (bits + 31) / 32 + 1);
  return v.num_bits() > bits ? v >> (v.num_bits() - bits) : v;
}

char const* const python_reference = R"(
import sys
def h(x):
    return ('-' if x < 0 else '') + format(abs(x), 'x')
def v(s):
    return -int(s[1:], 16) if s.startswith('-') else int(s, 16)
for line in open(sys.argv[1]):
    f = line.split()
    op = f[0]; a = v(f[1]); b = v(f[2])
    if op == 'add': r = a + b
    elif op == 'sub': r = a - b
    elif op == 'mul': r = a * b
    elif op == 'div': r = a // b
    elif op == 'mod': r = a % b
    elif op == 'shl': r = a << b
    elif op == 'shr': r = a >> b
    elif op == 'pow': r = pow(a, b, v(f[3]))
    elif op == 'inv':
        try: r = pow(a, -1, b)
        except ValueError: r = 0
    print(h(r))
)";

// Each case runs on the multiply-add instruction form of the Montgomery
// arithmetic (where the processor has it) and on the 64-bit limb form.
class crypto_vint_forms : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { montgomery::set_instructions_allowed(GetParam()); }
  void TearDown() override { montgomery::set_instructions_allowed(true); }
};

INSTANTIATE_TEST_SUITE_P(forms, crypto_vint_forms, testing::Values(true, false),
                         [](testing::TestParamInfo<bool> const& param) {
                           return param.param ? std::string("instructions") : std::string("limbs");
                         });

TEST_P(crypto_vint_forms, power_mod_and_inverse_edges) {
  EXPECT_EQ(vint::power_mod(5, 0, 1), vint_one);
  EXPECT_EQ(vint::power_mod(5, 3, 1), vint_zero);
  EXPECT_EQ(vint::power_mod(4, 13, 497), vint(445));
  EXPECT_EQ(vint::power_mod_secret(4, 13, 497), vint(445));
  vint r1, r2;
  vint::power_mod_pair(4, 13, 497, 5, 11, r1, r2);  // 4^5 = 1024 = 1 (mod 11)
  EXPECT_EQ(r1, vint(445));
  EXPECT_EQ(r2, vint_one);
  EXPECT_EQ(vint::power_mod(0, 5, 7), vint_zero);
  EXPECT_EQ(vint::power_mod(-2, 3, 7), vint(6));  // -8 mod 7
  EXPECT_EQ(vint::inverse(3, 7), vint(5));
  EXPECT_EQ(vint::inverse(2, 4), vint_zero);
  EXPECT_EQ(vint::inverse(0, 7), vint_zero);
  EXPECT_EQ(vint::inverse(3, 0), vint_zero);
  EXPECT_EQ(vint::inverse(3, -7), vint_zero);
  EXPECT_EQ(vint::inverse(6, 9), vint_zero);
  vint i = vint::inverse(3, 8);  // even modulus
  EXPECT_EQ((i * 3) % 8 == 1 || (i * 3) % 8 == -7, true);
}

// An odd number of exactly `bits` bits (top bit set) of random shape.
vint random_odd_modulus(std::mt19937& rng, int bits) {
  vint m = random_vint_bits(rng, bits);
  m = m + (vint_one << (bits - 1));
  if (m.num_bits() > bits) m = m - (vint_one << (bits - 1));
  if (m.even()) m = m + vint_one;
  return m;
}

TEST_P(crypto_vint_forms, differential_against_python) {
  // The system interpreter when there is one: version-manager shims are slow.
  std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  if (std::system((python + " -c 'pass' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "python3 missing";
  }
  char dir_template[] = "/tmp/vint_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  std::mt19937 rng(20261214);
  std::ofstream in(dir + "/in.txt");
  std::vector<vint> expected_ours;
  std::vector<std::string> lines;
  auto add = [&](std::string const& line, vint const& ours) {
    in << line << "\n";
    lines.push_back(line);
    expected_ours.push_back(ours);
  };
  for (int i = 0; i < 400; ++i) {
    vint a = random_vint(rng, 70), b = random_vint(rng, 40);
    vint sa = a, sb = b;
    if (rng() & 1) sa.negate();
    if (rng() & 1) sb.negate();
    add("add " + signed_hex(sa) + " " + signed_hex(sb), sa + sb);
    add("sub " + signed_hex(sa) + " " + signed_hex(sb), sa - sb);
    add("mul " + signed_hex(sa) + " " + signed_hex(sb), sa * sb);
    add("mul " + signed_hex(a) + " " + signed_hex(a), a * a);
    add("div " + signed_hex(a) + " " + signed_hex(b), a / b);
    add("mod " + signed_hex(a) + " " + signed_hex(b), a % b);
    int s = static_cast<int>(rng() % 200);
    add("shl " + signed_hex(a) + " " + signed_hex(vint(s)), a << s);
    add("shr " + signed_hex(a) + " " + signed_hex(vint(s)), a >> s);
  }
  for (int i = 0; i < 60; ++i) {
    vint base = random_vint(rng, 40), exponent = random_vint(rng, 20),
         modulus = random_vint(rng, 33);
    if (i % 3 == 0) modulus = modulus + vint(1 - (modulus.even() ? 0 : 1));  // odd and even moduli
    add("pow " + signed_hex(base) + " " + signed_hex(exponent) + " " + signed_hex(modulus),
        vint::power_mod(base, exponent, modulus));
    vint m = random_vint(rng, 33);
    vint inv = vint::inverse(base, m);
    // Our inverse is an inverse, not necessarily the reduced one.
    if (!inv.empty()) {
      inv = inv % m;
      if (inv.negative) inv = inv + m;
    }
    add("inv " + signed_hex(base) + " " + signed_hex(m), inv);
  }
  // The sizes with their own multiplication code (512, 1024 and 2048
  // bits; 1536 runs on the general one), public and secret exponents, and
  // two exponentiations side by side with moduli of equal and of different
  // sizes.
  for (int bits : {512, 1024, 1536, 2048}) {
    for (int i = 0; i < 3; ++i) {
      vint m = random_odd_modulus(rng, bits), m2 = random_odd_modulus(rng, bits - 64 * i);
      vint base = random_vint_bits(rng, bits + 8);  // sometimes above m
      vint exponent = random_vint_bits(rng, i == 0 ? 17 : bits);
      std::string b = signed_hex(base), e = signed_hex(exponent);
      add("pow " + b + " " + e + " " + signed_hex(m), vint::power_mod(base, exponent, m));
      add("pow " + b + " " + e + " " + signed_hex(m), vint::power_mod_secret(base, exponent, m));
      vint exponent2 = random_vint_bits(rng, bits / 2);
      vint r1, r2;
      vint::power_mod_pair(base, exponent, m, exponent2, m2, r1, r2);
      add("pow " + b + " " + e + " " + signed_hex(m), r1);
      add("pow " + b + " " + signed_hex(exponent2) + " " + signed_hex(m2), r2);
      vint inv = vint::inverse(base, m);
      add("inv " + b + " " + signed_hex(m), inv);
    }
  }
  in.close();
  std::ofstream(dir + "/ref.py") << python_reference;
  std::string cmd = python + " " + dir + "/ref.py " + dir + "/in.txt > " + dir + "/out.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream out(dir + "/out.txt");
  std::string result;
  size_t i = 0;
  for (; std::getline(out, result) && i < lines.size(); ++i) {
    EXPECT_EQ(signed_hex(expected_ours[i]), result) << lines[i];
  }
  EXPECT_EQ(i, lines.size());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantrel
