#pragma once
// Two text services of call applications: the address-book entry of a
// call's caller (made when missing) and destination templates with "$"
// placeholders expanded for an account.
// Thread-safety: ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// The `adrbook` row of the caller's telephone number (From with
// "user=phone") for the account (0: the domain's shared book), made with an
// expiry `days` ahead (0 or less: none) when missing; 0 without a number.
int caller_address_book_entry(int call, int account, int domain, int days);
// "$$" "$", "$a" caller number, "$u" name, "$1".."$3" param1..3 of the
// account, "$f" the user of `from` alone; a placeholder without a value
// (or account 0) empties the whole result.
str expand_account_template(str const& text, int account, str const& from);

}  // namespace vantrel
