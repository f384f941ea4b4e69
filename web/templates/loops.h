#pragma once
// Template loops: "{loop start TYPE ...}" body "{loop end}" expands the body
// once per row of the list that the first word of TYPE names (later words
// are its arguments), each row's values set as page variables. Called by
// the processor also while output is hidden (the rows are walked, nothing
// is shown); the body counts as one level of nesting.
// Threads: main thread, ctrl_run_mutex held.

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// Expands the body through expand_template once per row, with `file` as
// its context.
void handle_template_loop(http_request& request, str const& type, str const& body, str const& file);

}  // namespace vantrel
