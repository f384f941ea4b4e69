#pragma once
// What the address-book pages show: the domain's and an account's address
// book (`adrbook`) and the contacts synchronised for an account
// (`synced_contacts`, in memory only) as HTML rows or a JSON array, the
// page variables of one entry for its form, the writer of synchronised
// contacts, and the record the dial-by-name loops fill. Every stored value
// reaches the page through the escape of its place (cell text html_escape,
// attribute values html_attr_escape, JSON strings the "%j" writer). Caller
// holds ctrl_run_mutex.

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// One name of a dial-by-name directory as the template loops show it.
struct adrbook_entry {
  str first_name;
  str last_name;
  str full_name;     // first and last joined by one blank (none when either is empty)
  str dial_number;   // the number to dial
  str spare;         // filled by nothing
  str shown_number;  // the number as shown
  str display_text;  // copied into the page variable "display"
};

// Whether `value` holds `filter` (already lower-cased) without regard to
// ASCII case; an empty filter matches every value.
bool matches_filter(str const& filter, str const& value);

// Rows of an address book: with `domain_scope` the domain's shared entries
// (`user` empty), else the entries of `account`. Those that match the
// filter (in the shown number, shown mobile, number, first and last name,
// client matter code or speed-dial code), keyed by the shown number (a
// later entry hides an earlier one of the same key), the `limit` smallest
// keys (10 when 0 or less) in key order. Cells: a checkbox "address_<id>"
// unless a domain-scope list is viewed by an account; the shown number
// (linked to `link_page`?adrbook=<id> when given) with "(B)" or "(W)" for
// a blocked or admitted contact; the shown mobile; first name, last name,
// client matter code and speed-dial code. With an account, each number has
// a click-to-dial link of that account.
str adrbook_rows(int domain, int account, str const& filter, int limit, bool domain_scope,
                 str const& link_page);
// The same selection as a JSON array of objects {"id", "number", "mobile",
// "first", "last", "cmc", "speed", "type"} with the stored (not the shown)
// number and mobile.
str adrbook_json(int domain, int account, str const& filter, int limit, bool domain_scope);
// Rows of the synchronised contacts, selected as above (matched in the
// shown number, number, first and last name): first name, last name, the
// shown number (linked to `link_page`?syncedcontacts=<id> when given, with
// "(B)" or "(W)"), second number, mobile and, with an account, a
// click-to-dial link.
str synced_contact_rows(int domain, int account, str const& filter, int limit, bool domain_scope,
                        str const& link_page);

// The page variables of the entry for its form: "adrbook" (the id as
// given), "first", "last", "number" and "mobile" (the shown forms),
// "speed", "type", "cmc" and "comment". Only an entry of the session's
// domain loads, and for a user session only a shared one or the user's
// own. An id that names no entry leaves every variable but "adrbook"
// empty; an entry that is not the session's to see empties "adrbook" too.
void load_adrbook_vars(session& s, str const& id_text);

// Stores a contact the Exchange client received for the account: the
// `synced_contacts` row of the domain and account with these first and
// last names (the newest when several) or a new one; its shown number is
// the business number as received, its numbers cleaned for the domain
// (clean_phone_number).
void store_synced_contact(str const& domain, str const& account, str const& first, str const& last,
                          str const& business, str const& business2, str const& mobile);

}  // namespace vantrel
