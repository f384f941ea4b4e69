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
// "key: text" per item of the page in that language (an empty page: the
// common texts); a page of its own also lists the common texts its
// template's {lng} tags show.
void ajax_load_translation(str& answer, str const& page, int use_default, str const& lang,
                           int session_type);
// Why a template cannot be served as it is written, with the line: "line
// 3: {ssi is not closed", "line 7: unknown command foo", an unclosed or
// unknown loop, a conditional ({ssi if}, ifn, start_enabled, lang_on) not
// closed by its partner with the same words (the rest of the page would
// stay hidden). Empty when the tags are whole.
str template_syntax_error(str const& text);

// Stores the posted "key: text" lines of the page in that language: each
// text that differs from what the loader shows goes at once into the live
// dictionary, then into the system-wide override of dict.txt (a key the
// page has no line for gets one: in the common section for the common
// texts, else under the page's name at the end). Keys left out or left as
// loaded keep their texts. With the setting write_dict "true" also into the
// file dict.txt. The number of texts changed; -1 (logged, nothing stored)
// for a language the dictionary has no column of.
int post_dictionary_edit(str const& content, str const& page, str const& lang);

}  // namespace vantrel
