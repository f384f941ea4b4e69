#pragma once
// What the key-profile pages show: the editing rows of one profile (which
// also re-link each key to the account its parameter names), the list of a
// domain's shared profiles, the select of a domain's profiles and one
// profile as text for a script string. A profile is a `button_lists` row,
// its keys `buttons` rows. Every stored value reaches the page through the
// escape of its place (cell text html_escape, attribute values
// html_attr_escape). Caller holds ctrl_run_mutex.

#include <map>
#include <vector>

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// The choices of a key's function from the option words of a page command
// (VALUE=LABEL=EXTRA, parts split at "=", any may be empty): each entry
// "VALUE LABEL" and, with `with_extra`, " EXTRA" after it. LABEL is the
// dictionary text of LABEL on `page` in `language` (of VALUE when LABEL is
// empty); with `literal_labels` a non-empty LABEL is taken as written after
// decode_query_lines instead.
std::vector<str> button_option_list(std::vector<str> const& words, str const& page,
                                    str const& language, bool literal_labels, bool with_extra);

// The cells of one editing row: the number input "a<key>" (hidden when
// `fixed_keys` is "true"), the function select "b<key>" with one option
// per entry (value its first word, text the rest), the parameter input
// "c<key>", the label input "l<key>" and the hidden parameter copy
// "d<key>".
str button_row_fields(str const& fixed_keys, int key, str const& number, str const& type,
                      str const& parameter, str const& label, std::vector<str> const& options);
// The editing rows of the profile (its id as text): one row per key, keyed
// by the last five characters of "0000" and a numeric number (else by the
// number text; a later key of the same sort key replaces an earlier one),
// the row for a new key first unless the profile is named after a built-in
// layout, then the hidden rows "linecount" and "hidenumber". Re-links every
// key on the way: `user` the account its parameter names in the profile's
// domain ("0" for none and for "dnd", "redirect" and "cell" keys, the
// profile's owner for "login" keys), `line` the parameter; each key's row
// is written at once. A profile that names no row or no domain gives the
// new-key row alone and writes nothing.
str button_table_rows(str const& profile, std::vector<str> const& options);
// "button_show" and "button_show2": button_table_rows of the profile when
// the session may see it (any profile for the administrator types, else
// one of the session's "domain"), else only the new-key row and no write.
// Options from the command's words after the page name.
str button_show_rows(session const& s, str const& profile, str const& page,
                     std::vector<str> const& words, bool literal_labels);
// "button_user" and "button_user2": button_table_rows of the profile of
// the session's account ("id"): its personal profile, else its extension's
// choice (find_button_profile with no name; 0 when none). Options are two
// parts, VALUE=LABEL.
str button_user_rows(session const& s, str const& page, std::vector<str> const& words,
                     bool literal_labels);

// The rows of the domain's shared profiles (page variables "domain" and
// "filename"), by name: the name and the links to edit (`link_page`
// ?button=<id>), copy (?bc=<id>) and delete (?bd=<id>) it. Without either
// variable: "Missing session variables" in the web-server log and nothing.
str button_profile_rows(std::map<str, str> const& variables, str const& link_page);
// The select element `name` of the domain's profiles: an empty entry when
// `empty_label` is given, "Automatic" (value 0; selected when `selected` is
// 0 or no number), then every profile of the domain by id (a profile
// without a name only when it is the selected one, shown as
// `unnamed_label`). The labels come translated; everything is escaped here.
str button_profile_options(str const& domain, str const& selected, str const& name,
                           str const& empty_label, str const& unnamed_label);
// The profile's keys as lines "number;type;parameter;label" (LF ended, the
// last three CSV-quoted for ";"), ordered by the numeric value of the
// number (others count as 0; equal ones by key id), through
// js_string_escape. Nothing for a profile without a domain.
str button_profile_csv(str const& profile);
// "button_profile_txt": button_profile_csv when the session's "domain" is
// a number other than 0 and the session may see the profile (as in
// button_show_rows); else nothing.
str button_profile_text(session const& s, str const& profile);

}  // namespace vantrel
