#pragma once
// The address books: the domain's shared entries (empty `user`) and each
// account's personal ones, with speed-dial codes that are unique within
// their scope (a personal code never shadows a domain code). Only who
// administers the page's domain writes the shared book; every other
// session writes its own personal book. Main thread, with ctrl_run_mutex
// held, inside the form handler's row batch.

#include "foundation/str.h"
#include "web/forms/form_commands.h"

namespace vantrel {

// searchadrbook: the page variables "search" and "maxlen" := the fields.
void search_address_book_command(form_call& call);
// addadrbook: a new entry (adrbook 0 or empty) or a change of one entry of
// the scope; an entry of another domain or account is left alone.
void add_address_book_command(form_call& call);
// loadadrbook: the CSV file of the field csv, every line an entry (first,
// name, number, speed, cmc and, for the shared book, mobile); an entry
// with the same stored number is updated. clear=true empties the scope
// first.
void load_address_book_command(form_call& call);

// Clears the code from every other entry of the domain (logged). Nothing
// for an empty code.
void set_domain_speed_dial(int domain, int row, str const& code);
// 1 when a shared entry of the domain has the code (logged, refused);
// otherwise clears it from the account's other entries and gives 0.
int set_personal_speed_dial(int domain, int user, int row, str const& code);

}  // namespace vantrel
