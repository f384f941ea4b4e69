#pragma once
// Row helpers shared by the files of admin/: the decimal text of an id and
// "the first row in ascending id order" whether or not the column has an
// index (an index keeps equal values in the order they entered, which is
// not id order once a row's value changed). Caller holds ctrl_run_mutex.

#include "config/table.h"
#include "foundation/str.h"

namespace vantrel::admin_internal {

// "17" for 17: the form every row reference is stored in.
str decimal(int n);
// True for a non-empty text of digits 0-9 only.
bool is_decimal(str const& text);
// True when the text is exactly the decimal form of an int (as decimal()
// writes it: no sign but '-', no leading zeros, no blanks); `value` gets it.
bool canonical_int(str const& text, int& value);

// The lowest id whose column equals the value; 0 when none.
int lowest_row(table const& t, str const& column, str const& value);
// The same for two conditions (the first column picks index or scan).
int lowest_row2(table const& t, str const& column1, str const& value1, str const& column2,
                str const& value2);

}  // namespace vantrel::admin_internal
