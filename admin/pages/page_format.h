#pragma once
// Helpers the page producers share: the date and time texts of lists, the
// duration text, HTML table rows from a sorted map, letter-grouped lists
// and the closing rows of the domain list. Each returns a new text and
// changes no configuration. Time-zone reads take timezone_mutex; the
// dictionary and settings are read under ctrl_run_mutex.

#include <map>

#include "foundation/str.h"

namespace vantrel {

// The local date and time of a stored time stamp ("seconds.milliseconds";
// empty or no number reads as second 0) in the zone:
// - a zone whose `ampm` parameter is "12": "YYYY/MM/DD h:mmA" (or P; hour 0
//   is 12A, 12 is 12P), without the year "MM/DD h:mmA";
// - else the language "de": "DD.MM.YYYY hh:mm" or "DD.MM hh:mm";
// - else "YYYY/MM/DD hh:mm" or "MM/DD hh:mm".
// With `with_seconds`, format_page_time_seconds.
str format_page_time(str const& stamp, str const& zone, str const& language, bool with_year,
                     bool with_seconds);
// The same with ":ss" after the minutes; the 12-hour form writes hours 1 to
// 11 right-aligned in two places (" 9:05:00A").
str format_page_time_seconds(str const& stamp, str const& zone, str const& language,
                             bool with_year);
// "mm:ss", or "h:mm:ss" when there are hours; an empty text stays empty.
str format_duration_hms(str const& seconds);

// The map's values in ascending key order (keys only sort): without
// `html` one line each, CR LF ended; with it one `tr` per value, of class
// "normal" switching to "highlight" under the mouse when `highlight` is
// set. `numbered` puts a cell with the running number (from 1) first.
str map_to_html_rows(std::map<str, str> const& rows, bool html, bool highlight, bool numbered);
// The same in descending key order, never numbered.
str map_to_html_rows_desc(std::map<str, str> const& rows, bool html, bool highlight);
// The values in key order, each new first letter of a key (a-z upper-cased)
// preceded by <div class="letter_grouping">letter</div>; keys starting
// with "0" get no heading before them as long as they come first.
str letter_grouped_list(std::map<str, str> const& entries);
// The spacer row and the total row (dictionary item "total" in the system's
// web language) that close the domain list; no line breaks.
str domain_total_row(int domains, int accounts, int registrations);

}  // namespace vantrel
