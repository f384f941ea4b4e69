#pragma once
// The JSON actions "dict-load" and "dict-save" of the web dictionary: an
// administrator reads the English and the translated text of one entry,
// and changes the translation in the session's language (the change is
// stored, saved to the dictionary file and sent to the dictionary service).
// Threads: main thread, with ctrl_run_mutex held.

#include "foundation/json.h"
#include "foundation/str.h"

namespace vantrel {

// `session_id` is the request's session (its "session" cookie), `request`
// the parsed body with the members "id" ("file#entry", or the entry with
// the file in "page") and, for "dict-save", "text". `code`, `text` and
// `reply` come in as 200, "Ok" and empty and carry the answer out: 403
// "Forbidden" for a session that is not an administrator's (an unknown id
// included); "dict-save" answers 400 "Bad Request" for a name that the
// dictionary file cannot hold (dictionary_name_storable) and writes no
// reply; "dict-load" replies {"original":<English>,"translation":<text in
// the session's "lang">}.
void json_dict_load(str const& session_id, json const& request, int& code, str& text, str& reply);
void json_dict_save(str const& session_id, json const& request, int& code, str& text, str& reply);

}  // namespace vantrel
