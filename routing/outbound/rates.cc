#include "routing/outbound/rates.h"

#include <cstdio>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// Fractions longer than this are cut to it (amounts are money).
constexpr int max_fraction_digits = 9;

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

str decimal64(long long n) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%lld", n);
  return str(buffer);
}

struct amount {
  long long whole = 0;
  str fraction;  // the digits after the point, as written
};

// The part before the first "." as a signed integer, and the field after it.
amount split_amount(str const& text) {
  amount a;
  int const dot = text.find(".");
  a.whole = (dot < 0 ? text : text.leftstr(dot)).to_int();
  if (dot >= 0) {
    str rest = text.midstr(dot + 1);
    int const next = rest.find(".");
    a.fraction = next < 0 ? rest : rest.leftstr(next);
    if (a.fraction.length() > max_fraction_digits) {
      a.fraction = a.fraction.leftstr(max_fraction_digits);
    }
  }
  return a;
}

// The fraction padded on the right with zeros to n digits, as an integer.
long long fraction_value(str const& fraction, int n) {
  long long v = 0;
  for (int i = 0; i < n; ++i) {
    int const c = i < fraction.length() ? fraction[i] : '0';
    v = v * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
  }
  return v;
}

long long power_of_ten(int n) {
  long long v = 1;
  while (n-- > 0) v *= 10;
  return v;
}

str with_fraction(long long whole, long long fraction, int n) {
  str digits = decimal64(fraction);
  while (digits.length() < n) digits = str("0") + digits;
  return decimal64(whole) + "." + digits;
}

int fraction_length(amount const& a, amount const& b) {
  return a.fraction.length() > b.fraction.length() ? a.fraction.length() : b.fraction.length();
}

// "+" followed by an integer text.
int is_plus_number(str const& text) {
  return text.length() > 1 && text[0] == '+' && text.midstr(1).is_number();
}

int credit_holder_domain(int account) {
  return get_user_domain(account);
}

}  // namespace

str add_decimal_amounts(str const& a, str const& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  amount const x = split_amount(a), y = split_amount(b);
  int const n = fraction_length(x, y);
  if (n == 0) return decimal64(x.whole + y.whole);
  long long const base = power_of_ten(n);
  long long const sum = fraction_value(x.fraction, n) + fraction_value(y.fraction, n);
  return with_fraction(x.whole + y.whole + sum / base, sum % base, n);
}

str subtract_decimal_amounts(str const& a, str const& b) {
  if (b.empty()) return a;
  amount const x = split_amount(a), y = split_amount(b);
  int const n = fraction_length(x, y);
  if (n == 0) return decimal64(x.whole - y.whole);
  long long const base = power_of_ten(n);
  long long const fx = fraction_value(x.fraction, n), fy = fraction_value(y.fraction, n);
  if (fx < fy) return with_fraction(x.whole - y.whole - 1, fx + base - fy, n);
  return with_fraction(x.whole - y.whole, fx - fy, n);
}

int decimal_less_than(str const& a, str const& b) {
  str const d = subtract_decimal_amounts(a, b);
  return d.length() > 0 && d[0] == '-';
}

int has_enough_credit(int account, str const& amount) {
  str credit = tables::users.get(account, "credit");
  if (credit.empty()) credit = tables::domains.get(credit_holder_domain(account), "credit");
  return !decimal_less_than(credit, amount);
}

void charge_credit(int account, str const& amount) {
  str const own = tables::users.get(account, "credit");
  if (!own.empty()) {
    tables::users.set(account, "credit", subtract_decimal_amounts(own, amount), true);
    return;
  }
  int const domain = credit_holder_domain(account);
  tables::domains.set(domain, "credit",
                      subtract_decimal_amounts(tables::domains.get(domain, "credit"), amount),
                      true);
}

