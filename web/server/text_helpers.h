#pragma once
// The web server's text helpers: telephone numbers in global form (the
// domain's country and area codes), the bar chart of the performance pages,
// the file names that may be looked up on disk, and two switches of the
// form handler. The pure escapes, form and CSV helpers are foundation's
// (text_helpers.h).
// Threads: clean_phone_number reads the tables, so the caller holds
// ctrl_run_mutex; the others keep no state.

#include "foundation/str.h"
#include "foundation/text_helpers.h"
#include "server/web_connection.h"

namespace vantrel {

// The number in global form by the domain (provisioning's
// global_number_of_domain) after dropping "-", "(", ")", blanks, "/" and
// "."; a leading "+" is kept. Any other byte (a letter, '*', '#', '@', a
// later '+') leaves the input as it is, unchanged.
str clean_phone_number(int domain, str const& number);

// A 4-bit BMP picture one column per byte of the word and as high as the
// largest (byte - 'a') (at least 1): column j holds a bar of (byte - 'a')
// pixels from the bottom, blue in the first column and green in the others;
// bytes up to 'a' give an empty column.
str letter_bar_chart(str const& word);


// Called at the end of every completed administration action; does nothing.
void admin_action_done();
// Whether a file field of a form may be read or written; always 0 (file
// fields are switched off).
int file_fields_enabled(http_request const& connection, str const& file_name);

}  // namespace vantrel
