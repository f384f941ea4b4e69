#pragma once
// The template and translation editors: the text of a web file as it is in
// effect for a domain or an account (or the text beneath it, optionally
// dropping an override), the texts of one page of the dictionary in one
// language, and an edited translation page stored back as the system-wide
// override of dict.txt. Main thread, with ctrl_run_mutex held.

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// "<?xml version=\"1.0\"?>\r\n<resultSet>", the text XML-escaped inside
// "<content>" when it is not empty, "</resultSet>\r\n".
str editor_reply(str const& text);

// The AJAX action "load_template" for the session. Administrator types may
// ask for any domain (0: system-wide); a domain session only for its own
// domain and accounts of it; anyone else gets an empty reply. With
// `use_default` the text beneath the account level, after dropping one
// override when `remove` is set.
void ajax_load_template(str& answer, int domain, int user, str const& page, int use_default,
                        session const& s, int remove);
// The AJAX action "load_translation" (administrator types only): one line
// "key: text" per item of the page in that language.
void ajax_load_translation(str& answer, str const& page, int use_default, str const& lang,
                           int session_type);
// Stores the posted "key: text" lines of the page in that language: at once
// into the live dictionary, then into the system-wide override of dict.txt
// (a key missing from the post is emptied in that language); with the
// setting write_dict "true" also into the file dict.txt. An unknown
// language is logged and leaves the stored file as it was.
void post_dictionary_edit(str const& content, str const& page, str const& lang);

}  // namespace vantrel
