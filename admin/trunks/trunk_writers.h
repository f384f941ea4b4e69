#pragma once
// The writers of trunk rows: the trunk form of the administration pages,
// the settings writer of the set-up wizard and of SOAP, the trunk from a
// wizard's XML fragment, and the deletion of a trunk with its CO lines and
// dial-plan entries. A save changes the row in memory and writes it once
// with the change notice (one SetupTrunk). Outcomes for the page go into the
// session's page variables: `dom_name` (refused or empty name, with `tname`
// or `name`), `dom_exists` (name taken in the domain, with `name`).
//
// Who may change what: administrator sessions any trunk, domain
// administrators the trunks of their page variable `domain`; an existing
// trunk keeps its domain. User and log-in sessions change no trunk. A
// refusal is logged and stores nothing. Caller holds ctrl_run_mutex.

#include <map>

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// ASCII letters and digits, blank, '+', '-', '.', '_'.
bool is_valid_name_char(int c);
// Four lower-case hex digits of (next random value AND mask) OR bits.
str random_hex16(unsigned mask, unsigned bits);
// "urn:uuid:" and a random version-4 UUID (RFC 4122 §4.4).
str make_uuid_urn();

// One column from the form: the field's text when the form has the field
// (even empty), else the default when that is not empty, else unchanged. In
// memory only.
void set_trunk_column_from_form(int trunk, str const& column,
                                std::map<str, str> const& fields, str const& field,
                                str const& default_text);

// The form command "addtrunk". `fields["trunk"]` names the trunk edited
// (empty: a new one, whose id is stored back there). Columns the form does
// not carry keep their value, except `hru`, `hf` and `ht`, which fall back
// to their default templates; `reg_pass` changes only when the field is
// there.
void save_trunk_form(session& s, std::map<str, str>& fields);
// The settings writer: every column from the map (lower-case names; a
// missing one stores an empty text; eight address columns keep their first
// word only). `columns["trunk"]` as for the form. Returns the trunk id, or 0
// when nothing was stored.
[[nodiscard]] int write_trunk_settings(session& s, std::map<str, str>& columns);
// A new trunk from a fragment of column elements (`name`, `type`,
// `reg_registrar`, ...) in the domain of that name (find_domain, with the
// default-domain fallback), written with administrator rights; the caller's
// session keeps its type and receives the page variables. The trunk's name,
// or empty when refused ("Invalid XML message", "Wrong domain name (%s)",
// "There was a problem in creating the trunk").
str create_trunk_from_xml(session& s, str const& domain_name, str const& xml);
// Deletes the trunk's CO-line accounts, the dial-plan entries that route to
// it and its row (DeleteTrunk follows through the change notice). 1.
int delete_trunk(session& s, int trunk);

}  // namespace vantrel