str aoc_body(str const& amount, str const& currency) {
  return str_format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<aoc><aoc-d><charging-info>subtotal"
      "</charging-info><recorded-charges><recorded-currency-units><currency-id>%m</currency-id>"
      "<currency-amount>%m</currency-amount></recorded-currency-units></recorded-charges>"
      "<billing-id>normal-charging</billing-id></aoc-d></aoc>",
      str::arg_str(currency), str::arg_str(amount));
}

void delete_trunk_rates(int trunk) { tables::rates.delete_rows("trunk", decimal(trunk)); }

int trunk_has_rates(int trunk) { return tables::rates.find("trunk", decimal(trunk)) != 0; }

int find_rate(int trunk, str const& destination) {
  str const id = decimal(trunk);
  str const global =
      call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain,
                tables::trunks.get(trunk, "domain").to_int(), destination);
  for (int n = global.length(); n >= 1; --n) {
    int const rate = tables::rates.find2("prefix", global.leftstr(n), "trunk", id);
    if (rate != 0) return rate;
  }
  return tables::rates.find2("prefix", "*", "trunk", id);
}

str rate_first_charge(int rate) {
  return add_decimal_amounts(tables::rates.get(rate, "price"), tables::rates.get(rate, "upfront"));
}

void import_trunk_rates(int trunk, str const& text) {
  str currency("USD");
  str rest = text;
  str const trim_set(" \t\r\n");
  while (!rest.empty()) {
    if (rest[0] == '#') {
      str comment = rest.cut_line();
      int i = 0;
      while (i < comment.length() && comment[i] == '#') ++i;
      comment = comment.midstr(i);
      int const colon = comment.find(":");
      str const key = (colon < 0 ? comment : comment.leftstr(colon)).trim(trim_set);
      if (colon >= 0 && key.equal_nocase("currency")) {
        str value = comment.midstr(colon + 1);
        int const next = value.find(":");
        if (next >= 0) value = value.leftstr(next);
        currency = value.trim(trim_set);
      }
      continue;
    }
    str line = csv_next_line(rest);
    str const name = csv_next_field(line, ',');
    str const prefix = csv_next_field(line, ',');
    str const price = csv_next_field(line, ',');
    str const period = csv_next_field(line, ',');
    str const upfront = csv_next_field(line, ',');
    if (prefix != "*" && !prefix.is_number() && !is_plus_number(prefix)) continue;
    if (!price.is_number() && !(price.word(0, '.').is_number() && price.word(1, '.').is_number())) {
      continue;
    }
    int const rate = tables::rates.create_row(false);
    if (rate == 0) break;
    tables::rates.set(rate, "trunk", decimal(trunk));
    tables::rates.set(rate, "name", name);
    tables::rates.set(rate, "prefix", prefix);
    tables::rates.set(rate, "price", price);
    tables::rates.set(rate, "period", period);
    tables::rates.set(rate, "upfront", upfront, true);
  }
  tables::trunks.set(trunk, "cur", currency, true);
}

str export_trunk_rates(int trunk) {
  str out;
  str const currency = tables::trunks.get(trunk, "cur");
  if (!currency.empty()) out += str_format("#Currency: %s\r\n", str::arg_str(currency));
  for (int rate : tables::rates.search("trunk", decimal(trunk), 2147483647, 0, false)) {
    str const period = tables::rates.get(rate, "period");
    str const upfront = tables::rates.get(rate, "upfront");
    out += str_format("%s,%s,%s",
                      str::arg_str(csv_quote(tables::rates.get(rate, "name"), ',')),
                      str::arg_str(csv_quote(tables::rates.get(rate, "prefix"), ',')),
                      str::arg_str(csv_quote(tables::rates.get(rate, "price"), ',')));
    if (!period.empty() || !upfront.empty()) out += str_format(",%s", str::arg_str(period));
    if (!upfront.empty()) out += str_format(",%s", str::arg_str(upfront));
    out += "\r\n";
  }
  return out;
}

}  // namespace vantrel
