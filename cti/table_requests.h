#pragma once
// Row access by SOAP: DBGet reads columns of one row, DBSet creates,
// changes or deletes one row, DBSearch lists the ids of the rows that hold
// up to three column values. Only the tables that outside requests may
// name are reached (table_by_name_quiet); for any other name the answer is
// empty (DBSet: the request's row id) and nothing is logged. Credential
// columns (those a table keeps encrypted) are written by DBSet but never
// read back: DBGet answers them empty and DBSearch matches no row on them.
// Each handler takes the raw content of its request element and returns
// the whole answer envelope.
// Thread-safety: main thread, ctrl_run_mutex held; a search walks the
// whole table when the first column has no index.

#include "foundation/str.h"

namespace vantrel {

str soap_admin_db_get(str const& content);
str soap_admin_db_set(str const& content);
str soap_admin_db_search(str const& content);

}  // namespace vantrel
