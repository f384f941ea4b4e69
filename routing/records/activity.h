#pragma once
// Time helpers of the call records: the activity stamp of an extension
// (column `lastcall`) and the date text of record file names.
// Thread-safety: the caller holds ctrl_run_mutex (table access).

#include "foundation/str.h"

namespace vantrel {

// Stamps the current time into the extension row of an account of type
// "extensions" (other accounts: nothing). The row file is written at once
// only when the stamp was empty or more than an hour old; otherwise the
// row changes in memory and reaches the disk with its next save.
void touch_last_call(int account);

// When `text` is empty: the current date in the zone (format_date);
// otherwise leaves it as it is.
void fill_current_date(str& text, str const& time_zone);

}  // namespace vantrel
