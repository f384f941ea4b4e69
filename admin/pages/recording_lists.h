#pragma once
// The recordings and voice-mail messages of an account as JSON, the table
// of direct numbers, the table of stored page templates, and two services
// of the call-record writer: appending a record line to a record file with
// its header, and the domain part of an address. Every stored value reaches
// the page through the escape of its place. Caller holds ctrl_run_mutex.

#include <vector>

#include "foundation/str.h"

namespace vantrel {

// The nineteen field names of a record line, in their order.
extern char const* const cdr_file_fields[19];

// Appends the record line (unchanged) to the file at the path (blanks,
// tabs, CR and LF trimmed off it). A file that is missing or empty first
// gets the header: the field names joined with the setting
// `cdr_field_seperator`, then CR LF. Header and line go in one write. 1 when
// written; 0 for an empty path or a failed write (logged by append_file).
// The file is made with mode 0666 less the process umask.
[[nodiscard]] int append_cdr_to_file(str const& path, str const& line);
// The part after the first run of "@"; for a text without one, the name of
// the only domain name the system has (every `domain_alias` row carries
// it), else empty.
str domain_part_of_address(str const& text);

// Appends "[", the account's recordings among the `count` newest of its
// domain, and "]". An extension sees those it answered and those of the
// agent groups its `playrec` list admits; an agent group its own. Objects
// {"file":<recs id>,"from":..,"to":..,"agent":<id>,"group":<id>,"time":..}
// with "agent" and "group" numbers (0 when unset); a recording without its
// `cdri` record is left out.
void recordings_json(int account, int count, std::vector<str>& out);
// The same for the domain's recordings at positions skip .. skip+count-1
// from the newest, with no permission test.
void domain_recordings_json(int domain, int skip, int count, std::vector<str>& out);
// Appends "[", the extension's voice-mail messages in id order ({"id",
// "type", "from", "to", "start", "duration", "new", "attribute"}), and "]".
// An account that is no extension gives "[" and "]".
void messages_json(int account, std::vector<str>& out);
// One numbered row per account name of at least seven characters that is a
// number ("+" and digits, blanks around): number, domain, account (display
// name and "(name)", or the name). Sorted by domain and number.
str did_rows();
// The stored page templates of the system (neither scope), of the domain
// (`domain_scope`) or of the account (`account_scope`), one row each with
// name, time stamp, edit and revert buttons, sorted by name; without any,
// one row with the dictionary text "no_change" in the language.
str custom_template_rows(bool domain_scope, bool account_scope, int domain, int account,
                         str const& language);

}  // namespace vantrel
