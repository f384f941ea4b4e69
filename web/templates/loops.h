#pragma once
// Template loops: "{loop start TYPE ...}" body "{loop end}" expands the body
// once per row of the list that the first word of TYPE names, each row's
// values set as page variables (which keep the last row's values after the
// loop). Types: "missed", "dialed" and "received" (the account's 25 newest
// call records of that kind, newest first: name, number, time) and
// "adrbook" (the directory: first_name, last_name, name, number, display,
// at most N rows, N the second word or 20). The body counts as one level of
// nesting.
// Threads: main thread, ctrl_run_mutex held.

#include <map>
#include <set>
#include <string>

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// Call records a call-list loop shows at most.
constexpr int call_list_rows = 25;
// Directory rows when the loop names no count.
constexpr int default_directory_rows = 20;

// One directory row as the loop shows it.
struct directory_row {
  str first_name;
  str last_name;
  str full_name;  // first and last joined by a blank (none when either is empty)
  str number;
  str display;
};
// Rows by "last first number", in byte order; an equal key keeps the last.
using directory_rows = std::map<std::string, directory_row>;

// Whether a first or last name passes the keypad filter: the filter equals
// the keypad digits of the name's first filter-length characters (first
// name, else last name). An empty filter passes everything.
bool directory_filter_passes(str const& filter, str const& first, str const& last);
// Adds the matching `adrbook` rows (ascending ids) to the map, at most
// `limit` of them; rows without a name or a number are left out.
void collect_adrbook_entries(directory_rows& rows, std::set<int> const& ids, str const& filter,
                             int limit);
// The domain's common book (rows of the domain with no `user`).
void collect_domain_adrbook(directory_rows& rows, str const& domain, str const& filter, int limit);
// The account's personal book (rows whose `user` is the account).
void collect_personal_adrbook(directory_rows& rows, str const& account, str const& filter,
                              int limit);

// Expands the body through expand_template once per row, with `file` as
// its context.
void handle_template_loop(http_request& request, str const& type, str const& body, str const& file);

}  // namespace vantrel
