#pragma once
// The template processor: one left-to-right pass over a page, XML answer,
// script or CSV template that copies its plain text to the connection's
// `body_parts` and replaces the command tags ("{ssi ...}", run by
// handle_ssi), translation tags ("{lng ...}") and loops ("{loop start ...}"
// body "{loop end}"). The output is a list of slices of the template and of
// what commands append, never one growing text. Every run of one request
// shares its `body_parts`, `skip_level` (output only while 0) and `status`
// (the pass stops when it is not 200).
// Threads: main thread, ctrl_run_mutex held for the whole expansion (the
// commands read the tables). The nesting depth below is guarded by it.

#include <list>

#include "foundation/str.h"
#include "server/web_connection.h"
#include "web/server/sessions.h"
#include "web/templates/page_context.h"

namespace vantrel {

// Included files and loop bodies nest at most this deep below the page
// served; a deeper "file" expands to nothing.
constexpr int max_template_depth = 16;
// One request includes at most this many files and this much included
// text: a file that includes itself twice would otherwise double its work
// at every level of nesting. Past either, "file" expands to nothing.
constexpr int max_template_includes = 10000;
constexpr int max_included_bytes = 16 * 1024 * 1024;
// Page variables put into one translated text at most.
constexpr int max_variable_replacements = 32;

// What command tags are handed to: handle_ssi (a test puts a resolver of
// its own in its place).
extern int (*template_command_resolver)(http_request& request, str const& command, str const& file);

// Appends the expansion of `text` to the connection's body_parts. `file`
// names the template (the dictionary section of its translations, the
// context of its commands).
void expand_template(http_request& request, str text, str const& file);

// The place in its page of the command tag being run (page_context.h),
// which the value commands write for: followed from the template's own
// text; an included file or loop body begins in the place of the tag that
// expands it. Plain outside an expansion (a command run on its own).
page_context template_value_context();

// One level of nesting for the time it lives: an included file or a loop
// body. An include past max_template_depth is refused (entered() false) and
// logs "Template <name> included too deeply" once per request; a loop body
// always enters and counts.
class template_nesting {
 public:
  template_nesting(http_request& request, str const& name, bool include);
  ~template_nesting();
  template_nesting(template_nesting const&) = delete;
  template_nesting& operator=(template_nesting const&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_ = false;
};

// Counts an included file of `bytes` against the request's budget: false
// when it would pass max_template_includes or max_included_bytes, which
// logs "Template <name> included too often" once per request.
bool template_include_allowed(http_request& request, str const& name, int bytes);

// The current nesting depth (0 while the served page itself runs).
int template_depth();

// A translated text with each "{name}" replaced by the page variable of that
// name (trimmed; an unknown one is created empty), the value made safe for
// HTML and XML (html_attr_escape). The search starts again at the front
// after each replacement, at most max_variable_replacements times.
str substitute_page_variables(session& s, str text);

// Drops an attribute from the output: cuts the pieces back to their last
// blank (that blank and all after it go); pieces without a blank go whole.
void cut_to_last_blank(std::list<str>& parts);

}  // namespace vantrel
