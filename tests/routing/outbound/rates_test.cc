// Rates of trunks, decimal amounts (checked against python3's Decimal),
// credit and the advice-of-charge body.
#include "routing/outbound/rates.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "config/table.h"
#include "foundation/file.h"
#include "tests/routing/outbound/outbound_fixture.h"

namespace vantrel {
namespace {

using namespace testing_outbound;

TEST(rates_decimal, amounts) {
  struct row {
    char op;
    char const* a;
    char const* b;
    char const* result;
  };
  row const cases[] = {
      {'+', "1.5", "0.75", "2.25"},
      {'+', "0.5", "0.5", "1.0"},
      {'+', "10", "5", "15"},
      {'+', "10", "0.05", "10.05"},
      {'-', "0.50", "0.60", "-1.90"},
      {'+', "-1.90", "0.10", "0.00"},
      {'+', "-0.50", "0", "0.50"},
      {'-', "1", "-0.50", "0.50"},
      {'-', "0.10", "0.10", "0.00"},
      {'+', "", "3", "3"},
      {'+', "3", "", "3"},
      {'-', "5", "", "5"},
      {'-', "", "1.5", "-2.5"},
      {'-', "", "", ""},
      {'-', "3", "7", "-4"},
      {'+', "99.99", "0.01", "100.00"},
      {'-', "100", "0.001", "99.999"},
      {'+', ".5", "1", "1.5"},                    // no integer digits: the integer part is 0
      {'+', "0.1234567891", "0", "0.123456789"},  // fractions stop at 9 digits
  };
  for (auto const& c : cases) {
    str const got =
        c.op == '+' ? add_decimal_amounts(c.a, c.b) : subtract_decimal_amounts(c.a, c.b);
    EXPECT_EQ(s(got), c.result) << c.a << " " << c.op << " " << c.b;
  }
  EXPECT_FALSE(decimal_less_than("0.10", "0.10"));
  EXPECT_TRUE(decimal_less_than("0.09", "0.10"));
  EXPECT_TRUE(decimal_less_than("", "0.01"));
  EXPECT_FALSE(decimal_less_than("2", "1.99"));
}

// Random sums and differences read in floor form equal python3's Decimal,
// with the longer fraction's number of digits.
TEST(rates_decimal, random_amounts_against_python_decimal) {
  std::string const python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  if (std::system((python + " -c 'import decimal' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "python3 missing";
  }
  std::mt19937 rng(20240611);
  auto amount = [&rng]() {
    std::string whole = std::to_string(rng() % (rng() % 2 ? 100 : 100000));
    int const digits = static_cast<int>(rng() % 6);
    if (digits == 0) return whole;
    std::string fraction;
    for (int i = 0; i < digits; ++i) fraction += static_cast<char>('0' + rng() % 10);
    return whole + "." + fraction;
  };
  char dir_template[] = "/tmp/rates_decimal_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string const dir = dir_template;
  std::ofstream cases(dir + "/cases.txt");
  std::vector<std::string> lefts;  // earlier results (floor form) come back as inputs
  for (int i = 0; i < 3000; ++i) {
    std::string const a = !lefts.empty() && rng() % 3 == 0 ? lefts[rng() % lefts.size()] : amount();
    std::string const b = amount();
    std::string const sum = s(add_decimal_amounts(a.c_str(), b.c_str()));
    std::string const difference = s(subtract_decimal_amounts(a.c_str(), b.c_str()));
    cases << "+ " << a << " " << b << " " << sum << "\n- " << a << " " << b << " " << difference
          << "\n";
    lefts.push_back(difference);
  }
  cases.close();
  std::ofstream(dir + "/oracle.py") << R"(
import sys
from decimal import Decimal
def floor_form(t):
    whole, _, fraction = t.partition('.')
    return Decimal(int(whole)) + (Decimal('0.' + fraction) if fraction else 0)
def digits(t):
    return len(t.partition('.')[2])
bad = 0
for line in open(sys.argv[1]):
    op, a, b, ours = line.split()
    want = floor_form(a) + floor_form(b) if op == '+' else floor_form(a) - floor_form(b)
    n = max(digits(a), digits(b))
    if floor_form(ours) != want or digits(ours) != n or (n and '-' in ours.partition('.')[2]):
        bad += 1
        print('mismatch', line.strip(), want)
print('checked', bad)
)";
  std::string const cmd =
      python + " " + dir + "/oracle.py " + dir + "/cases.txt > " + dir + "/out.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream out(dir + "/out.txt");
  std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "checked 0\n");
  std::system(("rm -rf " + dir).c_str());
}

class rates : public outbound_test {
 protected:
  static int add_rate(int trunk, char const* prefix, char const* price, char const* period = "",
                      char const* upfront = "") {
    int const id = tables::rates.create_row(false);
    tables::rates.set(id, "trunk", decimal(trunk));
    tables::rates.set(id, "prefix", prefix);
    tables::rates.set(id, "price", price);
    tables::rates.set(id, "period", period);
    tables::rates.set(id, "upfront", upfront, true);
    return id;
  }
};

TEST_F(rates, longest_prefix) {
  int const d = make_domain("pbx.example", "49", "30");
  int const trunk = make_trunk(d, "carrier1");
  int const other = make_trunk(d, "carrier2");
  EXPECT_FALSE(trunk_has_rates(trunk));
  EXPECT_EQ(find_rate(trunk, "+4930123456"), 0);
  int const germany = add_rate(trunk, "+49", "0.05");
  int const berlin = add_rate(trunk, "+4930", "0.01");
  int const bogus = add_rate(trunk, "49", "9.99");
  add_rate(other, "+493012", "0.001");
  EXPECT_TRUE(trunk_has_rates(trunk));
  EXPECT_EQ(find_rate(trunk, "+4930123456"), berlin);
  EXPECT_EQ(find_rate(trunk, "+4940123456"), germany);
  EXPECT_EQ(find_rate(trunk, "030123456"), berlin);  // dialled: the trunk domain's global form
  EXPECT_EQ(find_rate(trunk, "123456"), berlin);     // a local number of the area
  EXPECT_EQ(find_rate(trunk, "+33123456789"), 0);
  int const rest = add_rate(trunk, "*", "0.50");
  EXPECT_EQ(find_rate(trunk, "+33123456789"), rest);
  EXPECT_NE(find_rate(trunk, "+4912345"), bogus);  // 49 never matches +49
  int const only_plain = make_trunk(d, "carrier3");
  add_rate(only_plain, "49", "1");
  EXPECT_EQ(find_rate(only_plain, "+4930123456"), 0);
  EXPECT_EQ(s(rate_first_charge(germany)), "0.05");
  EXPECT_EQ(s(rate_first_charge(add_rate(trunk, "+1", "0.10", "30", "1.5"))), "1.60");
}

TEST_F(rates, import_and_export) {
  int const d = make_domain("pbx.example");
  int const trunk = make_trunk(d, "carrier1");
  import_trunk_rates(trunk,
                     "# Rates of carrier1\r\n"
                     "#Currency: EUR \r\n"
                     "Germany,+49,0.05,60\r\n"
                     "\"Germany, mobile\",+4915,0.19,,0.10\r\n"
                     "\"The \"\"best\"\" rate\",+4930,1,30\r\n"
                     "Rest,*,0.50\r\n"
                     "Letters,4a9,0.05\r\n"
                     "Plus only,+,0.05\r\n"
                     "Bad price,+33,1.x\r\n"
                     "No price,+34\r\n"
                     "Signed,-1,2.5\r\n"
                     "\r\n"
                     "Blank, +44 ,1.25\r\n"
                     "Last,+44,1.25,60,0.05");
  EXPECT_EQ(s(tables::trunks.get(trunk, "cur")), "EUR");
  std::vector<std::vector<std::string>> rows;
  for (int id : tables::rates.search("trunk", decimal(trunk), 100, 0, false)) {
    rows.push_back({s(tables::rates.get(id, "name")), s(tables::rates.get(id, "prefix")),
                    s(tables::rates.get(id, "price")), s(tables::rates.get(id, "period")),
                    s(tables::rates.get(id, "upfront"))});
    EXPECT_FALSE(tables::rates.row_dirty(id));
  }
  std::vector<std::vector<std::string>> const expected = {
      {"Germany", "+49", "0.05", "60", ""},
      {"Germany, mobile", "+4915", "0.19", "", "0.10"},
      {"The \"best\" rate", "+4930", "1", "30", ""},
      {"Rest", "*", "0.50", "", ""},
      {"Signed", "-1", "2.5", "", ""},
      {"Last", "+44", "1.25", "60", "0.05"},
  };
  EXPECT_EQ(rows, expected);

  str const exported = export_trunk_rates(trunk);
  EXPECT_EQ(s(exported),
            "#Currency: EUR\r\n"
            "Germany,+49,0.05,60\r\n"
            "\"Germany, mobile\",+4915,0.19,,0.10\r\n"
            "\"The \"\"best\"\" rate\",+4930,1,30\r\n"
            "Rest,*,0.50\r\n"
            "Signed,-1,2.5\r\n"
            "Last,+44,1.25,60,0.05\r\n");
  // What was exported reads back the same.
  delete_trunk_rates(trunk);
  EXPECT_FALSE(trunk_has_rates(trunk));
  tables::trunks.set(trunk, "cur", "");
  import_trunk_rates(trunk, exported);
  EXPECT_EQ(s(export_trunk_rates(trunk)), s(exported));

  // Without a currency line the currency is USD.
  int const plain = make_trunk(d, "carrier2");
  import_trunk_rates(plain, "A,+1,0.02");
  EXPECT_EQ(s(tables::trunks.get(plain, "cur")), "USD");
  EXPECT_EQ(s(export_trunk_rates(plain)), "#Currency: USD\r\nA,+1,0.02\r\n");
}

TEST_F(rates, credit) {
  int const d = make_domain("pbx.example");
  int const own = make_account(d, "201");
  int const shared = make_account(d, "202");
  tables::users.set(own, "credit", "0.10");
  EXPECT_TRUE(has_enough_credit(own, "0.10"));
  EXPECT_FALSE(has_enough_credit(own, "0.11"));
  // An account without credit of its own draws on its domain's.
  EXPECT_FALSE(has_enough_credit(shared, "0.01"));  // empty counts as 0
  EXPECT_TRUE(has_enough_credit(shared, ""));
  tables::domains.set(d, "credit", "5");
  EXPECT_TRUE(has_enough_credit(shared, "4.99"));
  EXPECT_FALSE(has_enough_credit(shared, "5.01"));

  charge_credit(own, "0.25");
  EXPECT_EQ(s(tables::users.get(own, "credit")), "-1.85");
  EXPECT_FALSE(tables::users.row_dirty(own));
  charge_credit(shared, "1.5");
  EXPECT_EQ(s(tables::domains.get(d, "credit")), "3.5");
  EXPECT_FALSE(tables::domains.row_dirty(d));
  // Both rows are on disk at once.
  read_table(tables::users, "users", 0, 0);
  read_table(tables::domains, "domains", 0, 0);
  EXPECT_EQ(s(tables::users.get(own, "credit")), "-1.85");
  EXPECT_EQ(s(tables::domains.get(d, "credit")), "3.5");
}

TEST(rates_aoc, body_is_escaped_xml) {
  str const body = aoc_body("1.25", "<&>");
  EXPECT_EQ(s(body),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<aoc><aoc-d><charging-info>subtotal"
            "</charging-info><recorded-charges><recorded-currency-units><currency-id>&lt;&amp;&gt;"
            "</currency-id><currency-amount>1.25</currency-amount></recorded-currency-units>"
            "</recorded-charges><billing-id>normal-charging</billing-id></aoc-d></aoc>");
  if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint missing";
  char path[] = "/tmp/aoc_XXXXXX";
  int const fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, body.c_str(), body.length()), body.length());
  close(fd);
  EXPECT_EQ(std::system((std::string("xmllint --noout ") + path).c_str()), 0);
  unlink(path);
}

}  // namespace
}  // namespace vantrel
