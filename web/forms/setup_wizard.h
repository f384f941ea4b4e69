#pragma once
// The set-up wizard of the administration pages: one XML description sets
// global settings, makes one domain (removing every other one) with its
// first accounts, trunks and their default dial plan, or loads a domain
// export into it; the domain name "default" resets the whole system.
// Main thread, with ctrl_run_mutex held.

#include <map>

#include "foundation/str.h"
#include "web/forms/form_commands.h"
#include "web/server/sessions.h"

namespace vantrel {

// The description `fields["to_post"]`: top-level `WizardConfig` elements
// (others skipped) whose sections are `system`, `email` (settings by
// element name, written as the settings form writes them, pbx.xml saved
// once), `domain` (its `name`), and the raw sections `extensions`, `aa`,
// `hunt`, `conf`, `pstngw`, `itsp`. Element names compare without their
// namespace prefix and case. With `fields["dom_tar_file"]` not empty, that
// domain export fills the new domain instead of the raw sections. The
// creators work with administrator rights of their own: `s` keeps its
// type. No domain name: one log line and only the settings are written.
// What happened, for the page's result line.
str run_setup_wizard(session& s, std::map<str, str> const& fields);

// wizard_submit: run_setup_wizard with the request's fields.
void setup_wizard_command(form_call& call);

}  // namespace vantrel
