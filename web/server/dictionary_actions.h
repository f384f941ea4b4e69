#pragma once
// The JSON actions "dict-load" and "dict-save" of the web dictionary: an
// administrator reads and changes the translations of the pages. They
// answer their own refusals. Until the dictionary is built they answer as
// a refused list does: 200 "Ok" with an empty body.
// Threads: main thread, with ctrl_run_mutex held.

#include "foundation/json.h"
#include "foundation/str.h"

namespace vantrel {

// `session_id` is the request's session (its "session" cookie), `request`
// the parsed body; `code`, `text` and `reply` come in as 200, "Ok" and
// empty and carry the answer out.
void json_dict_load(str const& session_id, json const& request, int& code, str& text, str& reply);
void json_dict_save(str const& session_id, json const& request, int& code, str& text, str& reply);

}  // namespace vantrel
