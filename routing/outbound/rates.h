#pragma once
// Call rates of trunks and the credit of accounts: the `rates` table with
// its text form for import and export, the rate of a destination by longest
// prefix, decimal amounts added and subtracted digit by digit, the credit
// test and charge, and the advice-of-charge body. Call under ctrl_run_mutex.
//
// Amount texts: an optional sign and digits, then optionally "." and up to 9
// fraction digits. The part before the "." is a signed integer, the fraction
// counts upward from it: a result below zero keeps the floor as integer part
// ("-1.90" is minus one tenth), and "-0.50" reads as plus one half.

#include "foundation/str.h"

namespace vantrel {

void delete_trunk_rates(int trunk);
// Adds the rates of a text ("#Currency: EUR" comment lines, then CSV lines
// name,prefix,price,period,upfront) and sets the trunk's currency ("USD"
// when the text names none). Lines with an invalid prefix or price are
// dropped.
void import_trunk_rates(int trunk, str const& text);
str export_trunk_rates(int trunk);
int trunk_has_rates(int trunk);
// The `rates` row for the destination on the trunk: the longest prefix of its
// global form, else the trunk's "*" row; 0 when none.
int find_rate(int trunk, str const& destination);
// Price plus upfront amount of a rate.
str rate_first_charge(int rate);

str add_decimal_amounts(str const& a, str const& b);
str subtract_decimal_amounts(str const& a, str const& b);
int decimal_less_than(str const& a, str const& b);

// Whether the account's credit (its domain's when the account has none)
// covers the amount.
int has_enough_credit(int account, str const& amount);
// Subtracts the amount from that credit and writes the row at once.
void charge_credit(int account, str const& amount);

// The advice-of-charge XML body (currency and amount escaped).
str aoc_body(str const& amount, str const& currency);

}  // namespace vantrel
