#pragma once
// The caller identity that members of a group (queue agents, hunt-group
// members) see when the group rings them: the caller's From with its
// display name rebuilt from the group's display name by the group's mode.
// Pure over the call object's columns; no lock of its own (the caller holds
// ctrl_run_mutex for the table reads).

#include <map>

#include "foundation/str.h"

namespace vantrel {

// The From text for the member calls of the call object. Modes (compared
// exactly): "display", "name", "number", "cmc1", "id" or empty (the stored
// `from` unchanged); any other text is a template of expand_from_template
// with f (From user), t (To user), g (group display name) and c (`cmc`).
str group_call_from_header(int call, str const& display, str const& mode);

// The template with "$$" as "$", "$<letter>" as the letter's text of the
// map and any other "$<char>" (or a final "$") as nothing.
str expand_from_template(str const& text, std::map<char, str> const& values);

}  // namespace vantrel
