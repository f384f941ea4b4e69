#pragma once
// The e-mail template engine. A template is text with tags in braces:
// "{ssi <command> <args>}" runs a command, "{lng <key>}" prints a
// dictionary text of the template's page (with "{name}" variables filled
// in); any other brace text is copied. The commands `start`/`stop` NAME
// VALUE hide what stands between them unless variable NAME is VALUE; they
// nest, and the count starts afresh for each template handed in, so one
// unbalanced template cannot hide the text of later mails. `header` NAME
// sends output into a header (Subject, ...) instead of the body.
//
// Values from outside reach the HTML only through `htmvar` (escaped) or
// `c2d` (every part of the links encoded and escaped); `variable` prints a
// value as it is, for texts the system writes itself.
//
// Control thread, ctrl_run_mutex held (dictionary, tables, statistics).

#include <map>

#include "foundation/email_text.h"
#include "foundation/str.h"

namespace vantrel {

using template_variables = std::map<str, str>;

// Renders the template; the body with blanks, tabs, CR and LF trimmed at
// both ends. `headers` gains the entries `header` commands open; the
// variable "images" gains the names of inline images to attach. `page` is
// the page name of the dictionary texts.
str render_email_template(str const& text, template_variables& variables, str const& page,
                          email_headers& headers);

// One command tag (the text after "ssi"): its output. `skip_depth` is the
// count of open hidden sections of this rendering; `target` is the header
// that output goes to (empty: the body) and only `header` changes it.
str email_template_tag(str const& command, template_variables& variables, str const& page,
                       str const& language, str& target, email_headers& headers, int& skip_depth);

// Each "{name}" replaced by the variable's value (nothing for a missing
// one); a "{" without a later "}" is dropped.
str substitute_template_variables(str const& text, template_variables const& variables);

// Appends to the body, or with a target to the last header's value.
void append_template_output(str& body, email_headers& headers, str const& target, str const& text);

// The statistics' traffic figure v as "%d.%d" of v / 360, rounded half up.
str traffic_figure(int v);

}  // namespace vantrel
