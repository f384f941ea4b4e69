#pragma once
// The rows of two administrator diagnostics pages: one column of a
// configuration table ("get_column") and the string allocator's bins
// ("buckets"). Both return table rows with no line breaks between them;
// the page command checks the session first. Caller holds ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// The column's values of the rows at positions start .. start+count-1 (the
// table's rows in ascending id order, counting from 1), each row "<tr><td>
// </td><td class="cText">value</td></tr>"; positions past the last row give
// an empty value. An enciphered column gives empty values (its secrets stay
// off pages); other values are HTML-escaped. An unknown table or column, an
// empty table or a start past the end give the empty text and one line in
// the webserver log (level 5).
str table_column_rows(str const& table_name, str const& column, int start, int count);
// One row per bin number first..last: the number, the bin's size figure and
// its number of blocks (bin b is the allocator's bin b-1), then the row
// last+1 "other" with the blocks allocated outside the bins.
str str_bucket_rows(int first, int last);

}  // namespace vantrel
