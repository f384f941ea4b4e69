#pragma once
// The domain archive ("domain.tar"): one tenant domain with its accounts,
// address books, voice-mail messages, recordings, trunks, dial plans and
// button lists as the document "domain.xml" plus one numbered member per
// recording or picture; its export and its import into an existing domain.
// Every call runs with ctrl_run_mutex held (tables) and not srv_run_mutex
// (files are read and written). No lock of its own.

#include <map>
#include <set>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

using column_row = std::map<str, str>;

// ---- export ---------------------------------------------------------------------------------------

// The archive of the domain (domains row id) as pieces; false and `out`
// empty when there is no such domain. The document carries passwords and
// PINs in clear (the import needs them): serve it to administrators only.
[[nodiscard]] bool export_domain(int domain, std::vector<str>& out);
// The column elements of a row (non-empty values, in byte order of the
// column names), inside an element named `wrapper` unless it is empty.
str row_to_xml(column_row const& row, str const& wrapper);
// One file column: when `file` names a readable, non-empty file inside
// "recordings/" or an "audio_" folder, its content becomes the member
// numbered `counter` (then counted up) and the column holds that number;
// otherwise the column is removed from the row.
void export_file_column(str const& file, str const& column, column_row& row,
                        std::map<str, str>& members, int& counter);
// Whether a file column may name this file in an export: a relative path
// without ".." inside "recordings/" or an "audio_" folder.
bool exportable_file(str const& file);

// ---- import ---------------------------------------------------------------------------------------

// Loads a domain archive into the existing domain (domains row id).
// Accounts whose names the domain already uses are skipped; references
// carried by name are turned into row ids of this system; owner columns
// (domain, account, list and plan ids) are always set here, never taken from
// the archive. The domain keeps its name.
void import_domain(int domain, str const& archive);

// Every child element of `content` as name -> decoded text (`row` cleared
// first; a later child of a name replaces an earlier one).
void xml_to_row(str const& content, column_row& row);
// The same, except that the raw content of each child called `name` is
// appended to `list` instead.
void xml_to_row_and_list(str const& content, column_row& row, str const& name,
                         std::vector<str>& list);
void xml_to_row_and_lists(str const& content, column_row& row, str const& name1,
                          std::vector<str>& list1, str const& name2, std::vector<str>& list2);
// When the row's value of the column names a member with content, writes
// that content to `file`, sets the column to `file` and gives 1; otherwise
// gives 0 and leaves a member number in place (any other text is cleared,
// so a column never names a file the archive chose).
int import_file_column(str const& column, column_row& row, std::map<str, str> const& members,
                       str const& file);

// The name of the account's primary alias; empty when there is none.
str account_primary_name(int account);
// The account of the domain that has this name, unless it is disabled; 0
// when none.
int find_domain_account(int domain, str const& name);

}  // namespace vantrel
