#pragma once
// The engine's copy of the trunks: SetupTrunk for a trunk row with the
// domain-wide data it carries (the domain's names, its numbers, country and
// area code), DeleteTrunk for a row that is gone, every trunk once at
// start-up and then after each notifying write through the change callback
// of `trunks`. Caller holds ctrl_run_mutex (init_trunks takes it itself).

#include "foundation/str.h"

namespace vantrel {

// The `name` of every `domain_alias` row of the domain, ascending row id,
// joined by single blanks; empty when there is none.
str domain_names_text(int domain);
// The domain's numbers the engine tells apart on a trunk: the `user_alias`
// names of the domain, each once, in byte order, joined by single blanks;
// with a `country_code` only names beginning with "+", without one only
// names longer than 5 characters.
str domain_numbers_text(int domain);

// Posts SetupTrunk for the trunk row as it stands (a row that does not
// exist is sent with empty texts; callers pass existing rows).
void push_trunk_to_engine(int trunk);
// The change callback of `trunks`: DeleteTrunk (the id in decimal) when the
// row's `name` reads empty (deleted, or nameless), else push_trunk_to_engine.
void on_trunk_changed(str const& table_name, int row);
// At start-up: empties `status` and `minor` of every trunk (written at
// once), sends each trunk once, then installs on_trunk_changed. Takes
// ctrl_run_mutex.
void init_trunks();

}  // namespace vantrel
