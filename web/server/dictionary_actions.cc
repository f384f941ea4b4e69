// The dictionary's JSON actions: reading and changing one entry.
#include "web/server/dictionary_actions.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "web/server/dictionary.h"
#include "web/server/sessions.h"

namespace vantrel {

namespace {

// The common part of "dict-load" and "dict-save": only an administrator
// session may read or change entries (false after setting 403). The file
// and entry are "id" as "file#entry", or "page" and "id" when "id" has no
// entry part; the language is the session's "lang".
bool editor_request(str const& session_id, json const& request, str& file, str& entry,
                    str& language, int& status, str& status_text) {
  session const& s = get_session(session_id);
  if (!session::is_admin(s.type)) {
    status = 403;
    status_text = "Forbidden";
    return false;
  }
  str const id = request.get_member_string("id");
  file = id.word(0, '#');
  entry = id.word(1, '#');
  if (entry.empty()) {
    entry = id;
    file = request.get_member_string("page");
  }
  language = session_variable(s, "lang");
  return true;
}

}  // namespace

void json_dict_load(str const& session_id, json const& request, int& status, str& status_text,
                    str& body) {
  str file, entry, language;
  if (!editor_request(session_id, request, file, entry, language, status, status_text)) return;
  body = str_format("{\"original\":%j,\"translation\":%j}",
                    str::arg_str(translate(file, entry, str("en"))),
                    str::arg_str(translate(file, entry, language)));
}

void json_dict_save(str const& session_id, json const& request, int& status, str& status_text,
                    str&) {
  str file, entry, language;
  if (!editor_request(session_id, request, file, entry, language, status, status_text)) return;
  if (language.empty()) language = "en";
  if (!dictionary_name_storable(file) || !dictionary_name_storable(entry) ||
      !dictionary_name_storable(language)) {
    log_line(log_webserver, 4,
             str_format("Dictionary: refused to store item %j of file %j: a name holds a tab, a "
                        "line break or a double quote",
                        str::arg_str(entry), str::arg_str(file)));
    status = 400;
    status_text = "Bad Request";
    return;
  }
  store_translation(file, entry, language, request.get_member_string("text"), 1);
}

}  // namespace vantrel
